// The main window: a fixed frame around the 800x600 panel, with the menu of
// the current language (English 128, Chinese 208) and a status strip under
// the panel. It carries out the menu commands.
#pragma once

#include <QMainWindow>
#include <QVector>
#include <functional>

class CTovarDoc;
class CTovarView;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace melkaron {
class EditHistory;
}

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    enum Command {
        ID_DEVICE_SETTINGS = 32771,
        ID_CONNECT = 32772,
        ID_DISCONNECT = 32773,
        ID_LOCK = 32774,
        ID_UNLOCK = 32775,
        ID_RS232 = 32776,
        ID_CHINESE = 32779,
        ID_ENGLISH = 32780,
        ID_HELP_CONTENTS = 32783,
        ID_EFFECT_EDITOR = 32784,
        ID_SYSTEM_SETTINGS = 32785,
        // Beyond the unit's own menus.
        ID_SAVE_EFFECT = 32790,
        ID_LOAD_EFFECT = 32791,
        ID_TRAFFIC_LOG = 32792,
        ID_RESTORE_BACKUP = 32793,
        ID_REMEMBER_COMPARE = 32794,
        ID_COMPARE = 32795,
        ID_SEND_PANEL = 32796,
        ID_READ_FROM_UNIT = 32797,
        ID_VERIFY_READS = 32798,
        ID_EDIT_UNDO = 57643,
        ID_EDIT_REDO = 57644,
        ID_FILE_NEW = 57600,
        ID_FILE_OPEN = 57601,
        ID_FILE_SAVE = 57603,
        ID_FILE_SAVE_AS = 57604,
        ID_FILE_MRU_FIRST = 57616,  // ..57619, the recent files
        ID_APP_ABOUT = 57664,
        ID_APP_EXIT = 57665,
    };
    enum MenuId { IDR_MENU_ENGLISH = 128, IDR_MENU_CHINESE = 208 };

    static constexpr int kPanelWidth = 800;
    static constexpr int kPanelHeight = 600;
    static constexpr int kRecentFiles = 4;

    // With a start picture the frame shows only that at first, and builds
    // the panel, its menu and its strip once the picture is on the screen
    // (built() then); without one it builds them at once.
    explicit CMainFrame(CTovarDoc* doc, QWidget* parent = nullptr,
                        const QImage& startPicture = QImage());
    ~CMainFrame() override;

    bool isBuilt() const { return m_view != nullptr; }

    CTovarDoc* activeDocument() const { return m_doc; }
    CTovarView* view() const { return m_view; }

    // The panel's first activation, then the menu of its language.
    void initialUpdate();

    // Gives the menu the texts of the current language.
    void installMenu();
    // The menu resource the texts are those of (English 128, Chinese 208).
    int installedMenu() const { return m_installed; }
    // The one action of a command id (menu item and key), or null.
    QAction* commandAction(int id) const;
    // The Ctrl+S accelerator.
    QAction* saveAction() const { return m_save; }
    // Undo, redo and compare of the edits.
    melkaron::EditHistory* history() const { return m_history; }

    // Menu enable rules, from the document's state.
    void updateCommandUI();
    void updateTitle();
    void setDemoUnit(bool demo);
    // The strip under the panel: port, link, front-panel lock, a document
    // not yet on the unit, demo unit.
    void updateStatus();
    QString statusText() const;
    // The window as every start of this kind shows it, for the next one to
    // show first: what differs from start to start (the demo unit's port,
    // a new pseudo-terminal each time) is left blank.
    QImage startLook();

    // Ctrl+S: the first save asks for a name, later saves reuse it.
    bool saveDocument();
    bool saveDocumentAs();
    // Opens a ".dm" document as the command line does. False when it failed
    // (the message has been shown).
    bool openDocument(const QString& path);
    // After a document opened while connected: send it, or keep the unit.
    void offerDocumentToUnit();

public slots:
    void onCommand(int id);

signals:
    void built();
    // Once, right after the panel's first paint.
    void panelPainted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();

    struct MenuSet {
        QVector<QMenu*> menus;
        QVector<QAction*> actions;
        QMenu* file = nullptr;
        QAction* recentAnchor = nullptr;  // the recent files go before it
        QVector<QAction*> recent;
    };
    void buildMenu();
    QAction* historyAction(int id) const;
    void fillRecentFiles();
    void onRs232();
    void onHelpContents();
    void onLock();
    void onUnlock();
    void onDeviceSettings();
    void onEffectEditor();
    void onSendPanel();
    void onSystemSettings();
    void onRestoreBackup();
    // Save / Discard / Cancel about unsaved changes; false: stay.
    bool maybeSaveChanges();
    void onNewDocument();
    void onOpenDocument();
    void onHealthChanged(int before, int now);
    void watchForLostPort();
    bool writeDocument(const QString& path);

    CTovarDoc* m_doc;
    CTovarView* m_view = nullptr;
    melkaron::EditHistory* m_history = nullptr;
    MenuSet m_menu;
    int m_installed = 0;
    QAction* m_save = nullptr;
    bool m_demo = false;
    QLabel* m_portLabel = nullptr;
    QLabel* m_linkLabel = nullptr;
    QLabel* m_lockLabel = nullptr;
    QLabel* m_demoLabel = nullptr;
    QLabel* m_docLabel = nullptr;  // a document not yet on the unit
    QToolButton* m_compareButton = nullptr;
    QTimer* m_portCheck = nullptr;  // notices a line that went away while idle
    QTimer* m_portWatch = nullptr;  // waits for a lost port's device to come back
    QString m_lostDevice;
    bool m_portBack = false;
};
