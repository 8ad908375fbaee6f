/*
 * The application's main window: it either builds the panel view, menu, status strip and timers at
 * once, or first shows a start picture and builds everything after the picture's first paint,
 * replaying input the picture collected. Menus come from one table whose entries carry both
 * languages as object properties, so a language switch only re-reads them. Every menu action and
 * shortcut goes to onCommand, which waits out any device wait, dispatches, then refreshes
 * enablement through updateCommandUI. A half-second timer polls the port and the caption;
 * link-health changes from the session arrive queued and drive message boxes, the status strip and
 * the one-second watch that reopens a lost port.
 */
#include "melkaron/app/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/app/startpicture.h"
#include "melkaron/core/backuplist.h"
#include "melkaron/core/backups.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgconfig.h"
#include "melkaron/dialogs/dlgeffect.h"
#include "melkaron/dialogs/dlglock.h"
#include "melkaron/dialogs/dlgrestore.h"
#include "melkaron/dialogs/dlgrs232.h"
#include "melkaron/dialogs/dlgsendpanel.h"
#include "melkaron/dialogs/dlgsystem.h"
#include "melkaron/dialogs/dlgtraffic.h"
#include "melkaron/panel/programpanel.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/helpwindow.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"

namespace {

// Popup starts a new menu that the following entries join; Recent adds nothing itself but makes
// the next Item the anchor that recent-file actions are inserted before.
enum class Entry { Popup, Item, Separator, Recent };

// An Item with neither english nor text is not built from the table: its action comes from the
// edit history, which keeps that action's texts itself.
struct MenuEntry {
    Entry kind;
    const char* english;  // UTF-8
    // Read as UTF-8 like english.
    const char* chinese;
    // Stored as the action's data: commandAction, updateCommandUI and isDocumentCommand find
    // actions by it; popups and separators carry 0.
    int command;
    // Parsed as Latin-1 key-sequence text; an entry with one also gets its action added to the
    // window.
    const char* shortcut;
    int text = 0;  // instead of english and chinese: the text table's, in both languages
};

using F = CMainFrame;

// The two menu resources (English 128, Chinese 208) as one menu whose texts
// follow the language, completed: documents, effect files, the device
// dialogs, the traffic log, and Help in both languages. One action per
// command, so a key never belongs to two of them.
constexpr MenuEntry kMenu[] = {
    {Entry::Popup, "&File", "文件(&F)", 0, nullptr},
    {Entry::Item, "&New", "新建(&N)", F::ID_FILE_NEW, "Ctrl+N"},
    {Entry::Item, "&Open...", "打开(&O)...", F::ID_FILE_OPEN, "Ctrl+O"},
    {Entry::Item, "&Save", "保存(&S)", F::ID_FILE_SAVE, "Ctrl+S"},
    {Entry::Item, "Save &As...", "另存为(&A)...", F::ID_FILE_SAVE_AS, nullptr},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Item, "Save &Effect...", "保存效果(&E)...", F::ID_SAVE_EFFECT, nullptr},
    {Entry::Item, "&Load Effect...", "载入效果(&L)...", F::ID_LOAD_EFFECT, nullptr},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Recent, nullptr, nullptr, 0, nullptr},
    {Entry::Item, "E&xit", "退出(&X)", F::ID_APP_EXIT, nullptr},
    // The edit history's own actions: their texts name the step.
    {Entry::Popup, "&Edit", "编辑(&E)", 0, nullptr},
    {Entry::Item, nullptr, nullptr, F::ID_EDIT_UNDO, nullptr},
    {Entry::Item, nullptr, nullptr, F::ID_EDIT_REDO, nullptr},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Item, nullptr, nullptr, F::ID_REMEMBER_COMPARE, nullptr},
    {Entry::Item, nullptr, nullptr, F::ID_COMPARE, nullptr},
    {Entry::Popup, "&Device", "设备(&D)", 0, nullptr},
    {Entry::Item, "&Connect", "连接(&C)", F::ID_CONNECT, nullptr},
    {Entry::Item, "&Disconnect", "断开(&D)", F::ID_DISCONNECT, nullptr},
    {Entry::Item, "Read &from Unit", "从设备读取(&F)", F::ID_READ_FROM_UNIT, nullptr},
    {Entry::Item, "Send &Panel to Unit...", "发送面板到设备(&P)...", F::ID_SEND_PANEL, nullptr},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Item, "&Lock", "加锁(&L)", F::ID_LOCK, nullptr},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Item, "Device &Settings", "设备设置(&S)", F::ID_DEVICE_SETTINGS, nullptr},
    {Entry::Item, "S&ystem Config", "系统设置(&Y)", F::ID_SYSTEM_SETTINGS, nullptr},
    {Entry::Item, "&Effect Editor...", "效果编辑(&E)...", F::ID_EFFECT_EDITOR, nullptr},
    {Entry::Item, "&Traffic Log...", "通讯记录(&T)...", F::ID_TRAFFIC_LOG, nullptr},
    {Entry::Item, "Restore &Backup…", "恢复备份(&B)…", F::ID_RESTORE_BACKUP, nullptr},
    {Entry::Item, "&RS232", "串口设置(&R)", F::ID_RS232, nullptr},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Item, nullptr, nullptr, F::ID_VERIFY_READS, nullptr, melkaron::kTextVerifyReads},
    {Entry::Popup, "&Language", "&Language", 0, nullptr},
    {Entry::Item, "&Chinese", "&Chinese", F::ID_CHINESE, nullptr},
    {Entry::Item, "&English", "&English", F::ID_ENGLISH, nullptr},
    {Entry::Popup, "&Help", "帮助(&H)", 0, nullptr},
    {Entry::Item, "&Contents", "内容(&C)", F::ID_HELP_CONTENTS, "F1"},
    {Entry::Separator, nullptr, nullptr, 0, nullptr},
    {Entry::Item, "&About...", "关于(&A)...", F::ID_APP_ABOUT, nullptr},
};

