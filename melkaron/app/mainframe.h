// The main window: a fixed frame around the 800x600 panel, with the menu of
// the current language (English 128, Chinese 208) and no tool or status bar.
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

inline const char kDemoCaptionSuffix[] = " [demo unit]";

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    enum Command {
        ID_DEVICE_SETTINGS = 32771,
        ID_CONNECT = 32772,
        ID_DISCONNECT = 32773,
        ID_LOCK = 32774,
        ID_RS232 = 32776,
        ID_CHINESE = 32779,
        ID_ENGLISH = 32780,
        ID_HELP_CONTENTS = 32783,
        ID_SYSTEM_SETTINGS = 32785,
        ID_FILE_SAVE = 57603,
        ID_APP_ABOUT = 57664,
        ID_APP_EXIT = 57665,
    };
    enum MenuId { IDR_MENU_ENGLISH = 128, IDR_MENU_CHINESE = 208 };

    static constexpr int kPanelWidth = 800;
    static constexpr int kPanelHeight = 600;

    explicit CMainFrame(CTovarDoc* doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTovarDoc* activeDocument() const { return m_doc; }
    CTovarView* view() const { return m_view; }

    // The panel's first activation, then the menu of its language.
    void initialUpdate();

    // Puts the menu of the current language on the window.
    void installMenu();
    int installedMenu() const { return m_installed; }
    // The item with this command id in the installed menu, or null.
    QAction* commandAction(int id) const;
    // The Ctrl+S accelerator.
    QAction* saveAction() const { return m_save; }

    // Menu enable rules, from the document's state.
    void updateCommandUI();
    void updateTitle();
    void setDemoUnit(bool demo);
    // The strip under the panel: port, link, front-panel lock, demo unit.
    void updateStatus();
    QString statusText() const;

    // Ctrl+S: the first save asks for a name, later saves reuse it.
    bool saveDocument();
    // Chooses the file of the first save; the file dialog unless replaced.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    void setSavePathChooser(SavePathChooser chooser);

public slots:
    void onCommand(int id);

private:
    struct MenuSet {
        int id = 0;
        QVector<QMenu*> menus;
        QVector<QAction*> actions;
    };
    void buildMenuSet(MenuSet& set, int menuId);
    const MenuSet& currentSet() const;
    void onRs232();
    void onHelpContents();
    void onHealthChanged(int before, int now);
    void watchForLostPort();

    CTovarDoc* m_doc;
    CTovarView* m_view;
    MenuSet m_english;
    MenuSet m_chinese;
    int m_installed = 0;
    QAction* m_save;
    bool m_demo = false;
    SavePathChooser m_chooseSavePath;
    QLabel* m_portLabel;
    QLabel* m_linkLabel;
    QLabel* m_lockLabel;
    QLabel* m_demoLabel;
    QTimer* m_portCheck;  // notices a line that went away while idle
    QTimer* m_portWatch;  // waits for a lost port's device to come back
    QString m_lostDevice;
    bool m_portBack = false;
};
