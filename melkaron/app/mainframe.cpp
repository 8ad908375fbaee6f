#include "melkaron/app/mainframe.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <cstring>
#include <iterator>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/settings.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgconfig.h"
#include "melkaron/dialogs/dlgeffect.h"
#include "melkaron/dialogs/dlglock.h"
#include "melkaron/dialogs/dlgrs232.h"
#include "melkaron/dialogs/dlgsystem.h"
#include "melkaron/dialogs/dlgtraffic.h"
#include "melkaron/panel/programpanel.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/helpwindow.h"
#include "melkaron/ui/messages.h"
#include "senlink/senlink.h"

namespace {

enum class Entry { Popup, Item, Separator, Recent };

struct MenuEntry {
    Entry kind;
    const char* text;  // UTF-8
    int command;
    bool checked;
    const char* shortcut;  // shown in the menu; the window owns the key
};

using F = CMainFrame;

// The two menu resources, completed: documents, effect files, the device
// dialogs, the traffic log, and Help in both languages.
constexpr MenuEntry kMenuEnglish[] = {
    {Entry::Popup, "&File", 0, false, nullptr},
    {Entry::Item, "&New", F::ID_FILE_NEW, false, "Ctrl+N"},
    {Entry::Item, "&Open...", F::ID_FILE_OPEN, false, "Ctrl+O"},
    {Entry::Item, "&Save", F::ID_FILE_SAVE, false, "Ctrl+S"},
    {Entry::Item, "Save &As...", F::ID_FILE_SAVE_AS, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "Save Effect...", F::ID_SAVE_EFFECT, false, nullptr},
    {Entry::Item, "Load Effect...", F::ID_LOAD_EFFECT, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Recent, nullptr, 0, false, nullptr},
    {Entry::Item, "E&xit", F::ID_APP_EXIT, false, nullptr},
    {Entry::Popup, "&Device", 0, false, nullptr},
    {Entry::Item, "Connect(&O)", F::ID_CONNECT, false, nullptr},
    {Entry::Item, "&Disconnect", F::ID_DISCONNECT, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "&Lock", F::ID_LOCK, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "Device &Settings", F::ID_DEVICE_SETTINGS, false, nullptr},
    {Entry::Item, "System Config", F::ID_SYSTEM_SETTINGS, false, nullptr},
    {Entry::Item, "Effect Editor...", F::ID_EFFECT_EDITOR, false, nullptr},
    {Entry::Item, "Traffic Log...", F::ID_TRAFFIC_LOG, false, nullptr},
    {Entry::Item, "&RS232", F::ID_RS232, false, nullptr},
    {Entry::Popup, "&Language", 0, false, nullptr},
    {Entry::Item, "&Chinese", F::ID_CHINESE, false, nullptr},
    {Entry::Item, "&English", F::ID_ENGLISH, true, nullptr},
    {Entry::Popup, "&Help", 0, false, nullptr},
    {Entry::Item, "&Contents", F::ID_HELP_CONTENTS, false, "F1"},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "&About...", F::ID_APP_ABOUT, false, nullptr},
};

constexpr MenuEntry kMenuChinese[] = {
    {Entry::Popup, "文件(&F)", 0, false, nullptr},
    {Entry::Item, "新建(&N)", F::ID_FILE_NEW, false, "Ctrl+N"},
    {Entry::Item, "打开(&O)...", F::ID_FILE_OPEN, false, "Ctrl+O"},
    {Entry::Item, "保存(&S)", F::ID_FILE_SAVE, false, "Ctrl+S"},
    {Entry::Item, "另存为(&A)...", F::ID_FILE_SAVE_AS, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "保存效果...", F::ID_SAVE_EFFECT, false, nullptr},
    {Entry::Item, "载入效果...", F::ID_LOAD_EFFECT, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Recent, nullptr, 0, false, nullptr},
    {Entry::Item, "退出(&x)", F::ID_APP_EXIT, false, nullptr},
    {Entry::Popup, "设备(&D)", 0, false, nullptr},
    {Entry::Item, "连接(&O)", F::ID_CONNECT, false, nullptr},
    {Entry::Item, "断开(&D)", F::ID_DISCONNECT, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "加锁(&L)", F::ID_LOCK, false, nullptr},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "设备设置(&S)", F::ID_DEVICE_SETTINGS, false, nullptr},
    {Entry::Item, "系统设置", F::ID_SYSTEM_SETTINGS, false, nullptr},
    {Entry::Item, "效果编辑...", F::ID_EFFECT_EDITOR, false, nullptr},
    {Entry::Item, "通讯记录...", F::ID_TRAFFIC_LOG, false, nullptr},
    {Entry::Item, "串口设置(&R)", F::ID_RS232, false, nullptr},
    {Entry::Popup, "&Language", 0, false, nullptr},
    {Entry::Item, "&Chinese", F::ID_CHINESE, true, nullptr},
    {Entry::Item, "&English", F::ID_ENGLISH, false, nullptr},
    {Entry::Popup, "帮助(&H)", 0, false, nullptr},
    {Entry::Item, "内容(&C)", F::ID_HELP_CONTENTS, false, "F1"},
    {Entry::Separator, nullptr, 0, false, nullptr},
    {Entry::Item, "关于(&A)...", F::ID_APP_ABOUT, false, nullptr},
};