// Commands of documents: only while the unit's front panel is unlocked.
bool isDocumentCommand(int id) {
    // The recent-file range is half-open: ID_FILE_MRU_FIRST is the first slot and
    // ID_FILE_MRU_FIRST + kRecentFiles - 1 the last.
    return id == F::ID_FILE_NEW || id == F::ID_FILE_OPEN || id == F::ID_FILE_SAVE ||
           id == F::ID_FILE_SAVE_AS ||
           (id >= F::ID_FILE_MRU_FIRST && id < F::ID_FILE_MRU_FIRST + F::kRecentFiles);
}

// Where an item's two texts are kept.
constexpr char kEnglishText[] = "menuEnglish";
// Dynamic property names; installMenu also uses the presence of kEnglishText to tell table actions
// from the edit history's own.
constexpr char kChineseText[] = "menuChinese";

// A nonzero text index wins over the literal strings. Both languages are stored once at build
// time, so installMenu needs no table lookup when the language changes.
void setTexts(QObject* item, const MenuEntry& e) {
    item->setProperty(kEnglishText,
                      e.text ? melkaron::uiTextIn(e.text, true) : QString::fromUtf8(e.english));
    item->setProperty(kChineseText,
                      e.text ? melkaron::uiTextIn(e.text, false) : QString::fromUtf8(e.chinese));
}

// An item that never got the property yields an empty string.
QString textFor(const QObject* item, bool english) {
    return item->property(english ? kEnglishText : kChineseText).toString();
}

}  // namespace

// The window has title, system menu, minimize and close buttons but no maximize button, matching
// the fixed size it gets once built.
CMainFrame::CMainFrame(CTovarDoc* doc, QWidget* parent, const QImage& startPicture)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_doc(doc) {
    // Without a picture the window is built at once, inside the constructor.
    if (startPicture.isNull()) {
        build();
        return;
    }
    auto* picture = new melkaron::StartPicture(startPicture, this);
    setCentralWidget(picture);
    // The fixed-size constraint makes the window take the picture's size while it is the only
    // content.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Queued: the picture reaches the screen before the building starts.
    connect(picture, &melkaron::StartPicture::painted, this, &CMainFrame::build,
            Qt::QueuedConnection);
}

