#include "melkaron/app/mainframe.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <iterator>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/settings.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgrs232.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/messages.h"
#include "senlink/senlink.h"

namespace {

enum class Entry { Popup, Item, Separator };

struct MenuEntry {
    Entry kind;
    const char* text;  // UTF-8
    int command;
    bool checked;
};

// The two menu resources. Items whose dialogs do not exist yet (Lock, Device
// Settings, System Settings) are left out together with their separator.
constexpr MenuEntry kMenuEnglish[] = {
    {Entry::Popup, "&File", 0, false},
    {Entry::Item, "E&xit", CMainFrame::ID_APP_EXIT, false},
    {Entry::Popup, "&Device", 0, false},
    {Entry::Item, "Connect(&O)", CMainFrame::ID_CONNECT, false},
    {Entry::Item, "&Disconnect", CMainFrame::ID_DISCONNECT, false},
    {Entry::Separator, nullptr, 0, false},
    {Entry::Item, "&RS232", CMainFrame::ID_RS232, false},
    {Entry::Popup, "&Language", 0, false},
    {Entry::Item, "&Chinese", CMainFrame::ID_CHINESE, false},
    {Entry::Item, "&English", CMainFrame::ID_ENGLISH, true},
    {Entry::Popup, "&Help", 0, false},
    {Entry::Item, "&About...", CMainFrame::ID_APP_ABOUT, false},
};

constexpr MenuEntry kMenuChinese[] = {
    {Entry::Popup, "文件(&F)", 0, false},
    {Entry::Item, "退出(&x)", CMainFrame::ID_APP_EXIT, false},
    {Entry::Popup, "设备(&D)", 0, false},
    {Entry::Item, "连接(&O)", CMainFrame::ID_CONNECT, false},
    {Entry::Item, "断开(&D)", CMainFrame::ID_DISCONNECT, false},
    {Entry::Separator, nullptr, 0, false},
    {Entry::Item, "串口设置(&R)", CMainFrame::ID_RS232, false},
    {Entry::Popup, "&Language", 0, false},
    {Entry::Item, "&Chinese", CMainFrame::ID_CHINESE, true},
    {Entry::Item, "&English", CMainFrame::ID_ENGLISH, false},
    {Entry::Popup, "帮助(&H)", 0, false},
    {Entry::Item, "内容(&C)", CMainFrame::ID_HELP_CONTENTS, false},
    {Entry::Separator, nullptr, 0, false},
    {Entry::Item, "关于(&A)...", CMainFrame::ID_APP_ABOUT, false},
};

constexpr char kCheckedProperty[] = "menuChecked";

}  // namespace

