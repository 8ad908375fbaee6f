/*
 * Every message box in the program passes through ShowBox. When an interceptor is set, ShowBox
 * hands it a record of the box and returns its answer instead of opening a dialog; otherwise it
 * runs a modal QMessageBox with the mapped icon and plain text. The Show* helpers only choose the
 * title, the text ids from the string table and the icon, then call ShowBox.
 */
#include "melkaron/app/messages.h"

#include <QWidget>

#include "melkaron/app/texts.h"
#include "melkaron/core/portopen.h"

namespace melkaron {

namespace {

// A function-local static exists from its first use, whatever order static objects are initialised
// in.
MessageInterceptor& interceptor() {
    static MessageInterceptor f;
    return f;
}

// MessageIcon::None, and any value outside the listed cases, falls through to NoIcon.
QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void SetMessageInterceptor(MessageInterceptor f) { interceptor() = std::move(f); }

QMessageBox::StandardButton ShowBox(QWidget* parent, const QString& title, const QString& text,
                                    MessageIcon icon, QMessageBox::StandardButtons buttons) {
    // A set interceptor replaces the dialog completely. The record notes only whether a parent was
    // given, not the parent itself.
    if (interceptor()) {
        return interceptor()(MessageRecord{title, text, icon, buttons, parent != nullptr});
    }
    // CRLF line ends become single newlines before the text is shown.
    QMessageBox box(boxIcon(icon), title, QString(text).replace(QLatin1String("\r\n"), "\n"),
                    buttons, parent);
    // The texts come from the string table and the unit, never markup.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowStatus(QWidget* parent, int status) {
    // Status 0 means success and shows text 1100 under title 1109. Any other status n shows text
    // 1100 + n under title 1150; for example, status 3 shows text 1103.
    if (status != 0) {
        ShowBox(parent, Text(1150), Text(1100 + status), MessageIcon::Error);
    } else {
        ShowBox(parent, Text(1109), Text(1100), MessageIcon::Information);
    }
}

void ShowErrorText(QWidget* parent, int textId) {
    ShowBox(parent, Text(1150), Text(textId), MessageIcon::Error);
}

void ShowInfoText(QWidget* parent, int textId) {
    ShowBox(parent, Text(1109), Text(textId), MessageIcon::Information);
}

void ShowPlainText(QWidget* parent, int textId) {
    ShowBox(parent, QString(), Text(textId), MessageIcon::None);
}

void ShowMessage(QWidget* parent, const QString& title, const QString& text, bool error) {
    ShowBox(parent, title, text, error ? MessageIcon::Error : MessageIcon::Information);
}

void ShowPortFailure(QWidget* parent, const PortOpenResult& result) {
    ShowBox(parent, QStringLiteral("Error"), PortFailureText(result), MessageIcon::Error);
}

}  // namespace melkaron
