/*
 * Shows the link traffic log in one non-modal window, which show() creates on first use and reuses
 * until it is closed and deleted. While the window exists, tracing is on: SenlinkTraceEnable(1) in
 * the constructor and 0 in the destructor. While it is visible, a timer calls poll(), which lets
 * m_log take finished lines from the queue and appends the newest of them to the view. Pause keeps
 * collecting but freezes the view, which is written again from m_log on resume. The view follows
 * the end only while the user leaves the scroll bar at the bottom.
 */
#include "melkaron/dialogs/dlgtraffic.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "melkaron/core/fileio.h"
#include "melkaron/core/params.h"
#include "melkaron/core/texts.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"

using namespace melkaron;

namespace {

QPointer<CDlgTraffic>& openWindow() {
    // A QPointer turns null when the window is deleted on close, so the next show() builds a fresh
    // one.
    static QPointer<CDlgTraffic> window;
    return window;
}

// Written and received bytes in colours of their own; the TX and RX column
// tells them apart without colour too.
QTextCharFormat lineFormat(TrafficLine::Kind kind) {
    QTextCharFormat f;
    switch (kind) {
        case TrafficLine::Kind::Sent:
            f.setForeground(QColor(0, 64, 170));
            break;
        case TrafficLine::Kind::Received:
            f.setForeground(QColor(0, 120, 40));
            break;
        case TrafficLine::Kind::NotShown:
            f.setForeground(QColor(150, 60, 0));
            f.setFontItalic(true);
            break;
        case TrafficLine::Kind::Dropped:
        // Dropped and late lines share the same grey.
        case TrafficLine::Kind::Late:
            f.setForeground(QColor(110, 110, 110));
            break;
    }
    return f;
}

QPushButton* button(QWidget* parent, int textId, int id) {
    auto* b = withId(new QPushButton(uiText(textId), parent), id);
    // Enter must not pause, clear or save behind the user's back.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CDlgTraffic* CDlgTraffic::show(QWidget* parent) {
    QPointer<CDlgTraffic>& window = openWindow();
    if (!window) {
        window = new CDlgTraffic(parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Called through QDialog because this static show() hides the inherited one.
    window->QDialog::show();
    window->raise();
    window->activateWindow();
    return window;
}

// Null when no window is open.
CDlgTraffic* CDlgTraffic::instance() { return openWindow(); }

CDlgTraffic::CDlgTraffic(QWidget* parent, int maxLines)
    : QDialog(parent), m_log(maxLines), m_timer(new QTimer(this)) {
    setObjectName(QString::number(IDD));
    setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint) &
                   ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(kTextTrafficTitle));
    setModal(false);

    m_view = withId(new QPlainTextEdit(this), IDC_TRAFFIC_LIST);
    m_view->setReadOnly(true);
    // No undo history: the view only grows, and only the code clears it.
    m_view->setUndoRedoEnabled(false);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Same bound as m_log, so the view drops its oldest blocks as the log drops its oldest lines.
    m_view->setMaximumBlockCount(m_log.maxLines());
    m_view->setAccessibleName(uiText(kTextTrafficList));
    const QFontMetrics metrics(m_view->font());
    m_view->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('0')) * 40,
                           metrics.lineSpacing() * 6);

    m_pause = button(this, kTextTrafficPause, IDC_PAUSE);
    m_pause->setCheckable(true);
    auto* clear = button(this, kTextTrafficClear, IDC_CLEAR);
    auto* save = button(this, kTextTrafficSave, IDC_SAVE);
    auto* close = button(this, kTextClose, IDC_CLOSE);
    m_count = withId(new QLabel(this), IDC_LINE_COUNT);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addSpacing(12);
    buttons->addWidget(m_count, 1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    connect(m_pause, &QPushButton::toggled, this, &CDlgTraffic::onPause);
    connect(clear, &QPushButton::clicked, this, &CDlgTraffic::onClear);
    connect(save, &QPushButton::clicked, this, &CDlgTraffic::onSave);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    QScrollBar* bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // Only the user's scrolling sets following: reaching the bottom turns it on, moving away
        // turns it off.
        if (!m_appending) m_follow = value == bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // New text enlarges the range; while following, the bar jumps to the new end.
        if (m_follow) bar->setValue(maximum);
    });
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &CDlgTraffic::poll);

    // Wide enough for a parameter frame and its name.
    resize(sizeHint().expandedTo(
        QSize(metrics.horizontalAdvance(QLatin1Char('0')) * 124, metrics.lineSpacing() * 28)));

    // Paired with the destructor, so tracing lasts exactly as long as the window.
    SenlinkTraceEnable(1);
    updateCount();
}

