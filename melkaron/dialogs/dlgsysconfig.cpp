/*
 * Builds the configuration page of the system sheet and its two password dialogs. The page's body
 * stays hidden until admit() lets the user in, either because the record already says the
 * administrator was accepted or because the unit accepts a password asked for with
 * CDlgAdminPassword. Logo lines are read into and sent from two fixed-width edits through the
 * document's flows, and the results come back in callbacks. A password goes from its edit to GBK
 * bytes cut to four, is handed to a flow, and the local copy is overwritten right after.
 */
#include "melkaron/dialogs/dlgsysconfig.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"

using melkaron::loadText;
using melkaron::uiText;
using melkaron::withId;

namespace {

enum { IDOK = 1, IDCANCEL = 2 };

// The unit takes four password characters.
constexpr int kPasswordLength = 4;

// Shared by both password dialogs: hidden echo, at most four characters typed, and a width of 14
// 'M's that does not change with what is typed.
QLineEdit* makePasswordEdit(QWidget* parent, int id) {
    auto* edit = withId(new QLineEdit(parent), id);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPasswordLength);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 14);
    return edit;
}

// A password as the unit compares it.
QByteArray passwordBytes(const QString& text) {
    // Converts to GBK and keeps only the first four bytes, so the edit's four-character limit is
    // not the whole rule: three two-byte GBK characters make six bytes and only the first four are
    // kept.
    return melkaron::qtBytes(melkaron::toGbk(melkaron::coreText(text))).left(kPasswordLength);
}

// The edit's text as the unit compares it; the edit is cleared.
QByteArray takeText(QLineEdit* edit) {
    // Read first, then cleared, so the password leaves the widget as soon as it is taken.
    const QByteArray bytes = passwordBytes(edit->text());
    edit->clear();
    return bytes;
}

void wipe(QByteArray& bytes) {
    // The bytes are overwritten with NULs before the array is emptied, so the password is not left
    // in the buffer when it is released.
    bytes.fill('\0');
    bytes.clear();
}

