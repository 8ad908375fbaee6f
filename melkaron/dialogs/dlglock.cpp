/*
 * Lets the user enter the front-panel password for one of three modes and, in Lock mode only, pick
 * which items to lock. The password field takes up to kPasswordLength ASCII letters or digits. One
 * check box per lock bit sits in the MIC group (byte 0) or the MUSIC group (byte 1). On OK an
 * empty password keeps the dialog open. In Lock mode the checked bits are gathered into two bytes
 * and merged through lockMasks into the caller's array, which the dialog holds by reference. The
 * caller reads password() after the dialog is accepted.
 */
#include "melkaron/dialogs/dlglock.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <array>

#include "melkaron/core/edittarget.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/unitflows.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/dialogs/dlgparts.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"

using melkaron::uiText;
using melkaron::withId;

namespace {

// Maps the mode to the dialog's title text id; any mode other than Lock or Confirm gets the unlock
// title.
int titleText(int mode) {
    switch (mode) {
        case CDlgLock::Lock:
            return 1166;
        case CDlgLock::Confirm:
            return 1167;
        default:
            return 1168;
    }
}

// Same mapping for the prompt text, again with every other mode treated as Unlock.
int promptText(int mode) {
    switch (mode) {
        case CDlgLock::Lock:
            return melkaron::kTextLockPrompt;
        case CDlgLock::Confirm:
            return melkaron::kTextConfirmPrompt;
        default:
            return melkaron::kTextUnlockPrompt;
    }
}

}  // namespace

// Indices below kMicBits address bit i of byte 0; the rest address bit i - kMicBits of byte 1. For
// example, i = kMicBits + 2 gives byte 1, mask 0x04. An index outside 0..kLockBits-1 returns "".
const char* CDlgLock::bitName(int i) {
    if (i < 0 || i >= kLockBits) return "";
    const bool mic = i < kMicBits;
    return melkaron::lockItemName(
        {mic ? 0 : 1, static_cast<uint8_t>(1u << (mic ? i : i - kMicBits))});
}

// m_masks binds to the caller's array, so that array must outlive the dialog; nothing is written
// to it before accept().
CDlgLock::CDlgLock(int mode, uint8_t (&lockMaskUnit)[2], QWidget* parent)
    : QDialog(parent), m_mode(mode), m_masks(lockMaskUnit) {
    setObjectName(QString::number(IDD));
    auto* prompt = new QLabel(uiText(promptText(mode)), this);
    prompt->setWordWrap(true);

    auto* passwordLabel = new QLabel(uiText(1169), this);
    m_password = withId(new QLineEdit(this), IDC_PASSWORD);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(kPasswordLength);
    // The {0,n} count lets the field be emptied while typing; an empty password is turned away in
    // accept() instead.
    m_password->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9]{0,%1}").arg(kPasswordLength)), m_password));
    m_password->setToolTip(uiText(melkaron::kTextPasswordHint));
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // Room for four characters and then some, not for a sentence.
    m_password->setFixedWidth(em * 12);
    passwordLabel->setBuddy(m_password);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(m_password);
    passwordRow->addStretch(1);

    m_micGroup = withId(new QGroupBox(uiText(1193), this), IDC_MIC_GROUP);
    m_musicGroup = withId(new QGroupBox(uiText(1198), this), IDC_MUSIC_GROUP);
    auto* micLayout = new QVBoxLayout(m_micGroup);
    auto* musicLayout = new QVBoxLayout(m_musicGroup);
    for (int i = 0; i < kLockBits; ++i) {
        const bool mic = i < kMicBits;
        QGroupBox* group = mic ? m_micGroup : m_musicGroup;
        // Box texts are consecutive ids from kTextLockBitFirst, in bit order, and each box is
        // named by bitName so it can be found by name.
        m_bits[i] = new QCheckBox(uiText(melkaron::kTextLockBitFirst + i), group);
        m_bits[i]->setObjectName(QLatin1String(bitName(i)));
        const int bit = mic ? i : i - kMicBits;
        // Each box starts from its bit in the caller's byte, using the same byte/bit split as
        // bitName.
        m_bits[i]->setChecked(m_masks[mic ? 0 : 1] & (1u << bit));
        (mic ? micLayout : musicLayout)->addWidget(m_bits[i]);
    }
    micLayout->addStretch(1);
    musicLayout->addStretch(1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(m_micGroup, 1);
    groups->addWidget(m_musicGroup, 1);
    // Only a lock chooses what to lock.
    m_micGroup->setVisible(mode == Lock);
    m_musicGroup->setVisible(mode == Lock);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(passwordRow);
    layout->addLayout(groups);
    layout->addSpacing(4);
    // OK is wired to QDialog::accept, which is virtual, so the override below runs on OK and on
    // Enter.
    layout->addLayout(melkaron::okCancelRow(this, &m_ok, &m_cancel));
    // The fixed-size constraint set here takes the layout's size hint, so all widgets are added
    // before this call.
    melkaron::fitDialog(this, layout, uiText(titleText(mode)));
    // The prompt wraps within the width the rest of the dialog needs.
    prompt->setMinimumWidth(mode == Lock ? 0
                                         : fontMetrics().horizontalAdvance(QLatin1Char('M')) * 22);

    // Tab order runs password, then the boxes in bit order, then OK and Cancel; the hidden boxes
    // of the other modes take no focus.
    QWidget* previous = m_password;
    for (QCheckBox* box : m_bits) {
        setTabOrder(previous, box);
        previous = box;
    }
    setTabOrder(previous, m_ok);
    setTabOrder(m_ok, m_cancel);
    m_password->setFocus();
}

// Empties the password field before the child widgets are destroyed.
CDlgLock::~CDlgLock() { m_password->clear(); }

QByteArray CDlgLock::password() const {
    // The validator admits only ASCII letters and digits, so toLatin1 gives one byte per
    // character; left() caps the result at kPasswordLength.
    return m_password->text().left(kPasswordLength).toLatin1();
}

void CDlgLock::accept() {
    // Nothing goes to the unit without a password; the dialog stays.
    if (m_password->text().isEmpty()) {
        melkaron::showBox(this, melkaron::uiText(1150),
                          melkaron::uiText(melkaron::kTextEmptyPassword),
                          melkaron::MessageIcon::Warning);
        m_password->setFocus();
        return;
    }
    if (m_mode == Lock) {
        // Rebuilds both bytes from the boxes alone. For example, checking only box kMicBits + 1
        // gives picked = {0x00, 0x02}.
        uint8_t picked[2] = {0, 0};
        for (int i = 0; i < kLockBits; ++i) {
            const bool mic = i < kMicBits;
            if (m_bits[i]->isChecked()) picked[mic ? 0 : 1] |= 1u << (mic ? i : i - kMicBits);
        }
        // Bits without a box (AUTO LOCK, a Device Settings value) stay.
        const std::array<uint8_t, 2> masks = melkaron::lockMasks(m_masks, picked);
        // Written through the reference into the caller's array; Confirm and Unlock never reach
        // this.
        m_masks[0] = masks[0];
        m_masks[1] = masks[1];
    }
    QDialog::accept();
}