// The guard makes a second call (from a later paint of the picture, or a direct call) do nothing
// once the view exists.
void CMainFrame::build() {
    if (m_view) return;
    auto* picture = qobject_cast<melkaron::StartPicture*>(centralWidget());
    // The window keeps the picture's size until all of it is in: a layout of
    // only some parts would shrink it, even take it off the screen, and it
    // would come back black.
    if (picture) layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // The menu belongs inside the fixed frame, also under a global menu bar.
    menuBar()->setNativeMenuBar(false);

    // Behind a start picture the first paint is the panel's whole look.
    m_view = new CTovarView(m_doc, this);
    // The view is told to draw its full graph in its first paint only when it replaces a picture.
    m_view->setGraphInFirstPaint(picture != nullptr);
    m_view->setFixedSize(kPanelWidth, kPanelHeight);
    // The input is taken before setCentralWidget, which deletes the previous central widget and
    // with it the picture.
    const std::vector<std::unique_ptr<QInputEvent>> early =
        picture ? picture->takeInput() : std::vector<std::unique_ptr<QInputEvent>>();
    setCentralWidget(m_view);
    // Drawn after the first paint, once for the application's windows and
    // this one: the start-up does not wait for it.
    connect(m_view, &CTovarView::firstPainted, this, [this] {
        const QIcon icon = melkaron::appIcon();
        QApplication::setWindowIcon(icon);
        setWindowIcon(icon);
        emit panelPainted();
    });
    // Must exist before buildMenu: historyAction hands out its actions.
    m_history = new melkaron::EditHistory(*m_doc, this);

    buildMenu();
    // Looked up only after buildMenu, because commandAction searches the menu's action list.
    m_save = commandAction(ID_FILE_SAVE);

    // A language change in the view re-reads every menu text; a device state change re-evaluates
    // which commands are enabled.
    connect(m_view, &CTovarView::languageChanged, this, &CMainFrame::installMenu);
    connect(m_view, &CTovarView::deviceStateChanged, this, &CMainFrame::updateCommandUI);

    // The strip sits below the panel, never over it.
    m_portLabel = new QLabel(this);
    m_linkLabel = new QLabel(this);
    m_lockLabel = new QLabel(this);
    m_demoLabel = new QLabel(this);
    m_docLabel = new QLabel(this);
    // The strip's order is port, link, lock, document, demo; statusText reads the labels in the
    // same order.
    for (QLabel* label : {m_portLabel, m_linkLabel, m_lockLabel, m_docLabel, m_demoLabel}) {
        label->setObjectName(QStringLiteral("status"));
        statusBar()->addWidget(label);
    }
    // Compare by ear from the strip: A/B in one click.
    m_compareButton = new QToolButton(this);
    m_compareButton->setObjectName(QStringLiteral("statusCompare"));
    m_compareButton->setDefaultAction(m_history->compareAction());
    m_compareButton->setAutoRaise(true);
    m_compareButton->setFocusPolicy(Qt::NoFocus);
    // Permanent, so it sits at the strip's right end and a temporary status message does not cover
    // it.
    statusBar()->addPermanentWidget(m_compareButton);
    // These specific names replace the shared "status" name set in the loop above.
    m_portLabel->setObjectName(QStringLiteral("statusPort"));
    m_linkLabel->setObjectName(QStringLiteral("statusLink"));
    m_lockLabel->setObjectName(QStringLiteral("statusLock"));
    m_demoLabel->setObjectName(QStringLiteral("statusDemo"));
    m_docLabel->setObjectName(QStringLiteral("statusNotOnUnit"));
    // No grip: the window keeps a fixed size.
    statusBar()->setSizeGripEnabled(false);

    // The listener captures this, which is why the destructor clears it; the queued call also
    // moves the reaction onto the event loop.
    m_doc->session().setHealthListener(
        [this](melkaron::LinkHealth before, melkaron::LinkHealth now) {
            // After the job's own messages: the one about the line comes last.
            QMetaObject::invokeMethod(
                this, [this, before, now] { onHealthChanged(int(before), int(now)); },
                Qt::QueuedConnection);
        });
    // Runs every 500 ms for the whole life of the window.
    m_portCheck = new QTimer(this);
    m_portCheck->setInterval(500);
    connect(m_portCheck, &QTimer::timeout, this, [this] {
        m_doc->session().checkPort();
        // The caption's unsaved-changes mark follows every edit.
        updateTitle();
    });
    m_portCheck->start();
    // Created stopped: onHealthChanged starts it for a lost port that is not a network port, and
    // watchForLostPort stops it.
    m_portWatch = new QTimer(this);
    m_portWatch->setInterval(1000);
    connect(m_portWatch, &QTimer::timeout, this, &CMainFrame::watchForLostPort);

    // Puts the texts of the current language on the menus and actions before anything is shown.
    installMenu();
    updateTitle();
    if (picture) {
        // All parts on and laid out at once: one paint replaces the picture.
        for (QWidget* part : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(m_view),
                              static_cast<QWidget*>(statusBar())}) {
            part->show();
        }
    }
    // After all parts are in, the fixed constraint sizes the window to the menu bar, panel and
    // strip together and keeps the user from resizing it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    // Gives keyboard focus to the first focusable child when the active window has none.
    if (focusWidget() == nullptr && isActiveWindow()) focusNextChild();
    emit built();
    // What was pressed or turned on the picture reaches the panel at the same
    // place, through the window as the system's input does.
    if (QWindow* window = windowHandle()) {
        // Events are replayed in the order the picture recorded them; without a native window they
        // are dropped.
        for (const auto& input : early) QCoreApplication::sendEvent(window, input.get());
    }
}

// Clears the listener whose lambda points at this window, so the session cannot call into a
// destroyed frame.
CMainFrame::~CMainFrame() { m_doc->session().setHealthListener(nullptr); }

// Walks kMenu once, in order; the table starts with a Popup, so popup is set before any separator
// or item needs it. The first popup (File) is remembered for the recent files, and every popup
// refreshes enablement just before it opens.
void CMainFrame::buildMenu() {
    QMenu* popup = nullptr;
    bool anchorNext = false;
    for (const MenuEntry& e : kMenu) {
        switch (e.kind) {
            case Entry::Popup:
                popup = new QMenu(this);
                setTexts(popup, e);
                connect(popup, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUI);
                if (!m_menu.file) m_menu.file = popup;
                m_menu.menus.append(popup);
                menuBar()->addMenu(popup);
                break;
            case Entry::Separator:
                popup->addSeparator();
                break;
            case Entry::Recent:
                anchorNext = true;
                break;
            case Entry::Item: {
                // The history action keeps its own text, so no language properties are set; the
                // data is still set so commandAction finds it.
                if (!e.english && !e.text) {
                    QAction* action = historyAction(e.command);
                    action->setData(e.command);
                    popup->addAction(action);
                    m_menu.actions.append(action);
                    break;
                }
                QAction* action = popup->addAction(QString());
                setTexts(action, e);
                action->setData(e.command);
                if (e.shortcut) {
                    // WindowShortcut context plus adding the action to the window lets the key
                    // fire with no menu open.
                    action->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut)));
                    action->setShortcutContext(Qt::WindowShortcut);
                    // The key works with the menu bar closed or open.
                    addAction(action);
                }
                // Only the two languages and read verification show a check mark.
                if (e.command == ID_CHINESE || e.command == ID_ENGLISH ||
                    e.command == ID_VERIFY_READS) {
                    action->setCheckable(true);
                }
                const int command = e.command;
                // The command id is copied into the lambda; each table action reaches onCommand
                // with its own id.
                connect(action, &QAction::triggered, this, [this, command] { onCommand(command); });
                m_menu.actions.append(action);
                // Here the Exit entry, which follows Recent in the table, becomes the anchor.
                if (anchorNext) {
                    m_menu.recentAnchor = action;
                    anchorNext = false;
                }
                break;
            }
        }
    }
}