CDlgTraffic::~CDlgTraffic() { SenlinkTraceEnable(0); }

bool CDlgTraffic::paused() const { return m_pause->isChecked(); }

bool CDlgTraffic::polling() const { return m_timer->isActive(); }

void CDlgTraffic::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The timer runs only while the window is shown, so a hidden window takes nothing from the
    // queue.
    m_timer->start();
}

void CDlgTraffic::hideEvent(QHideEvent* event) {
    m_timer->stop();
    QDialog::hideEvent(event);
}

void CDlgTraffic::poll() {
    // The count of lines finished since the last call; appendNewest takes that many from the end
    // of m_log.lines().
    const int finished = m_log.readQueue();
    if (finished == 0) return;
    // While paused the lines are still kept (up to the bound), only the
    // view stands still.
    if (!paused()) appendNewest(finished);
    updateCount();
}

void CDlgTraffic::appendNewest(int count) {
    const auto& lines = m_log.lines();
    const int total = static_cast<int>(lines.size());
    // Cut to what the log holds: with 5 asked for and 3 held, the 3 are shown.
    if (count > total) count = total;
    // Dropping the oldest lines moves the scroll bar: not the user's doing.
    m_appending = true;
    QTextCursor cursor(m_view->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // A block is opened before each line except the first one in an empty document, so the view
    // never starts with a blank line.
    bool empty = m_view->document()->isEmpty();
    for (int i = total - count; i < total; ++i) {
        const TrafficLine& line = lines[static_cast<size_t>(i)];
        if (!empty) cursor.insertBlock();
        empty = false;
        cursor.insertText(qtText(line.text()), lineFormat(line.kind));
    }
    cursor.endEditBlock();
    m_appending = false;
    QScrollBar* bar = m_view->verticalScrollBar();
    // After the edit block the range has settled, so a following view ends at the last line.
    if (m_follow) bar->setValue(bar->maximum());
}

void CDlgTraffic::applyLanguage() {
    setWindowTitle(uiText(kTextTrafficTitle));
    m_view->setAccessibleName(uiText(kTextTrafficList));
    m_pause->setText(uiText(paused() ? kTextTrafficResume : kTextTrafficPause));
    const std::pair<int, int> buttons[] = {
        {IDC_CLEAR, kTextTrafficClear}, {IDC_SAVE, kTextTrafficSave}, {IDC_CLOSE, kTextClose}};
    for (const auto& [id, textId] : buttons) {
        // Buttons are found by the object name QString::number(id); a button that is not found
        // keeps its old text.
        if (auto* b = findChild<QPushButton*>(QString::number(id))) b->setText(uiText(textId));
    }
    // A paused view stands still; it is written afresh when it goes on.
    if (!paused()) rebuildView();
    updateCount();
}

void CDlgTraffic::rebuildView() {
    // Clears the view and writes every held line, so it matches m_log again.
    m_view->clear();
    appendNewest(static_cast<int>(m_log.lines().size()));
}

void CDlgTraffic::onPause(bool paused) {
    m_pause->setText(uiText(paused ? kTextTrafficResume : kTextTrafficPause));
    // Resuming shows the lines collected during the pause all at once.
    if (!paused) rebuildView();
    updateCount();
}

void CDlgTraffic::onClear() {
    m_log.clear();
    m_view->clear();
    // An empty view is followed again, whatever the user scrolled to before.
    m_follow = true;
    updateCount();
}

void CDlgTraffic::onSave() {
    FileRequest request;
    request.save = true;
    request.title = uiText(kTextTrafficSaveTitle);
    request.filter = uiText(kTextTrafficFilter);
    request.suffix = QStringLiteral("txt");
    request.suggested = QStringLiteral("traffic.txt");
    const QString path = chooseFile(this, request);
    // An empty path means the chooser was cancelled.
    if (path.isEmpty()) return;
    const FileResult result = writeWholeFile(corePath(path), toBytes(m_log.text()));
    // On failure the message puts the path and the reason on lines of their own; the log stays as
    // it was.
    if (!result) {
        showBox(this, uiText(1150),
                uiText(kTextFileNotWritten) + QStringLiteral("\r\n") + path +
                    QStringLiteral("\r\n") + qtText(result.detail),
                MessageIcon::Error);
    }
}

void CDlgTraffic::updateCount() {
    QString text =
        qtText(formatText(loadText(kTextTrafficLines), static_cast<int>(m_log.lines().size())));
    // The number counts the lines held in m_log, not the lines shown, so it keeps growing during a
    // pause.
    if (paused()) text += QStringLiteral(" · ") + uiText(kTextTrafficPaused);
    m_count->setText(text);
}