// Commands of documents: only while the unit's front panel is unlocked.
bool isDocumentCommand(int id) {
    return id == F::ID_FILE_NEW || id == F::ID_FILE_OPEN || id == F::ID_FILE_SAVE ||
           id == F::ID_FILE_SAVE_AS ||
           (id >= F::ID_FILE_MRU_FIRST && id < F::ID_FILE_MRU_FIRST + F::kRecentFiles);
}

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

    // The keys belong to the window, whichever language's menu is shown.
    m_save = windowShortcut(ID_FILE_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S));
    windowShortcut(ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_N));
    windowShortcut(ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O));
    windowShortcut(ID_HELP_CONTENTS, QKeySequence(Qt::Key_F1));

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
    connect(m_portCheck, &QTimer::timeout, this, [this] {
        m_doc->session().checkPort();
        // The caption's unsaved-changes mark follows every edit.
        updateTitle();
    });
    m_portCheck->start();
    m_portWatch = new QTimer(this);
    m_portWatch->setInterval(1000);
    connect(m_portWatch, &QTimer::timeout, this, &CMainFrame::watchForLostPort);

    installMenu();
    updateTitle();
}

CMainFrame::~CMainFrame() { m_doc->session().setHealthListener(nullptr); }

QAction* CMainFrame::windowShortcut(int id, const QKeySequence& keys) {
    auto* action = new QAction(this);
    action->setData(id);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
    m_shortcuts.append(action);
    return action;
}

void CMainFrame::buildMenuSet(MenuSet& set, int menuId) {
    set.id = menuId;
    const MenuEntry* begin =
        menuId == IDR_MENU_ENGLISH ? std::begin(kMenuEnglish) : std::begin(kMenuChinese);
    const MenuEntry* end =
        menuId == IDR_MENU_ENGLISH ? std::end(kMenuEnglish) : std::end(kMenuChinese);
    QMenu* popup = nullptr;
    bool anchorNext = false;
    for (const MenuEntry* e = begin; e != end; ++e) {
        switch (e->kind) {
            case Entry::Popup:
                popup = new QMenu(QString::fromUtf8(e->text), this);
                connect(popup, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUI);
                if (!set.file) set.file = popup;
                set.menus.append(popup);
                break;
            case Entry::Separator:
                popup->addSeparator();
                break;
            case Entry::Recent:
                anchorNext = true;
                break;
            case Entry::Item: {
                QAction* action = popup->addAction(QString::fromUtf8(e->text));
                action->setData(e->command);
                if (e->shortcut) {
                    // Shown in the menu; the window's own action takes the key.
                    action->setShortcut(QKeySequence(QString::fromLatin1(e->shortcut)));
                    action->setShortcutContext(Qt::WidgetShortcut);
                }
                if (e->command == ID_CHINESE || e->command == ID_ENGLISH) {
                    action->setCheckable(true);
                    action->setProperty(kCheckedProperty, e->checked);
                }
                const int command = e->command;
                connect(action, &QAction::triggered, this, [this, command] { onCommand(command); });
                set.actions.append(action);
                if (anchorNext) {
                    set.recentAnchor = action;
                    anchorNext = false;
                }
                break;
            }
        }
    }
}

