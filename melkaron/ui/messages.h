// Message boxes of the program, with their titles and icons.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "melkaron/core/devicesession.h"

class QWidget;

namespace melkaron {

struct LockBit;

// The status rule: status n of a device operation shows text 1100 + n; an
// error box titled "Error" (1150) for n != 0, else an information box titled
// with the product name (1109). A failure's text follows why the exchange
// failed: the last exchange's fault, or the one given (a checked read's).
void showStatus(QWidget* parent, int status);
void showStatus(QWidget* parent, int status, ReadFault fault);
// The text of a status: 1100 + n for 0-4, the program's own beyond.
int statusTextId(int status);
// Error box titled 1150 with text n.
void showErrorText(QWidget* parent, int textId);
// Information box titled 1109 with text n, or with any text.
void showInfoText(QWidget* parent, int textId);
void showInfo(QWidget* parent, const QString& text);
// A box with text n and no title (the lock messages).
void showPlainText(QWidget* parent, int textId);

enum class MessageIcon { None, Information, Question, Warning, Error };

struct MessageRecord {
    QString title;
    QString text;  // as given, "\r\n" line breaks included
    MessageIcon icon = MessageIcon::None;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    bool hasOwner = false;
    // Buttons with texts of their own (askChoice), in order.
    QList<QPair<QMessageBox::StandardButton, QString>> buttonTexts;
};

// Every box of the program goes through here. Returns the button pressed.
QMessageBox::StandardButton showBox(QWidget* parent, const QString& title, const QString& text,
                                    MessageIcon icon,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// A question whose answers are named: each button with its text, in order;
// Escape answers Cancel where it is one of them.
QMessageBox::StandardButton askChoice(
    QWidget* parent, const QString& title, const QString& text,
    const QList<QPair<QMessageBox::StandardButton, QString>>& buttons);

// Takes the boxes instead of showing them (tests, unattended runs); the
// returned button is the answer. A null function restores the boxes.
using MessageInterceptor = std::function<QMessageBox::StandardButton(const MessageRecord&)>;
void setMessageInterceptor(MessageInterceptor interceptor);

// "%1 is locked (%2); nothing was changed.": what was refused and the lock
// item that holds it.
void showLocked(QWidget* parent, const QString& what, const LockBit& lock);

struct PortOpenResult;
// The box of a failed port open; without owner at start-up.
void showPortFailure(QWidget* parent, const PortOpenResult& result);

}  // namespace melkaron
