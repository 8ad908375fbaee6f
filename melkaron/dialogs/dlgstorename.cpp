#include "melkaron/dialogs/dlgstorename.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "melkaron/core/texts.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/dialogs/dlgparts.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"

using melkaron::uiText;
using melkaron::withId;

namespace {

bool allowedCharacter(QChar c) {
    const char16_t code = c.unicode();
    return code == 8 || (code >= 32 && code <= 127);
}

}  // namespace

// Judges only what an edit adds, so that a proposed name the caller gave
// (longer than the limit, or with other characters) can still be shortened
// and edited around, while nothing new breaks the rules.
class CDlgStoreName::NameRule : public QValidator {
public:
    NameRule(int maxLength, bool asciiOnly, QObject* parent)
        : QValidator(parent), m_maxLength(maxLength), m_asciiOnly(asciiOnly) {}

    // The text the edit holds now; what follows is compared with it.
    void setAccepted(const QString& text) { m_accepted = text; }

    State validate(QString& input, int&) const override {
        if (m_maxLength > 0 && input.size() > m_maxLength && input.size() > m_accepted.size())
            return Invalid;
        if (m_asciiOnly) {
            // The part between what the old and the new text share at
            // either end is what the edit brought in.
            const qsizetype shorter = qMin(input.size(), m_accepted.size());
            qsizetype head = 0;
            while (head < shorter && input.at(head) == m_accepted.at(head)) ++head;
            qsizetype tail = 0;
            while (tail < shorter - head &&
                   input.at(input.size() - 1 - tail) == m_accepted.at(m_accepted.size() - 1 - tail))
                ++tail;
            for (qsizetype i = head; i < input.size() - tail; ++i) {
                if (!allowedCharacter(input.at(i))) return Invalid;
            }
        }
        return Acceptable;
    }

private:
    QString m_accepted;
    int m_maxLength;
    bool m_asciiOnly;
};

CDlgStoreName::CDlgStoreName(int captionText, int labelId, int editId, int maxLength,
                             bool asciiOnly, QWidget* parent)
    : QDialog(parent), m_maxLength(maxLength), m_asciiOnly(asciiOnly) {
    auto* frame = new QGroupBox(this);
    m_label = withId(new QLabel(frame), labelId);
    // The caller's text as it is: no markup, no mnemonic.
    m_label->setTextFormat(Qt::PlainText);
    m_edit = withId(new QLineEdit(frame), editId);
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 16);
    if (maxLength > 0 || asciiOnly) {
        m_rule = new NameRule(maxLength, asciiOnly, this);
        m_edit->setValidator(m_rule);
        connect(m_edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_rule->setAccepted(text); });
    }

    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_label);
    frameLayout->addWidget(m_edit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(melkaron::okCancelRow(this, &m_ok, &m_cancel));
    melkaron::fitDialog(this, layout, uiText(captionText));
    setTabOrder(m_edit, m_ok);
    setTabOrder(m_ok, m_cancel);

    if (asciiOnly) {
        // Nothing composed: the unit shows only what a plain key types.
        m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        installEventFilter(this);
        for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    }
    m_edit->setFocus();
}

void CDlgStoreName::setLabelText(const QString& text) {
    m_label->setText(text);
    m_edit->setAccessibleName(text);
}

QString CDlgStoreName::labelText() const { return m_label->text(); }

void CDlgStoreName::setName(const QString& name) {
    m_name = name;
    if (m_rule) m_rule->setAccepted(name);
    m_edit->setText(name);
    m_edit->selectAll();
}

void CDlgStoreName::accept() {
    const QString text = m_edit->text();
    if (m_maxLength > 0 && text.size() > m_maxLength) {
        melkaron::showBox(this, uiText(1109), uiText(melkaron::kTextNameTooLong).arg(m_maxLength),
                          melkaron::MessageIcon::Warning);
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    m_name = text;
    QDialog::accept();
}

bool CDlgStoreName::eventFilter(QObject* watched, QEvent* event) {
    if (m_asciiOnly) {
        switch (event->type()) {
            case QEvent::KeyPress: {
                // Control characters (Tab, Enter, Escape, Ctrl+C ...) are
                // keys the controls act on and never typed into the name;
                // any other character outside 32..127 is dropped.
                const QString text = static_cast<QKeyEvent*>(event)->text();
                for (QChar c : text) {
                    if (c.unicode() >= 32 && !allowedCharacter(c)) return true;
                }
                break;
            }
            case QEvent::InputMethod:
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

CDlgSaveProgram::CDlgSaveProgram(QWidget* parent)
    : CDlgStoreName(1174, IDC_LABEL, IDC_NAME, kMaxName, true, parent) {
    setObjectName(QString::number(IDD));
}

CDlgPreset::CDlgPreset(QWidget* parent)
    : CDlgStoreName(1523, IDC_LABEL, IDC_NAME, 0, false, parent) {
    setObjectName(QString::number(IDD));
}