// OK and Cancel on the right of a small dialog, OK taking Enter.
QHBoxLayout* okCancelRow(QDialog* dialog, QPushButton** ok) {
    *ok = withId(new QPushButton(uiText(1164), dialog), IDOK);
    // Only OK is handed back to the caller; Cancel is a child of the dialog and needs no member.
    auto* cancel = withId(new QPushButton(uiText(1170), dialog), IDCANCEL);
    (*ok)->setDefault(true);
    QObject::connect(*ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(*ok);
    row->addWidget(cancel);
    return row;
}

void prepareSmallDialog(QDialog* dialog, QBoxLayout* layout) {
    // No context-help button; the title is the same text as the administrator group's heading on
    // the page.
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setWindowTitle(uiText(1545));
    // Room for the title on the window's frame.
    layout->addStrut(dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 140);
    // Fixed size: the dialog takes exactly its layout's size, widened by the strut above, and
    // cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// A logo line as the unit sent it, for editing: up to a NUL, without the
// padding spaces (a change pads again).
QString logoText(const melkaron::Bytes& line) {
    // Only trailing spaces are removed; leading and inner spaces stay. A line of "AB" followed by
    // 18 spaces comes back as "AB".
    QString text = melkaron::qtText(melkaron::fromGbk(line));
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

}  // namespace

CDlgAdminPassword::CDlgAdminPassword(QWidget* parent) : QDialog(parent) {
    auto* label = new QLabel(uiText(melkaron::kTextEnterPassword), this);
    m_password = makePasswordEdit(this, IDC_PASSWORD);
    label->setBuddy(m_password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_password);
    layout->addSpacing(6);
    layout->addLayout(okCancelRow(this, &m_ok));
    prepareSmallDialog(this, layout);
}

QByteArray CDlgAdminPassword::takePassword() { return takeText(m_password); }

CDlgAdminChange::CDlgAdminChange(CTovarDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    auto* form = new QGridLayout;
    int row = 0;
    // The row counter is captured by reference, so each call puts its label in column 0 and its
    // edit in column 1 of the next row.
    auto add = [this, form, &row](int text, int id) {
        auto* label = new QLabel(uiText(text), this);
        QLineEdit* edit = makePasswordEdit(this, id);
        label->setBuddy(edit);
        form->addWidget(label, row, 0);
        form->addWidget(edit, row, 1);
        ++row;
        return edit;
    };
    m_old = add(1546, IDC_OLD);
    m_new = add(1547, IDC_NEW);
    m_confirm = add(1548, IDC_CONFIRM);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(okCancelRow(this, &m_ok));
    prepareSmallDialog(this, layout);
}

void CDlgAdminChange::accept() {
    // Compared as the unit takes them, so two texts whose first four GBK bytes agree count as
    // equal. On a mismatch the dialog stays open with all three fields as typed.
    if (passwordBytes(m_new->text()) != passwordBytes(m_confirm->text())) {
        melkaron::showBox(this, uiText(melkaron::kTextErrorCaption), uiText(1300),
                          melkaron::MessageIcon::Error);
        return;
    }
    // From here every field is emptied before the flow starts: old and new through takeText, the
    // confirmation directly.
    QByteArray oldTaken = takeText(m_old);
    QByteArray newTaken = takeText(m_new);
    m_confirm->clear();
    // Held by a shared pointer that the callback captures, so the storage stays alive even if the
    // callback runs after accept() has returned.
    auto result = std::make_shared<std::optional<melkaron::ChangeResult>>();
    m_doc.flows().changeAdminPassword(melkaron::coreBytes(oldTaken), melkaron::coreBytes(newTaken),
                                      [result](const melkaron::ChangeResult& r) { *result = r; });
    // The local copies are wiped straight after the call, whatever the flow has done with them by
    // then.
    wipe(oldTaken);
    wipe(newTaken);
    // Where the unit did not confirm, the message says what the check found;
    // a change still waiting behind another job cannot be known yet.
    const melkaron::ChangeOutcome outcome =
        result->has_value() ? (*result)->outcome : melkaron::ChangeOutcome::Unknown;
    // Done and CheckedDone are both successes with different wording. Any outcome besides the four
    // named ones gets the general error text 1550.
    switch (outcome) {
        case melkaron::ChangeOutcome::Done:
            melkaron::showInfoText(this, melkaron::kTextPasswordChanged);
            break;
        case melkaron::ChangeOutcome::CheckedDone:
            melkaron::showInfoText(this, melkaron::kTextPasswordFoundSet);
            break;
        case melkaron::ChangeOutcome::CheckedNotDone:
            melkaron::showErrorText(this, melkaron::kTextPasswordFoundNotSet);
            break;
        case melkaron::ChangeOutcome::Unknown:
            melkaron::showErrorText(this, melkaron::kTextPasswordMaybeSet);
            break;
        default:
            melkaron::showBox(this, uiText(melkaron::kTextErrorCaption), uiText(1550),
                              melkaron::MessageIcon::Error);
            break;
    }
    // The dialog closes whatever the outcome, unlike the mismatch case above.
    QDialog::accept();
}

void CDlgAdminChange::done(int result) {
    // OK, Cancel, Escape and closing the window all end in done(), so the fields are emptied on
    // every way out.
    for (QLineEdit* edit : {m_old, m_new, m_confirm}) edit->clear();
    QDialog::done(result);
}

CDlgSysConfig::CDlgSysConfig(CTovarDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    // Nothing of the page shows until the gate let the user in.
    m_body = new QWidget(this);
    // The constructor still builds and fills everything, so admit() only has to show the body.
    m_body->hide();

    auto* logo = withId(new QGroupBox(uiText(1535), m_body), IDC_LOGO_GROUP);
    // Fixed pitch, as the unit's display shows the lines.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Each edit takes at most kLogoWidth (20) characters and is exactly as wide as 20 'M's plus 24
    // pixels in the fixed-pitch font.
    auto lineEdit = [logo, &fixed](int id) {
        auto* edit = withId(new QLineEdit(logo), id);
        edit->setMaxLength(kLogoWidth);
        edit->setFont(fixed);
        edit->setFixedWidth(QFontMetrics(fixed).horizontalAdvance(QString(kLogoWidth, u'M')) + 24);
        return edit;
    };
    auto* label1 = withId(new QLabel(uiText(1536), logo), IDC_LINE1_LABEL);
    m_line1 = lineEdit(IDC_LINE1);
    auto* label2 = withId(new QLabel(uiText(1537), logo), IDC_LINE2_LABEL);
    m_line2 = lineEdit(IDC_LINE2);
    label1->setBuddy(m_line1);
    label2->setBuddy(m_line2);
    m_read = withId(new QPushButton(uiText(1542), logo), IDC_READ_LOGO);
    m_change = withId(new QPushButton(uiText(1538), logo), IDC_CHANGE_LOGO);

    auto* logoGrid = new QGridLayout(logo);
    logoGrid->addWidget(label1, 0, 0);
    logoGrid->addWidget(m_line1, 0, 1);
    logoGrid->addWidget(label2, 1, 0);
    logoGrid->addWidget(m_line2, 1, 1);
    auto* logoButtons = new QHBoxLayout;
    logoButtons->addStretch(1);
    logoButtons->addWidget(m_read);
    logoButtons->addWidget(m_change);
    logoGrid->addLayout(logoButtons, 2, 0, 1, 2);
    // The extra width goes to an empty third column, so the fixed-width edits stay on the left
    // instead of spreading.
    logoGrid->setColumnStretch(2, 1);

    auto* admin = withId(new QGroupBox(uiText(1545), m_body), IDC_ADMIN_GROUP);
    m_modify = withId(new QPushButton(uiText(1549), admin), IDC_MODIFY);
    auto* adminRow = new QHBoxLayout(admin);
    adminRow->addWidget(m_modify);
    adminRow->addStretch(1);

    // None of these buttons is auto-default, so Enter in a logo edit does not press Read, Change
    // or Modify.
    for (QPushButton* b : {m_read, m_change, m_modify}) b->setAutoDefault(false);
    connect(m_read, &QPushButton::clicked, this, &CDlgSysConfig::onReadLogo);
    connect(m_change, &QPushButton::clicked, this, &CDlgSysConfig::onChangeLogo);
    connect(m_modify, &QPushButton::clicked, this, &CDlgSysConfig::onModify);

    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(logo);
    bodyLayout->addWidget(admin);
    bodyLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_body);

    const CQVDATA& data = m_doc.data();
    // Starts from the logo lines in the document's record, each taken as kLogoWidth bytes before
    // the padding is removed.
    m_line1->setText(logoText(melkaron::toBytes(data.logo_line1, kLogoWidth)));
    m_line2->setText(logoText(melkaron::toBytes(data.logo_line2, kLogoWidth)));
}

bool CDlgSysConfig::admit() {
    CQVDATA& data = m_doc.data();
    // Already accepted according to the record: the page opens without asking again.
    if (data.sysman_ok) {
        m_body->show();
        return true;
    }
    m_body->hide();
    // Without a connection the unit cannot be asked; a refused password would
    // be the wrong thing to say.
    if (!data.connected) {
        melkaron::showErrorText(this, 1101);
        return false;
    }
    // Modal; Cancel keeps the page closed without contacting the unit.
    CDlgAdminPassword ask(this);
    if (ask.exec() != QDialog::Accepted) return false;
    QByteArray taken = ask.takePassword();
    auto accepted = std::make_shared<std::optional<bool>>();
    // The callback only records the answer. Whether it has run by the time checkAdmin returns
    // decides which branch below is taken.
    m_doc.flows().checkAdmin(melkaron::coreBytes(taken), [accepted](bool ok) { *accepted = ok; });
    // Wiped straight after the call, before any answer is looked at.
    wipe(taken);
    // Still waiting behind another job: the page stays closed this time.
    if (!accepted->has_value()) return false;
    if (!**accepted) {
        // Only an answer that could be read is a refusal.
        melkaron::showErrorText(
            this, melkaron::lastAnswerMissing() ? melkaron::kTextAnswerUnreadable : 1116);
        return false;
    }
    m_body->show();
    return true;
}

void CDlgSysConfig::onReadLogo() {
    QPointer<CDlgSysConfig> self(this);
    // The answer may arrive after the page is gone; the QPointer is null then and the answer is
    // dropped.
    m_doc.flows().readLogo([self](int status, const melkaron::Bytes& bytes) {
        if (!self) return;
        if (status != 0) {
            melkaron::showErrorText(self, 1543);
            return;
        }
        self->m_line1->setText(logoText(melkaron::midBytes(bytes, 0, kLogoWidth)));
        self->m_line2->setText(logoText(melkaron::midBytes(bytes, kLogoWidth, kLogoWidth)));
    });
}

void CDlgSysConfig::onChangeLogo() {
    // Converted before the call and captured by value, so the callback works with the text as sent
    // even if the edits change in the meantime.
    const std::string line1 = melkaron::coreText(m_line1->text());
    const std::string line2 = melkaron::coreText(m_line2->text());
    QPointer<CDlgSysConfig> self(this);
    m_doc.flows().writeLogo(
        line1, line2, [self, line1, line2](int status, const std::vector<std::string>& notShown) {
            if (!self) return;
            // Text the display cannot show would arrive as other characters.
            if (!notShown.empty()) {
                melkaron::showBox(
                    self, uiText(1150),
                    uiText(melkaron::kTextLogoNotShown).arg(melkaron::qtTexts(notShown).join(u' ')),
                    melkaron::MessageIcon::Error);
                // Nothing is stored and changed() stays as it was.
                return;
            }
            // Stored as the padded GBK lines, carried in a QString through Latin-1 so that each
            // byte maps to one character. This and the changed flag are set before the status is
            // looked at, so both hold whether or not the unit confirmed.
            melkaron::Settings::setLogo(
                QString::fromLatin1(melkaron::qtBytes(melkaron::logoLine(melkaron::toGbk(line1)))),
                QString::fromLatin1(melkaron::qtBytes(melkaron::logoLine(melkaron::toGbk(line2)))));
            self->m_changed = true;
            if (status == LINK_OK) {
                melkaron::showBox(self, uiText(1109), uiText(melkaron::kTextLogoChanged),
                                  melkaron::MessageIcon::Information);
            } else {
                melkaron::showBox(self, uiText(1150), uiText(melkaron::kTextLogoNotChanged),
                                  melkaron::MessageIcon::Error);
            }
        });
}

void CDlgSysConfig::onModify() {
    // Modal; the dialog reports its own outcome and the page needs nothing back from it.
    CDlgAdminChange change(m_doc, this);
    change.exec();
}
