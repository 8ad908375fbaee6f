/*
 * Funnels the program's message boxes through showBox() and askChoice(). A set interceptor answers
 * in place of any box. While a device wait is active, Ok-only boxes are queued until the wait
 * ends, and Ok is returned at once. Otherwise a modal QMessageBox is shown in plain text. The
 * status helpers turn a status code into a text id, then pick the title and icon.
 */
#include "melkaron/ui/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "melkaron/core/edittarget.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/texts.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"

namespace melkaron {

namespace {

// This is empty by default, so the boxes are shown. setMessageInterceptor() replaces it, and a
// null function restores the boxes.
MessageInterceptor& interceptor() {
    static MessageInterceptor f;
    return f;
}

// MessageIcon::None, and any value not listed, gives NoIcon.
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

void setMessageInterceptor(MessageInterceptor f) { interceptor() = std::move(f); }

QMessageBox::StandardButton showBox(QWidget* parent, const QString& title, const QString& text,
                                    MessageIcon icon, QMessageBox::StandardButtons buttons) {
    if (interceptor()) {
        // Only whether a parent was given is recorded, and buttonTexts stays empty. The
        // interceptor's answer is returned as it is, and no box opens.
        return interceptor()(MessageRecord{title, text, icon, buttons, parent != nullptr, {}});
    }
    // Only boxes whose buttons are Ok alone, or none, are deferred, since their answer is known in
    // advance. A Yes|No box during a wait still opens at once.
    if (waitActive() && (buttons & ~QMessageBox::StandardButtons(QMessageBox::Ok)) == 0) {
        // Input is held back while the unit is waited for, so a box opened
        // now could not be answered: it opens when the wait is over.
        QPointer<QWidget> owner(parent);
        const bool hadOwner = parent != nullptr;
        // The replay calls showBox() again, so the interceptor and the wait state are checked
        // afresh at that time.
        runAfterWait(qApp, [owner, hadOwner, title, text, icon, buttons] {
            // A dialog closed meanwhile hands its box to the window on top.
            QWidget* at =
                owner ? owner.data() : (hadOwner ? QApplication::activeWindow() : nullptr);
            showBox(at, title, text, icon, buttons);
        });
        return QMessageBox::Ok;
    }
    // The "\r\n" line breaks become "\n" for display. The record given to an interceptor keeps the
    // original text.
    QMessageBox box(boxIcon(icon), title, QString(text).replace(QLatin1String("\r\n"), "\n"),
                    buttons, parent);
    // The texts come from the string table and the unit, never markup.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton askChoice(
    QWidget* parent, const QString& title, const QString& text,
    const QList<QPair<QMessageBox::StandardButton, QString>>& buttons) {
    // The mask feeds both the interceptor's record and the check for Cancel below.
    QMessageBox::StandardButtons mask;
    for (const auto& b : buttons) mask |= b.first;
    const MessageRecord record{title,  text, MessageIcon::Question, mask, parent != nullptr,
                               buttons};
    if (interceptor()) return interceptor()(record);
    QMessageBox box(QMessageBox::Question, title,
                    QString(text).replace(QLatin1String("\r\n"), "\n"), QMessageBox::NoButton,
                    parent);
    box.setTextFormat(Qt::PlainText);
    // Each standard button is added, which keeps its role, and its text is then replaced with the
    // one given.
    for (const auto& b : buttons) box.addButton(b.first)->setText(b.second);
    if (mask & QMessageBox::Cancel) box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // The clicked button is mapped back to its standard button. Escape clicks Cancel when one was
    // added.
    return box.standardButton(box.clickedButton());
}

// For example, LINK_UNKNOWN_PARAMETER shares text 1103. Any status not covered here falls to text
// 1550.
int statusTextId(int status) {
    // Statuses 0-4 have texts of their own; the rest would land on unrelated
    // texts of the table.
    if (status >= LINK_OK && status <= LINK_BLOCK_MISSING) return 1100 + status;
    if (status == LINK_UNKNOWN_PARAMETER) return 1103;
    if (status == LINK_PROGRAM_EMPTY) return kTextProgramEmpty;
    return 1550;
}

// A status of not connected carries no fault. Every other status takes the fault of the last
// exchange that failed.
void showStatus(QWidget* parent, int status) {
    showStatus(parent, status,
               status == LINK_NOT_CONNECTED ? ReadFault::None : failedExchangeFault());
}

void showStatus(QWidget* parent, int status, ReadFault fault) {
    // Nothing went over the line.
    if (status == LINK_NOT_CONNECTED) fault = ReadFault::None;
    // Only status 0 gives the information box; any other value is an error.
    if (status != 0) {
        showBox(parent, uiText(1150), qtText(causedText(loadText(statusTextId(status)), fault)),
                MessageIcon::Error);
    } else {
        showBox(parent, uiText(1109), uiText(1100), MessageIcon::Information);
    }
}

void showErrorText(QWidget* parent, int textId) {
    showBox(parent, uiText(1150), uiText(textId), MessageIcon::Error);
}

void showInfoText(QWidget* parent, int textId) { showInfo(parent, uiText(textId)); }

void showInfo(QWidget* parent, const QString& text) {
    showBox(parent, uiText(1109), text, MessageIcon::Information);
}

void showPlainText(QWidget* parent, int textId) {
    showBox(parent, QString(), uiText(textId), MessageIcon::None);
}

void showLocked(QWidget* parent, const QString& what, const LockBit& lock) {
    showBox(parent, uiText(1150), uiText(kTextLocked).arg(what, qtText(lockItemCaption(lock))),
            MessageIcon::Warning);
}

void showPortFailure(QWidget* parent, const PortOpenResult& result) {
    showBox(parent, QStringLiteral("Error"), qtText(portFailureText(result)), MessageIcon::Error);
}

}  // namespace melkaron
