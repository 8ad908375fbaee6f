// The traffic log window (Device › Traffic Log…): every byte the program
// writes to the unit and receives from it, as it happens, named. A tool
// window beside the panel, not modal; Senlink's trace runs while it exists.
#pragma once

#include <QDialog>

#include "melkaron/core/traffic.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class CDlgTraffic : public QDialog {
    Q_OBJECT

public:
    enum {
        IDD = 1740,
        IDC_TRAFFIC_LIST = 1741,
        IDC_PAUSE = 1742,
        IDC_CLEAR = 1743,
        IDC_SAVE = 1744,
        IDC_CLOSE = 1745,
        IDC_LINE_COUNT = 1746,
    };
    // How often the trace is read while the window is open.
    static constexpr int kPollMs = 50;

    // Opens the window, or brings the open one to the front.
    static CDlgTraffic* show(QWidget* parent);
    using QDialog::show;
    // The open window; null when there is none.
    static CDlgTraffic* instance();

    explicit CDlgTraffic(QWidget* parent = nullptr, int maxLines = melkaron::kTrafficLines);
    ~CDlgTraffic() override;

    const melkaron::TrafficLog& log() const { return m_log; }
    QPlainTextEdit* view() const { return m_view; }
    QPushButton* pauseButton() const { return m_pause; }
    bool paused() const;
    bool polling() const;
    // Reads what the trace holds now; the timer calls it.
    void poll();
    // Texts and lines in the current language, after a switch.
    void applyLanguage();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appendNewest(int count);
    void rebuildView();
    void onPause(bool paused);
    void onClear();
    void onSave();
    void updateCount();

    melkaron::TrafficLog m_log;
    QPlainTextEdit* m_view;
    QPushButton* m_pause;
    QLabel* m_count;
    QTimer* m_timer;
    // The view keeps to the newest line until the user scrolls back, and
    // again once they scroll to the end; a resize does not change that.
    bool m_follow = true;
    bool m_appending = false;
};