CMainFrame::CMainFrame(CTovarDoc* doc, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_doc(doc) {
    setWindowIcon(melkaron::appIcon());
    // The menu belongs inside the fixed frame, also under a global menu bar.
    menuBar()->setNativeMenuBar(false);

    m_view = new CTovarView(doc, this);
    m_view->setFixedSize(kPanelWidth, kPanelHeight);
    setCentralWidget(m_view);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildMenuSet(m_english, IDR_MENU_ENGLISH);
    buildMenuSet(m_chinese, IDR_MENU_CHINESE);

    m_save = new QAction(this);
    m_save->setData(int(ID_FILE_SAVE));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_save->setShortcutContext(Qt::WindowShortcut);
    addAction(m_save);
    connect(m_save, &QAction::triggered, this, [this] { onCommand(ID_FILE_SAVE); });

    connect(m_view, &CTovarView::languageChanged, this, &CMainFrame::installMenu);
    connect(m_view, &CTovarView::deviceStateChanged, this, &CMainFrame::updateCommandUI);

    // The strip sits below the panel, never over it.
    m_portLabel = new QLabel(this);
    m_linkLabel = new QLabel(this);
    m_lockLabel = new QLabel(this);
    m_demoLabel = new QLabel(this);
    for (QLabel* label : {m_portLabel, m_linkLabel, m_lockLabel, m_demoLabel}) {
        label->setObjectName(QStringLiteral("status"));
        statusBar()->addWidget(label);
    }
    m_portLabel->setObjectName(QStringLiteral("statusPort"));
    m_linkLabel->setObjectName(QStringLiteral("statusLink"));
    m_lockLabel->setObjectName(QStringLiteral("statusLock"));
    m_demoLabel->setObjectName(QStringLiteral("statusDemo"));
    statusBar()->setSizeGripEnabled(false);

    doc->session().setHealthListener([this](melkaron::LinkHealth before, melkaron::LinkHealth now) {
        // After the job's own messages: the one about the line comes last.
        QMetaObject::invokeMethod(
            this, [this, before, now] { onHealthChanged(int(before), int(now)); },
            Qt::QueuedConnection);
    });
    m_portCheck = new QTimer(this);
    m_portCheck->setInterval(500);
    connect(m_portCheck, &QTimer::timeout, this, [this] { m_doc->session().checkPort(); });
    m_portCheck->start();
    m_portWatch = new QTimer(this);
    m_portWatch->setInterval(1000);
    connect(m_portWatch, &QTimer::timeout, this, &CMainFrame::watchForLostPort);

    installMenu();
    updateTitle();
}

CMainFrame::~CMainFrame() { m_doc->session().setHealthListener(nullptr); }

void CMainFrame::buildMenuSet(MenuSet& set, int menuId) {
    set.id = menuId;
    const MenuEntry* begin =
        menuId == IDR_MENU_ENGLISH ? std::begin(kMenuEnglish) : std::begin(kMenuChinese);
    const MenuEntry* end =
        menuId == IDR_MENU_ENGLISH ? std::end(kMenuEnglish) : std::end(kMenuChinese);
    QMenu* popup = nullptr;
    for (const MenuEntry* e = begin; e != end; ++e) {
        switch (e->kind) {
            case Entry::Popup:
                popup = new QMenu(QString::fromUtf8(e->text), this);
                connect(popup, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUI);
                set.menus.append(popup);
                break;
            case Entry::Separator:
                popup->addSeparator();
                break;
            case Entry::Item: {
                QAction* action = popup->addAction(QString::fromUtf8(e->text));
                action->setData(e->command);
                if (e->command == ID_CHINESE || e->command == ID_ENGLISH) {
                    action->setCheckable(true);
                    action->setProperty(kCheckedProperty, e->checked);
                }
                const int command = e->command;
                connect(action, &QAction::triggered, this, [this, command] { onCommand(command); });
                set.actions.append(action);
                break;
            }
        }
    }
}

const CMainFrame::MenuSet& CMainFrame::currentSet() const {
    return m_installed == IDR_MENU_ENGLISH ? m_english : m_chinese;
}

void CMainFrame::installMenu() {
    const MenuSet& set = ver_lang == APPLANG_ENGLISH ? m_english : m_chinese;
    // Both menus stay alive: the command that asks for the swap may still be
    // running from an item of the old one.
    menuBar()->clear();
    for (QMenu* menu : set.menus) menuBar()->addMenu(menu);
    // The check mark is the resource's, whatever a click on it did.
    for (QAction* action : set.actions) {
        if (action->isCheckable()) action->setChecked(action->property(kCheckedProperty).toBool());
    }
    m_installed = set.id;
    updateCommandUI();
}

QAction* CMainFrame::commandAction(int id) const {
    if (id == ID_FILE_SAVE) return m_save;
    for (QAction* action : currentSet().actions) {
        if (action->data().toInt() == id) return action;
    }
    return nullptr;
}

void CMainFrame::updateCommandUI() {
    updateStatus();
    const CQVDATA& data = m_doc->data();
    for (const MenuSet* set : {&m_english, &m_chinese}) {
        for (QAction* action : set->actions) {
            const int id = action->data().toInt();
            if (id == ID_CONNECT) action->setEnabled(data.connected == 0);
            if (id == ID_DISCONNECT) action->setEnabled(data.connected != 0);
        }
    }
    m_save->setEnabled(data.panel_unlocked != 0);
}

QString CMainFrame::statusText() const {
    QStringList parts;
    for (const QLabel* label : {m_portLabel, m_linkLabel, m_lockLabel, m_demoLabel}) {
        if (!label->text().isEmpty()) parts << label->text();
    }
    return parts.join(QStringLiteral(" | "));
}

void CMainFrame::updateStatus() {
    using melkaron::loadText;
    const bool open = npTTYInfo && npTTYInfo->port_handle >= 0;
    QString port = melkaron::portDescription(rs232_port);
    if (!open) port += QStringLiteral(" – ") + loadText(melkaron::kTextPortClosed);
    m_portLabel->setText(port);

    QString link;
    switch (m_doc->session().health()) {
        case melkaron::LinkHealth::NotConnected:
            link = loadText(melkaron::kTextNotConnected);
            if (m_portBack)
                link += QStringLiteral(" – ") + loadText(melkaron::kTextPortBack).arg(m_lostDevice);
            break;
        case melkaron::LinkHealth::Connected:
            link = loadText(melkaron::kTextConnected);
            break;
        case melkaron::LinkHealth::NotAnswering:
            link = loadText(melkaron::kTextNotAnswering);
            break;
        case melkaron::LinkHealth::PortLost:
            link = loadText(melkaron::kTextPortLost) + QStringLiteral(" – ") +
                   loadText(melkaron::kTextWaitingForPort);
            break;
    }
    m_linkLabel->setText(link);
    m_lockLabel->setText(loadText(m_doc->data().panel_unlocked ? melkaron::kTextPanelUnlocked
                                                               : melkaron::kTextPanelLocked));
    m_demoLabel->setText(m_demo ? loadText(melkaron::kTextDemoUnit) : QString());
    m_demoLabel->setVisible(m_demo);
}

void CMainFrame::onHealthChanged(int before, int now) {
    using melkaron::LinkHealth;
    using melkaron::loadText;
    const auto from = static_cast<LinkHealth>(before);
    const auto to = static_cast<LinkHealth>(now);
    if (to != LinkHealth::NotConnected) m_portBack = false;
    if (to == LinkHealth::NotAnswering && from == LinkHealth::Connected) {
        // Once; further failures add no boxes, the next answer clears it.
        melkaron::showBox(this, loadText(1150), loadText(melkaron::kTextUnitStoppedAnswering),
                          melkaron::MessageIcon::Warning);
    }
    if (to == LinkHealth::PortLost) {
        m_lostDevice = QFile::decodeName(GetPortDevice(rs232_port));
        int osError = 0;
        GetPortLost(&osError);
        const QString why =
            osError ? QString::fromLocal8Bit(std::strerror(osError)) : QStringLiteral("hang-up");
        m_portWatch->start();
        melkaron::showBox(this, loadText(1150),
                          loadText(melkaron::kTextPortWentAway).arg(m_lostDevice, why),
                          melkaron::MessageIcon::Error);
    }
    updateStatus();
    updateCommandUI();
}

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
        m_portBack = true;
        m_doc->session().portReopened();
        updateStatus();
        updateCommandUI();
    }
}