void CMainFrame::fillRecentFiles(MenuSet& set) {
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
    if (!set.recent.isEmpty()) {
        QAction* separator = new QAction(set.file);
        separator->setSeparator(true);
        set.file->insertAction(set.recentAnchor, separator);
        set.recent.append(separator);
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
    for (QAction* action : currentSet().actions) {
        if (action->data().toInt() == id) return action;
    }
    for (QAction* action : m_shortcuts) {
        if (action->data().toInt() == id) return action;
    }
    return nullptr;
}

void CMainFrame::updateCommandUI() {
    updateStatus();
    updateTitle();
    const CQVDATA& data = m_doc->data();
    const bool unlocked = data.panel_unlocked != 0;
    for (MenuSet* set : {&m_english, &m_chinese}) {
        if (set->recent.size() !=
            melkaron::Settings::recentFiles().size() + (set->recent.isEmpty() ? 0 : 1)) {
            fillRecentFiles(*set);
        }
        for (QAction* action : set->actions) {
            const int id = action->data().toInt();
            if (id == ID_CONNECT) action->setEnabled(data.connected == 0);
            if (id == ID_DISCONNECT) action->setEnabled(data.connected != 0);
            if (id == ID_EFFECT_EDITOR || isDocumentCommand(id)) action->setEnabled(unlocked);
            if (id == ID_LOCK) {
                const bool english = set->id == IDR_MENU_ENGLISH;
                action->setText(unlocked ? QString::fromUtf8(english ? "&Lock" : "加锁(&L)")
                                         : QString::fromUtf8(english ? "&Unlock" : "解锁(&L)"));
            }
        }
    }
    for (QAction* action : m_shortcuts) {
        if (isDocumentCommand(action->data().toInt())) action->setEnabled(unlocked);
    }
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
        const QString why = melkaron::portLostReason(m_lostDevice, osError);
        // A network port is not watched: Melkaron cannot tell when it is back.
        const bool network = melkaron::isNetworkPort(m_lostDevice);
        if (!network) m_portWatch->start();
        melkaron::showBox(
            this, loadText(1150),
            loadText(network ? melkaron::kTextNetworkPortWentAway : melkaron::kTextPortWentAway)
                .arg(m_lostDevice, why),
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
    if (m_doc->isModified()) title += QStringLiteral(" *");
    if (m_demo) title += QString::fromLatin1(kDemoCaptionSuffix);
    if (title != windowTitle()) setWindowTitle(title);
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

bool CMainFrame::writeDocument(const QString& path) {
    QString error;
    if (!m_doc->save(path, &error)) {
        melkaron::showBox(this, QString::fromLatin1(melkaron::kProductName), error,
                          melkaron::MessageIcon::Warning);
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
    if (m_doc->path().isEmpty()) return saveDocumentAs();
    return writeDocument(m_doc->path());
}

bool CMainFrame::saveDocumentAs() {
    if (m_doc->data().panel_unlocked == 0) return false;
    melkaron::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Save As");
    request.filter = QStringLiteral("Melkaron Files(*.dm)");
    request.suffix = QStringLiteral("dm");
    request.suggested = m_doc->path().isEmpty()
                            ? QDir::current().filePath(m_doc->title() + QStringLiteral(".dm"))
                            : m_doc->path();
    const QString path = melkaron::chooseFile(this, request);
    if (path.isEmpty()) return false;
    return writeDocument(path);
}

bool CMainFrame::openDocument(const QString& path) {
    QString error;
    if (!m_doc->open(path, &error)) {
        melkaron::showBox(this, QString::fromLatin1(melkaron::kProductName), error,
                          melkaron::MessageIcon::Warning);
        return false;
    }
    melkaron::Settings::addRecentFile(path);
    m_view->reinitialise();
    m_doc->markClean();
    updateTitle();
    updateCommandUI();
    return true;
}

void CMainFrame::onOpenDocument() {
    melkaron::FileRequest request;
    request.title = QStringLiteral("Open");
    request.filter = QStringLiteral("Melkaron Files(*.dm)");
    request.suffix = QStringLiteral("dm");
    const QString path = melkaron::chooseFile(this, request);
    if (!path.isEmpty()) openDocument(path);
}

void CMainFrame::onNewDocument() {
    // The unit is not told anything: the panel shows the defaults for
    // offline editing, as after a start.
    const int connected = m_doc->data().connected;
    const uint8_t model = m_doc->data().model;
    m_doc->newDocument();
    m_doc->data().connected = connected;
    m_doc->data().model = model;
    m_doc->setTitle(QString::fromLatin1(melkaron::kMakerName));
    m_doc->markClean();
    m_doc->notifyRecordChanged();
    updateTitle();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_doc->isModified() && m_doc->data().panel_unlocked != 0) {
        const QMessageBox::StandardButton answer =
            melkaron::showBox(this, QString::fromLatin1(melkaron::kProductName),
                              melkaron::loadText(melkaron::kTextSaveChanges).arg(m_doc->title()),
                              melkaron::MessageIcon::Question,
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !saveDocument())) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::onLock() {
    using melkaron::loadText;
    CQVDATA& data = m_doc->data();
    // The dialog keeps the chosen items in lock_mask_unit.
    CDlgLock choose(CDlgLock::Lock, data.lock_mask_unit, this);
    if (choose.exec() != QDialog::Accepted || choose.mode() != CDlgLock::Lock) return;
    CDlgLock confirm(CDlgLock::Confirm, data.lock_mask_unit, this);
    if (confirm.exec() != QDialog::Accepted) return;
    const QByteArray password = choose.password();
    if (password != confirm.password()) {
        melkaron::showBox(this, loadText(1150), loadText(1300), melkaron::MessageIcon::Error);
        return;
    }
    const uint8_t mic = data.lock_mask_unit[0];
    const uint8_t music = data.lock_mask_unit[1];
    m_doc->session().run(loadText(1166), [this, password, mic, music](melkaron::Device& device) {
        // The lock frame carries the items chosen in the dialog.
        const int status = device.lockPanel(password, mic, music);
        if (status != LINK_OK) {
            melkaron::showStatus(this, status);
            return;
        }
        m_view->reinitialise();
        melkaron::showPlainText(this, 1302);
    });
}

void CMainFrame::onUnlock() {
    using melkaron::loadText;
    CDlgLock dlg(CDlgLock::Unlock, m_doc->data().lock_mask_unit, this);
    if (dlg.exec() != QDialog::Accepted) return;
    if (dlg.mode() != CDlgLock::Unlock) return;
    const QByteArray password = dlg.password();
    m_doc->session().run(loadText(1168), [this, password](melkaron::Device& device) {
        CQVDATA& data = device.record();
        // A wrong password gets no answer, nor does a lost reply: the unit's
        // state tells them apart.
        const melkaron::ChangeResult r = melkaron::unlockPanelChecked(device, password);
        if (r.outcome == melkaron::ChangeOutcome::Unknown) {
            data.panel_unlocked = 0;
            melkaron::showErrorText(this, melkaron::kTextUnlockMaybe);
            return;
        }
        if (r.outcome != melkaron::ChangeOutcome::Done &&
            r.outcome != melkaron::ChangeOutcome::CheckedDone) {
            data.panel_unlocked = 0;
            melkaron::showErrorText(this, 1550);
            return;
        }
        data.lock_mask[0] = 0;
        data.lock_mask[1] = 0;
        m_view->reinitialise();
        data.panel_unlocked = 1;
        melkaron::showPlainText(this, r.outcome == melkaron::ChangeOutcome::Done
                                          ? 1301
                                          : melkaron::kTextUnlockFoundUnlocked);
    });
}

void CMainFrame::onDeviceSettings() {
    CDlgConfig dlg(*m_doc, this);
    dlg.exec();
    m_doc->notifyRecordChanged();
}

void CMainFrame::onEffectEditor() {
    if (m_doc->data().panel_unlocked == 0) return;
    CDlgEffect dlg(*m_doc, this);
    dlg.exec();
    if (dlg.changed()) m_doc->notifyRecordChanged();
}

void CMainFrame::onSystemSettings() {
    CDlgSystem dlg(*m_doc, this);
    dlg.exec();
    if (dlg.changed()) m_doc->notifyRecordChanged();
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
        case ID_LOCK:
            if (m_doc->data().panel_unlocked) {
                onLock();
            } else {
                onUnlock();
            }
            break;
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
        case ID_TRAFFIC_LOG:
            CDlgTraffic::show(this);
            break;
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
                const int n = id - ID_FILE_MRU_FIRST;
                if (n < files.size()) openDocument(files[n]);
            }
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
    // The manual comes with the program, in both languages.
    melkaron::HelpWindow::show(this);
}