// Only called for table items without texts: undo, redo, remember, and anything else, which here
// is compare.
QAction* CMainFrame::historyAction(int id) const {
    switch (id) {
        case ID_EDIT_UNDO:
            return m_history->undoAction();
        case ID_EDIT_REDO:
            return m_history->redoAction();
        case ID_REMEMBER_COMPARE:
            return m_history->rememberAction();
        default:
            return m_history->compareAction();
    }
}

// Rebuilds the recent files from Settings: old actions are removed from the list and menu and
// deleted later, new ones are inserted before the anchor in list order, at most kRecentFiles of
// them. Ampersands are doubled so they show instead of marking a key: a path "A&B.dm" as the first
// entry reads "&1 A&&B.dm", with 1 as its key.
void CMainFrame::fillRecentFiles() {
    MenuSet& set = m_menu;
    for (QAction* a : set.recent) {
        set.actions.removeAll(a);
        set.file->removeAction(a);
        a->deleteLater();
    }
    set.recent.clear();
    const QStringList files = melkaron::Settings::recentFiles();
    for (int i = 0; i < files.size() && i < kRecentFiles; ++i) {
        const QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(
            QDir::toNativeSeparators(files[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        auto* action = new QAction(text, set.file);
        action->setData(ID_FILE_MRU_FIRST + i);
        const int command = ID_FILE_MRU_FIRST + i;
        connect(action, &QAction::triggered, this, [this, command] { onCommand(command); });
        set.file->insertAction(set.recentAnchor, action);
        set.recent.append(action);
        set.actions.append(action);
    }
    // The separator goes between the files and the anchor. It is kept in recent, so it is removed
    // next time, but not in actions, so no command lookup meets it.
    if (!set.recent.isEmpty()) {
        QAction* separator = new QAction(set.file);
        separator->setSeparator(true);
        set.file->insertAction(set.recentAnchor, separator);
        set.recent.append(separator);
    }
}

// Sets every title and table text for the current language, lets the history rename its own
// actions, marks the language in use and records which of the two menu resources that corresponds
// to.
void CMainFrame::installMenu() {
    const bool english = melkaron::isEnglish();
    for (QMenu* menu : m_menu.menus) menu->setTitle(textFor(menu, english));
    for (QAction* action : m_menu.actions) {
        if (action->property(kEnglishText).isValid()) action->setText(textFor(action, english));
    }
    m_history->update();
    // The mark is on the language in use, whatever a click on it did.
    commandAction(ID_CHINESE)->setChecked(!english);
    commandAction(ID_ENGLISH)->setChecked(english);
    m_installed = english ? IDR_MENU_ENGLISH : IDR_MENU_CHINESE;
    // The traffic log stays open across a switch: it follows.
    if (CDlgTraffic* log = CDlgTraffic::instance()) log->applyLanguage();
    updateCommandUI();
}

// Linear search over the action list; the first action whose data equals id wins, and nullptr is
// returned when none has it.
QAction* CMainFrame::commandAction(int id) const {
    for (QAction* action : m_menu.actions) {
        if (action->data().toInt() == id) return action;
    }
    return nullptr;
}

// Runs before every menu opens, on each device state change and after every command, so enablement
// always follows the record.
void CMainFrame::updateCommandUI() {
    updateStatus();
    updateTitle();
    const CQVDATA& data = m_doc->data();
    const bool unlocked = data.panel_unlocked != 0;
    // recent holds one entry per file plus one separator when it has files, so with three files
    // shown it holds four; a fourth saved file makes the right side 4 + 1 = 5 and triggers a
    // rebuild. With no files both sides are 0.
    if (m_menu.recent.size() !=
        melkaron::Settings::recentFiles().size() + (m_menu.recent.isEmpty() ? 0 : 1)) {
        fillRecentFiles();
    }
    const bool english = melkaron::isEnglish();
    for (QAction* action : m_menu.actions) {
        const int id = action->data().toInt();
        if (id == ID_CONNECT) action->setEnabled(data.connected == 0);
        if (id == ID_DISCONNECT || id == ID_READ_FROM_UNIT || id == ID_SEND_PANEL) {
            action->setEnabled(data.connected != 0);
        }
        // An effect file changes the effect: not while MICEFFECT holds it.
        if (id == ID_LOAD_EFFECT)
            action->setEnabled(!melkaron::isLocked(data, melkaron::kLockMicEffect));
        // The effect editor and every document command, recent files included, need the front
        // panel unlocked.
        if (id == ID_EFFECT_EDITOR || isDocumentCommand(id)) action->setEnabled(unlocked);
        if (id == ID_VERIFY_READS) action->setChecked(m_doc->session().verifiesReads());
        if (id == ID_LOCK) {
            // One action serves both directions; onCommand picks lock or unlock from the same
            // panel_unlocked flag.
            action->setText(unlocked ? QString::fromUtf8(english ? "&Lock" : "加锁(&L)")
                                     : QString::fromUtf8(english ? "&Unlock" : "解锁(&L)"));
        }
    }
}

// Empty labels are left out, so with only port and link texts set the result is "port | link".
QString CMainFrame::statusText() const {
    QStringList parts;
    for (const QLabel* label : {m_portLabel, m_linkLabel, m_lockLabel, m_docLabel, m_demoLabel}) {
        if (!label->text().isEmpty()) parts << label->text();
    }
    return parts.join(QStringLiteral(" | "));
}

// Refills every strip label from the port, the session's link health, the record's lock flag and
// the document, then lets the view update its hint.
void CMainFrame::updateStatus() {
    using melkaron::uiText;
    // The port counts as open only when the terminal info exists and its handle is zero or more.
    const bool open = npTTYInfo && npTTYInfo->port_handle >= 0;
    QString port = melkaron::qtText(melkaron::portDescription(rs232_port));
    if (!open) port += QStringLiteral(" – ") + uiText(melkaron::kTextPortClosed);
    m_portLabel->setText(port);
    // The demo unit's terminal changes from start to start; the strip's
    // layout does not, so the kept window leaves out only this text.
    m_portLabel->setMinimumWidth(m_demo ? m_portLabel->fontMetrics().horizontalAdvance(
                                              QStringLiteral("COM99 (/dev/pts/9999)"))
                                        : 0);

    QString link;
    switch (m_doc->session().health()) {
        case melkaron::LinkHealth::NotConnected:
            link = uiText(melkaron::kTextNotConnected);
            // Once a lost port is back but not yet connected, the link text names the device that
            // came back.
            if (m_portBack)
                link += QStringLiteral(" – ") + uiText(melkaron::kTextPortBack).arg(m_lostDevice);
            break;
        case melkaron::LinkHealth::Connected: {
            // While connected, parts of the unit not yet read are named in the link text; with
            // none left it says plainly connected.
            const QString unknown = melkaron::qtText(melkaron::unknownParts(m_doc->session()));
            link = unknown.isEmpty() ? uiText(melkaron::kTextConnected)
                                     : uiText(melkaron::kTextConnectedNotRead).arg(unknown);
        } break;
        case melkaron::LinkHealth::NotAnswering:
            link = uiText(melkaron::kTextNotAnswering);
            break;
        case melkaron::LinkHealth::PortLost:
            link = uiText(melkaron::kTextPortLost) + QStringLiteral(" – ") +
                   uiText(melkaron::kTextWaitingForPort);
            break;
    }
    m_linkLabel->setText(link);
    m_lockLabel->setText(uiText(m_doc->data().panel_unlocked ? melkaron::kTextPanelUnlocked
                                                             : melkaron::kTextPanelLocked));
    // Settings never read are said by the link's own text.
    const bool notRead = m_doc->data().connected && !m_doc->session().stateKnown();
    const bool notOnUnit = m_doc->notOnUnit() && !notRead;
    m_docLabel->setText(notOnUnit ? uiText(melkaron::kTextNotOnUnit) : QString());
    m_docLabel->setVisible(notOnUnit);
    m_demoLabel->setText(m_demo ? uiText(melkaron::kTextDemoUnit) : QString());
    m_demoLabel->setVisible(m_demo);
    m_view->updateHint();
}

// The health values arrive as ints through the queued call and are turned back into LinkHealth
// here.
void CMainFrame::onHealthChanged(int before, int now) {
    using melkaron::LinkHealth;
    using melkaron::uiText;
    const auto from = static_cast<LinkHealth>(before);
    const auto to = static_cast<LinkHealth>(now);
    // Any state except NotConnected ends the "port back" note.
    if (to != LinkHealth::NotConnected) m_portBack = false;
    // A box appears only on the step from Connected to NotAnswering, not on NotAnswering repeated
    // or reached from another state.
    if (to == LinkHealth::NotAnswering && from == LinkHealth::Connected) {
        // Once; further failures add no boxes, the next answer clears it.
        melkaron::showBox(this, uiText(1150), uiText(melkaron::kTextUnitStoppedAnswering),
                          melkaron::MessageIcon::Warning);
    }
    if (to == LinkHealth::PortLost) {
        // The lost device's name is kept for the watch and for the messages, and the OS error
        // feeds the reason text.
        m_lostDevice = QFile::decodeName(GetPortDevice(rs232_port));
        int osError = 0;
        GetPortLost(&osError);
        const QString why =
            melkaron::qtText(melkaron::portLostReason(melkaron::coreText(m_lostDevice), osError));
        // A network port is not watched: Melkaron cannot tell when it is back.
        const bool network = melkaron::isNetworkPort(melkaron::coreText(m_lostDevice));
        if (!network) m_portWatch->start();
        melkaron::showBox(
            this, uiText(1150),
            uiText(network ? melkaron::kTextNetworkPortWentAway : melkaron::kTextPortWentAway)
                .arg(m_lostDevice, why),
            melkaron::MessageIcon::Error);
    }
    updateStatus();
    updateCommandUI();
}

// Stops itself as soon as the link is no longer PortLost; otherwise it waits for the device file
// to exist again before trying to reopen the port.
void CMainFrame::watchForLostPort() {
    if (m_doc->session().health() != melkaron::LinkHealth::PortLost) {
        m_portWatch->stop();
        return;
    }
    if (!QFileInfo::exists(m_lostDevice)) return;
    // The device is back: open it again, so Connect works; connecting stays
    // the user's choice.
    if (melkaron::openPort().ok) {
        m_portWatch->stop();
        // Makes the NotConnected link text say the port is back, until another health state clears
        // it.
        m_portBack = true;
        m_doc->session().portReopened();
        updateStatus();
        updateCommandUI();
    }
}

// Caption is product name, a dash and the document title, with " *" when modified and the demo
// caption last. It is set only when it differs, because the 500 ms timer calls this continually.
void CMainFrame::updateTitle() {
    QString title = QStringLiteral("%1 - %2").arg(QString::fromLatin1(melkaron::kProductName),
                                                  melkaron::qtText(m_doc->title()));
    if (m_doc->isModified()) title += QStringLiteral(" *");
    if (m_demo) title += QLatin1Char(' ') + melkaron::uiText(melkaron::kTextDemoCaption);
    if (title != windowTitle()) setWindowTitle(title);
}

// Grabs the whole window as an image; for the demo unit, the status bar's background alone is
// painted over the port label's rectangle, blanking the one text that differs between starts.
QImage CMainFrame::startLook() {
    QImage look = grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!m_demo || !m_portLabel) return look;
    QPainter painter(&look);
    const QRect port = m_portLabel->geometry();
    statusBar()->render(&painter, m_portLabel->mapTo(this, QPoint(0, 0)), QRegion(port),
                        QWidget::DrawWindowBackground);
    return look;
}

// May be called before build; the labels exist only afterwards, so the strip is updated only once
// built, while the caption needs only the document.
void CMainFrame::setDemoUnit(bool demo) {
    m_demo = demo;
    updateTitle();
    if (isBuilt()) updateStatus();
}

// The view's first update runs before the menu texts, checks and enablement are set.
void CMainFrame::initialUpdate() {
    m_view->initialUpdate();
    installMenu();
}

// On failure a warning shows the document's error text, and the recent list and caption are left
// as they were. On success the path joins the recent files, and updateCommandUI rebuilds that menu
// if the count changed.
bool CMainFrame::writeDocument(const QString& path) {
    std::string error;
    if (!m_doc->save(melkaron::corePath(path), &error)) {
        melkaron::showBox(this, QString::fromLatin1(melkaron::kProductName),
                          melkaron::qtText(error), melkaron::MessageIcon::Warning);
        return false;
    }
    melkaron::Settings::addRecentFile(path);
    updateTitle();
    updateCommandUI();
    return true;
}

bool CMainFrame::saveDocument() {
    // Also checked here: the shortcut may fire before the next state change
    // updates the action.
    if (m_doc->data().panel_unlocked == 0) return false;
    // A document without a path goes through the save dialog instead.
    if (m_doc->path().empty()) return saveDocumentAs();
    return writeDocument(melkaron::qtPath(m_doc->path()));
}

// Refused while the panel is locked, like saveDocument. A cancelled dialog returns false without
// writing.
bool CMainFrame::saveDocumentAs() {
    if (m_doc->data().panel_unlocked == 0) return false;
    melkaron::FileRequest request;
    request.save = true;
    request.title = melkaron::uiText(melkaron::kTextSaveAsTitle);
    request.filter = QStringLiteral("Melkaron Files(*.dm)");
    request.suffix = QStringLiteral("dm");
    // A first save offers a name that says what the file holds.
    const QDate today = QDate::currentDate();
    const melkaron::CivilDate date{today.year(), today.month(), today.day()};
    // With no path yet, the suggestion is a name built from the record and today's date in the
    // current directory; otherwise the document's own path is offered.
    request.suggested =
        m_doc->path().empty()
            ? QDir::current().filePath(
                  melkaron::qtText(melkaron::suggestedDocumentName(m_doc->data(), date)) +
                  QStringLiteral(".dm"))
            : melkaron::qtPath(m_doc->path());
    const QString path = melkaron::chooseFile(this, request);
    if (path.isEmpty()) return false;
    return writeDocument(path);
}

// A failed open warns and returns false, keeping the document as it was. A successful one reloads
// the view, counts the document as unmodified, and while connected asks whether to send it to the
// unit.
bool CMainFrame::openDocument(const QString& path) {
    std::string error;
    if (!m_doc->open(melkaron::corePath(path), &error)) {
        melkaron::showBox(this, QString::fromLatin1(melkaron::kProductName),
                          melkaron::qtText(error), melkaron::MessageIcon::Warning);
        return false;
    }
    melkaron::Settings::addRecentFile(path);
    m_view->reinitialise();
    m_doc->markClean();
    updateTitle();
    updateCommandUI();
    if (m_doc->data().connected) offerDocumentToUnit();
    return true;
}

void CMainFrame::offerDocumentToUnit() {
    using melkaron::uiText;
    const QMessageBox::StandardButton answer =
        melkaron::askChoice(this, uiText(1109), uiText(melkaron::kTextOpenWhileConnected),
                            {{QMessageBox::Yes, uiText(melkaron::kTextSendDocument)},
                             {QMessageBox::No, uiText(melkaron::kTextKeepUnit)}});
    // Kept: the panel shows the document, marked as not on the unit.
    if (answer == QMessageBox::Yes) onSendPanel();
    updateStatus();
}

// Returns true when there is nothing to lose or the panel is locked. Otherwise Save counts only if
// the save succeeds, so a cancelled save-as dialog returns false, as do Cancel and closing the
// box.
bool CMainFrame::maybeSaveChanges() {
    if (!m_doc->isModified() || m_doc->data().panel_unlocked == 0) return true;
    const QMessageBox::StandardButton answer = melkaron::showBox(
        this, QString::fromLatin1(melkaron::kProductName),
        melkaron::uiText(melkaron::kTextSaveChanges).arg(melkaron::qtText(m_doc->title())),
        melkaron::MessageIcon::Question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard) return true;
    return answer == QMessageBox::Save && saveDocument();
}

void CMainFrame::onOpenDocument() {
    if (!maybeSaveChanges()) return;
    melkaron::FileRequest request;
    request.title = melkaron::uiText(melkaron::kTextOpenTitle);
    request.filter = QStringLiteral("Melkaron Files(*.dm)");
    request.suffix = QStringLiteral("dm");
    const QString path = melkaron::chooseFile(this, request);
    if (!path.isEmpty()) openDocument(path);
}

// Leaves the unit untouched; the fresh document gets the maker's name as its title and counts as
// unmodified.
void CMainFrame::onNewDocument() {
    if (!maybeSaveChanges()) return;
    // The unit is not told anything: the panel shows the defaults for
    // offline editing, as after a start.
    m_doc->newDocument();
    m_doc->setTitle(melkaron::kMakerName);
    m_doc->markClean();
    m_doc->notifyRecordChanged();
    updateTitle();
}

// A refused or failed save keeps the window open by ignoring the close.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!maybeSaveChanges()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Takes the items and a password, asks for the password again, and runs the lock only when both
// match; the result arrives later in the callback.
void CMainFrame::onLock() {
    using melkaron::uiText;
    CQVDATA& data = m_doc->data();
    // The items chosen reach the record only with a lock that succeeded: a
    // cancelled confirmation leaves lock_mask_unit as it was.
    uint8_t chosen[2] = {data.lock_mask_unit[0], data.lock_mask_unit[1]};
    CDlgLock choose(CDlgLock::Lock, chosen, this);
    // The first dialog may end in another mode than Lock; then nothing is locked.
    if (choose.exec() != QDialog::Accepted || choose.mode() != CDlgLock::Lock) return;
    CDlgLock confirm(CDlgLock::Confirm, chosen, this);
    if (confirm.exec() != QDialog::Accepted) return;
    const QByteArray password = choose.password();
    if (password != confirm.password()) {
        melkaron::showBox(this, uiText(1150), uiText(1300), melkaron::MessageIcon::Error);
        return;
    }
    m_doc->flows().lock(melkaron::coreBytes(password), chosen, [this](int status) {
        if (status != LINK_OK) {
            melkaron::showStatus(this, status);
            return;
        }
        m_view->reinitialise();
        melkaron::showPlainText(this, 1302);
    });
}

// The dialog shows the unit's current lock mask; the outcome arrives later in the callback, and
// only an actual or found unlock reloads the view.
void CMainFrame::onUnlock() {
    CDlgLock dlg(CDlgLock::Unlock, m_doc->data().lock_mask_unit, this);
    if (dlg.exec() != QDialog::Accepted) return;
    if (dlg.mode() != CDlgLock::Unlock) return;
    using melkaron::UnlockEnd;
    m_doc->flows().unlock(
        melkaron::coreBytes(dlg.password()), [this](const melkaron::UnlockOutcome& outcome) {
            switch (outcome.end) {
                case UnlockEnd::Unknown:
                    melkaron::showErrorText(this, melkaron::kTextUnlockMaybe);
                    return;
                case UnlockEnd::WrongPassword:
                    // The unit takes the frame but never confirms a wrong
                    // password; its state then shows the panel still locked.
                    melkaron::showErrorText(this, melkaron::kTextWrongUnlockPassword);
                    return;
                case UnlockEnd::Refused:
                    melkaron::showErrorText(this, 1550);
                    return;
                case UnlockEnd::Unlocked:
                case UnlockEnd::FoundUnlocked:
                    break;
            }
            m_view->reinitialise();
            melkaron::showPlainText(this, outcome.end == UnlockEnd::Unlocked
                                              ? 1301
                                              : melkaron::kTextUnlockFoundUnlocked);
        });
}

// The record is announced as changed whatever the dialog's result.
void CMainFrame::onDeviceSettings() {
    CDlgConfig dlg(*m_doc, this);
    // Undo and redo reach the values while the dialog is open.
    m_history->addKeysTo(&dlg);
    dlg.exec();
    m_doc->notifyRecordChanged();
}

// Checked again here: the command can arrive from a shortcut before the action's state is updated.
void CMainFrame::onEffectEditor() {
    if (m_doc->data().panel_unlocked == 0) return;
    CDlgEffect dlg(*m_doc, this);
    m_history->addKeysTo(&dlg);
    dlg.exec();
    // Unlike the device settings, the record is announced only when the editor reports a change.
    if (dlg.changed()) m_doc->notifyRecordChanged();
}

// Needs a connection. With the unit's state unknown the user must confirm, and the dialog opens
// only if reading the unit succeeds.
void CMainFrame::onSendPanel() {
    if (!m_doc->data().connected) return;
    if (!m_doc->session().stateKnown() &&
        melkaron::showBox(this, melkaron::uiText(1109),
                          melkaron::uiText(melkaron::kTextSendUnknownQuestion),
                          melkaron::MessageIcon::Question,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    CDlgSendPanel dlg(*m_doc, this);
    if (!dlg.readUnit()) return;
    dlg.exec();
}

void CMainFrame::onSystemSettings() {
    CDlgSystem dlg(*m_doc, this);
    dlg.exec();
    if (dlg.changed()) m_doc->notifyRecordChanged();
}

void CMainFrame::onRestoreBackup() {
    // The backup kind decides whether the view restores it as presets.
    CDlgRestoreBackup dlg(melkaron::listBackups(melkaron::backupFolder()), this);
    if (dlg.exec() != QDialog::Accepted) return;
    const melkaron::BackupEntry chosen = dlg.chosen();
    m_view->restoreBackup(melkaron::qtPath(chosen.path),
                          chosen.kind == melkaron::BackupEntry::Kind::Presets);
}

// Every menu command passes through here. A deferred command returns without updating the UI; its
// rerun does that once it runs.
void CMainFrame::onCommand(int id) {
    // Chosen while the unit is waited on: the command asks and runs device
    // jobs of its own, so it starts once the wait is over.
    if (melkaron::waitActive()) {
        melkaron::runAfterWait(this, [this, id] { onCommand(id); });
        return;
    }
    switch (id) {
        case ID_APP_EXIT:
            close();
            break;
        case ID_APP_ABOUT: {
            CAboutDlg dlg(this);
            dlg.exec();
        } break;
        case ID_CONNECT:
            m_view->onConnect();
            break;
        case ID_DISCONNECT:
            m_view->onDisconnect();
            break;
        case ID_RS232:
            onRs232();
            break;
        // After the view switches language, the menu texts and language checks are set again.
        case ID_CHINESE:
            m_view->onChinese();
            installMenu();
            break;
        case ID_ENGLISH:
            m_view->onEnglish();
            installMenu();
            break;
        case ID_HELP_CONTENTS:
            onHelpContents();
            break;
        case ID_LOCK:
            if (m_doc->data().panel_unlocked) {
                onLock();
            } else {
                onUnlock();
            }
            break;
        // Always unlocks, whatever the panel state, unlike ID_LOCK.
        case ID_UNLOCK:
            onUnlock();
            break;
        case ID_DEVICE_SETTINGS:
            onDeviceSettings();
            break;
        case ID_SYSTEM_SETTINGS:
            onSystemSettings();
            break;
        case ID_EFFECT_EDITOR:
            onEffectEditor();
            break;
        case ID_SAVE_EFFECT:
            melkaron::saveEffectFile(*m_doc, this);
            break;
        case ID_LOAD_EFFECT:
            m_view->loadEffectFile();
            break;
        case ID_SEND_PANEL:
            onSendPanel();
            break;
        case ID_READ_FROM_UNIT:
            m_view->onReadFromUnit();
            break;
        case ID_TRAFFIC_LOG:
            CDlgTraffic::show(this);
            break;
        case ID_RESTORE_BACKUP:
            onRestoreBackup();
            break;
        // The setting and the session get the same new value, the opposite of what the session
        // does now.
        case ID_VERIFY_READS: {
            // Never inside a read: a command waits for the unit to be done.
            const bool on = !m_doc->session().verifiesReads();
            melkaron::Settings::setVerifiesReads(on);
            m_doc->session().setVerifiesReads(on);
        } break;
        // Document commands are checked for the panel lock again here, because a shortcut can fire
        // before the action is disabled.
        default:
            if (!isDocumentCommand(id)) break;
            if (m_doc->data().panel_unlocked == 0) break;
            if (id == ID_FILE_NEW) {
                onNewDocument();
            } else if (id == ID_FILE_OPEN) {
                onOpenDocument();
            } else if (id == ID_FILE_SAVE) {
                saveDocument();
            } else if (id == ID_FILE_SAVE_AS) {
                saveDocumentAs();
            } else {
                const QStringList files = melkaron::Settings::recentFiles();
                // n is the slot's index in the recent list; a list shorter than the menu it was
                // built for makes a stale slot do nothing.
                const int n = id - ID_FILE_MRU_FIRST;
                if (n < files.size() && maybeSaveChanges()) openDocument(files[n]);
            }
            break;
    }
    updateCommandUI();
}

// Offers every configured port device and those present on the system. A rejected dialog or a
// selected port of 0 changes nothing.
void CMainFrame::onRs232() {
    QStringList devices;
    for (int n = 1; n <= CDlgRS232::kPorts; ++n) devices.append(melkaron::Settings::portDevice(n));
    CDlgRS232 dlg(melkaron::Settings::rs232Port(), devices,
                  melkaron::qtTexts(melkaron::serialDevicesPresent()), this);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedPort() == 0) return;
    const melkaron::PortOpenResult result =
        melkaron::applyRs232Choice(dlg.selectedPort(), dlg.changedDevices());
    // Another port (or the same one opened again) has had no handshake.
    m_portBack = false;
    m_doc->session().portReopened();
    if (!result.ok) melkaron::showPortFailure(this, result);
    updateStatus();
}

void CMainFrame::onHelpContents() {
    // The manual comes with the program, in both languages.
    melkaron::HelpWindow::show(this);
}