void CMainFrame::updateTitle() {
    QString title =
        QStringLiteral("%1 - %2").arg(QString::fromLatin1(melkaron::kProductName), m_doc->title());
    if (m_demo) title += QString::fromLatin1(kDemoCaptionSuffix);
    setWindowTitle(title);
}

void CMainFrame::setDemoUnit(bool demo) {
    m_demo = demo;
    updateTitle();
    updateStatus();
}

void CMainFrame::initialUpdate() {
    m_view->initialUpdate();
    installMenu();
}

void CMainFrame::setSavePathChooser(SavePathChooser chooser) {
    m_chooseSavePath = std::move(chooser);
}

bool CMainFrame::saveDocument() {
    // Also checked here: the shortcut may fire before the next state change
    // updates the action.
    if (m_doc->data().panel_unlocked == 0) return false;
    QString path = m_doc->path();
    if (path.isEmpty()) {
        const QString suggested = QDir::current().filePath(m_doc->title() + QStringLiteral(".dm"));
        path = m_chooseSavePath
                   ? m_chooseSavePath(this, suggested)
                   : QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), suggested,
                                                  QStringLiteral("Melkaron Files(*.dm)"));
        if (path.isEmpty()) return false;
        path = melkaron::withDefaultSuffix(path, QStringLiteral("dm"));
    }
    QString error;
    if (!m_doc->save(path, &error)) {
        melkaron::showBox(this, QString::fromLatin1(melkaron::kProductName), error,
                          melkaron::MessageIcon::Warning);
        return false;
    }
    updateTitle();
    return true;
}

void CMainFrame::onCommand(int id) {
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
        case ID_FILE_SAVE:
            saveDocument();
            break;
        default:
            break;
    }
    updateCommandUI();
}

void CMainFrame::onRs232() {
    QStringList devices;
    for (int n = 1; n <= CDlgRS232::kPorts; ++n) devices.append(melkaron::Settings::portDevice(n));
    CDlgRS232 dlg(melkaron::Settings::rs232Port(), devices, melkaron::serialDevicesPresent(), this);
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
    const QString directory = melkaron::startupDirectory();
    if (!directory.isEmpty()) QDir::setCurrent(directory);
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("MelkaronCHS.chm"));
    if (QFileInfo::exists(file)) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
