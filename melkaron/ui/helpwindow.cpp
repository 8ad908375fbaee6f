/*
 * Provides one shared help window that shows the manual built into the program. The window is kept
 * in a self-clearing pointer, so each call to show() either creates it or brings the existing one
 * forward. The constructor builds the buttons and the browser and wires them together.
 * showLanguage() sets the labels and reloads the manual only on the first call or when the
 * language changes. Closing the window deletes it, so the next show() builds a new one.
 */
#include "melkaron/ui/helpwindow.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "melkaron/core/texts.h"
#include "melkaron/ui/qtcore.h"

// The manual lives in this static library: the linker keeps its resource
// only when something asks for it by name.
static void initManual() {
    // Each newly built window calls initManual(), including one built after a close. This flag
    // makes the resource registration run only once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    Q_INIT_RESOURCE(manual);
}

namespace melkaron {

namespace {

// The QPointer clears itself when the window is deleted, whether by closing or by the destruction
// of its parent. After that, show() and current() see null.
QPointer<HelpWindow>& openWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    initManual();
    setObjectName(QStringLiteral("melkaronHelp"));
    // Closing destroys the window and nulls openWindow(), so the next show() builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);

    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("helpBack"));
    // Back stays disabled until the browser reports history to go back to.
    m_back->setEnabled(false);
    m_contents = new QPushButton(this);
    m_contents->setObjectName(QStringLiteral("helpContents"));
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setOpenExternalLinks(true);

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("helpClose"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_back);
    bar->addWidget(m_contents);
    bar->addStretch(1);
    bar->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_browser, 1);

    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    // Keeps Back in step with the history, including after clearHistory() in showLanguage().
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    connect(m_contents, &QPushButton::clicked, m_browser, &QTextBrowser::home);

    // The size is measured in widths of 'M' in the current font, 72 by 58, so the window grows
    // with the font.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    resize(em * 72, em * 58);
}

QString HelpWindow::manualSource(bool english) {
    return english ? QStringLiteral("qrc:/help/manual_en.html")
                   : QStringLiteral("qrc:/help/manual_zh.html");
}

void HelpWindow::showLanguage(bool english) {
    // m_loaded forces the first call to load, even when the language asked for matches the default
    // of m_english.
    if (m_loaded && english == m_english) return;
    m_english = english;
    m_loaded = true;
    setWindowTitle(uiText(kTextHelpTitle));
    m_back->setText(uiText(kTextHelpBack));
    m_contents->setText(uiText(kTextHelpContents));
    m_close->setText(uiText(kTextClose));
    // A new manual starts a new history: Back never leads into the other
    // language.
    m_browser->setSource(QUrl(manualSource(english)));
    m_browser->clearHistory();
}

HelpWindow* HelpWindow::show(QWidget* parent) {
    QPointer<HelpWindow>& window = openWindow();
    // The help is parented to the top-level window, not to the widget that asked for it.
    if (!window) window = new HelpWindow(parent ? parent->window() : nullptr);
    window->showLanguage(isEnglish());
    // This calls the widget's own show(), not the static show(QWidget*) of this class.
    window->QWidget::show();
    // A minimized window is restored before it is raised; otherwise raising would not make it
    // visible.
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

HelpWindow* HelpWindow::current() { return openWindow(); }

}  // namespace melkaron
