// Device › Send Panel to Unit: the unit's live settings are read, a list
// shows where the panel differs from them (setting, unit, panel), and Send
// puts every live value of the panel on the unit, maxima before what they
// cap, with a progress bar and a Cancel that stops after the transaction
// under way. A failure names the setting and leaves the rest unsent. The
// panel keeps its values whatever happens; locked settings are not sent.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "melkaron/core/edittarget.h"

class CTovarDoc;
class CQVDATA;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace melkaron {
class SessionObserver;
class ValueTransfer;
}  // namespace melkaron

class CDlgSendPanel : public QDialog {
    Q_OBJECT

public:
    enum class Result { NotSent, Sent, Cancelled, Failed };

    CDlgSendPanel(CTovarDoc& doc, QWidget* parent = nullptr);
    ~CDlgSendPanel() override;

    // Reads the unit and fills the list. False, with the message shown,
    // when the unit could not be read.
    bool readUnit();
    // The unit's settings as already read (at the connect): the list shows
    // where the panel differs from them.
    void setUnit(const CQVDATA& unit);
    // Sends every live value at once (the list is not asked about); the
    // dialog ends itself.
    void send();
    // Sends only what the list shows (all of it when the effect type
    // differs); the dialog ends itself.
    void sendDifferences();

    Result result() const { return m_result; }
    int sentCount() const { return m_sent; }
    int total() const;
    QTreeWidget* list() const { return m_list; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* progress() const { return m_progress; }

    void reject() override;

private:
    class Quiet;
    void fillList();
    void startSending(const std::vector<melkaron::TargetValue>& values);
    void nextStep();
    void finish(Result result, int status = 0, const QString& failed = QString());

    CTovarDoc& m_doc;
    std::unique_ptr<CQVDATA> m_unit;
    // Shared with a step that may still wait for the unit when the dialog goes.
    std::shared_ptr<melkaron::ValueTransfer> m_transfer;
    std::unique_ptr<Quiet> m_quiet;
    melkaron::SessionObserver* m_previous = nullptr;
    QTreeWidget* m_list;
    QLabel* m_state;
    QProgressBar* m_progress;
    QPushButton* m_send;
    QPushButton* m_cancel;
    Result m_result = Result::NotSent;
    bool m_sending = false;
    bool m_stop = false;
    int m_sent = 0;
};
