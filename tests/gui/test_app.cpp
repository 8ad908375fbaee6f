/*
 * Drives CTovarApp, CMainFrame and CAboutDlg as a user would, against a simulated unit on a
 * pseudo-terminal that each test function gets fresh from init(). It covers command-line parsing
 * and refusals, the start-up language and menu choice, port failures before the frame exists, the
 * single-instance guard, the demo unit, saving and opening documents, and menus in both languages
 * with their keys and shortcuts. It also covers connect-state menu items, the kept read-check
 * choice, the traffic log, the frame's fixed size, and a frame built behind a start picture. File
 * choosers and message boxes are replaced by hooks so that no dialog blocks the run;
 * apptest::clearSettings() in init() keeps one test's stored choices away from the next.
 */
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>
#include <cstring>
#include <memory>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/app/commandline.h"
#include "melkaron/app/instanceguard.h"
#include "melkaron/app/mainframe.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgtraffic.h"
#include "melkaron/panel/geometry.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/helpwindow.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using melkaron::MessageIcon;
using melkaron::Settings;

namespace {

// One line per menu item: "Popup>Item=id", "*" before a checked item,
// "Popup>---" for a separator.
QStringList describeMenu(QMenuBar* bar) {
    // Only top-level bar actions that own a menu are walked, one level deep. Items without data
    // show "=0", and the check mark is taken from isChecked() as it stands at call time.
    QStringList lines;
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        if (!menu) continue;
        for (QAction* item : menu->actions()) {
            QString line = menu->title() + QLatin1Char('>');
            if (item->isSeparator()) {
                line += QStringLiteral("---");
            } else {
                if (item->isChecked()) line += QLatin1Char('*');
                line += item->text() + QLatin1Char('=') + QString::number(item->data().toInt());
            }
            lines.append(line);
        }
    }
    return lines;
}

// The mnemonic of a menu text ("&&" is a plain "&"), upper case; empty if none.
QString mnemonicOf(const QString& text) {
    // The bound i + 1 < size keeps a trailing '&' from reading past the end. A doubled "&&" is
    // stepped over as a pair: in "A&&B&c", i stops at 1, skips to 3, then returns "C" from index
    // 4.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text.mid(i + 1, 1).toUpper();
        ++i;
    }
    return QString();
}

// Every item of the bar and of each menu reachable by a key of its own.
QStringList missingMnemonics(QMenuBar* bar) {
    QStringList faults;
    auto check = [&faults](const QString& where, const QList<QAction*>& actions) {
        // Keys seen so far within this one list, so a clash is reported only between siblings, and
        // the same key in two different menus is allowed.
        QStringList taken;
        for (const QAction* a : actions) {
            if (a->isSeparator()) continue;
            const QString key = mnemonicOf(a->text());
            if (key.isEmpty()) {
                faults << where + QStringLiteral(": no key in ") + a->text();
            } else if (taken.contains(key)) {
                faults << where + QStringLiteral(": key ") + key + QStringLiteral(" twice, in ") +
                              a->text();
            }
            // The empty key of an item without one is also recorded, but the isEmpty test comes
            // first, so a second keyless item is still reported as having no key and not as a
            // repeat.
            taken << key;
        }
    };
    // The bar's own titles form one group and each popup's items another.
    check(QStringLiteral("menu bar"), bar->actions());
    for (QAction* top : bar->actions()) {
        if (top->menu()) check(top->menu()->title(), top->menu()->actions());
    }
    return faults;
}

// The unit's menus, completed: documents and effect files, undo and
// compare, the device dialogs, the panel sent and read, the traffic log,
// and Help in both languages.
QStringList englishMenu() {
    // Lines in describeMenu's form, for the English menu with English marked and read checking on
    // as after a fresh start. "Restore &Backup…" ends in the single ellipsis character, not three
    // dots, and the comparison holds it exactly.
    return {
        "&File>&New=57600",
        "&File>&Open...=57601",
        "&File>&Save=57603",
        "&File>Save &As...=57604",
        "&File>---",
        "&File>Save &Effect...=32790",
        "&File>&Load Effect...=32791",
        "&File>---",
        "&File>E&xit=57665",
        "&Edit>&Undo=57643",
        "&Edit>&Redo=57644",
        "&Edit>---",
        "&Edit>Re&member for Compare=32794",
        "&Edit>&Compare=32795",
        "&Device>&Connect=32772",
        "&Device>&Disconnect=32773",
        "&Device>Read &from Unit=32797",
        "&Device>Send &Panel to Unit...=32796",
        "&Device>---",
        "&Device>&Lock=32774",
        "&Device>---",
        "&Device>Device &Settings=32771",
        "&Device>S&ystem Config=32785",
        "&Device>&Effect Editor...=32784",
        "&Device>&Traffic Log...=32792",
        "&Device>Restore &Backup…=32793",
        "&Device>&RS232=32776",
        "&Device>---",
        "&Device>*Check e&very read from the unit (read twice and compare)=32798",
        "&Language>&Chinese=32779",
        "&Language>*&English=32780",
        "&Help>&Contents=32783",
        "&Help>---",
        "&Help>&About...=57664",
    };
}

// The same items in the same order under Chinese titles, with each mnemonic in parentheses after
// the text. The Language popup keeps its English title and here marks Chinese.
QStringList chineseMenu() {
    const QString file = QStringLiteral("文件(&F)>");
    const QString edit = QStringLiteral("编辑(&E)>");
    const QString device = QStringLiteral("设备(&D)>");
    const QString help = QStringLiteral("帮助(&H)>");
    return {
        file + "新建(&N)=57600",
        file + "打开(&O)...=57601",
        file + "保存(&S)=57603",
        file + "另存为(&A)...=57604",
        file + "---",
        file + "保存效果(&E)...=32790",
        file + "载入效果(&L)...=32791",
        file + "---",
        file + "退出(&X)=57665",
        edit + "撤销(&U)=57643",
        edit + "重做(&R)=57644",
        edit + "---",
        edit + "记住以便比较(&M)=32794",
        edit + "比较(&C)=32795",
        device + "连接(&C)=32772",
        device + "断开(&D)=32773",
        device + "从设备读取(&F)=32797",
        device + "发送面板到设备(&P)...=32796",
        device + "---",
        device + "加锁(&L)=32774",
        device + "---",
        device + "设备设置(&S)=32771",
        device + "系统设置(&Y)=32785",
        device + "效果编辑(&E)...=32784",
        device + "通讯记录(&T)...=32792",
        device + "恢复备份(&B)…=32793",
        device + "串口设置(&R)=32776",
        device + "---",
        device + "*校验从设备读取的数据（读取两次并比较）(&V)=32798",
        "&Language>*&Chinese=32779",
        "&Language>&English=32780",
        help + "内容(&C)=32783",
        help + "---",
        help + "关于(&A)...=57664",
    };
}

// How often the unit was asked for its live settings.
int settingsReads(const unitsim::Simulator& unit) {
    // Only frames exactly equal to the two bytes count; a longer frame that starts the same way
    // does not.
    int reads = 0;
    for (const std::vector<uint8_t>& frame : unit.ReceivedFrames()) {
        if (frame == std::vector<uint8_t>{0x50, 0x12}) ++reads;
    }
    return reads;
}

// Gives an empty array when the file cannot be opened, so a missing file shows up as a size
// mismatch in the comparison that follows.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class AppTest : public QObject {
    Q_OBJECT

private:
    // Made with 6 in init() and destroyed in cleanup(); a start on it leaves model 6 in both the
    // document and the store.
    std::unique_ptr<unitsim::Simulator> m_unit;
    QString unitPath() const { return QString::fromStdString(m_unit->DevicePath()); }
    QStringList args(const QStringList& rest = {}) const {
        return QStringList{QStringLiteral("melkaron")} + rest;
    }
    // Arguments for a start on the simulator's pseudo-terminal by way of --port.
    QStringList onUnit() const { return args({QStringLiteral("--port"), unitPath()}); }

private slots:
    // 1 (English) unless the system speaks Chinese.
    static int systemLanguage() { return QLocale::system().language() == QLocale::Chinese ? 0 : 1; }

    // Each test starts from an empty store with texts not in English, so a language or setting one
    // test stores does not reach the next.
    void init() {
        apptest::clearSettings();
        melkaron::setEnglish(false);
        m_unit = std::make_unique<unitsim::Simulator>(6);
        QVERIFY2(m_unit->Start(), m_unit->LastError().c_str());
    }
    void cleanup() {
        // Closes whatever port a test left open before the simulator and its pseudo-terminal go
        // away.
        CloseConnection();
        m_unit.reset();
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("valid");
        // Rows give the arguments after the program name: a bare argument is the file, and only
        // the first of two files is kept. For invalid rows only the error and the refused start
        // are checked.
        QTest::newRow("nothing") << QStringList{} << false << ""
                                 << "" << true;
        QTest::newRow("demo") << QStringList{"--demo"} << true << ""
                              << "" << true;
        QTest::newRow("port") << QStringList{"--port", "/dev/ttyUSB3"} << false << "/dev/ttyUSB3"
                              << "" << true;
        QTest::newRow("file") << QStringList{"a.dm"} << false << ""
                              << "a.dm" << true;
        QTest::newRow("demo+file") << QStringList{"--demo", "a.dm"} << true << ""
                                   << "a.dm" << true;
        QTest::newRow("two files") << QStringList{"a.dm", "b.dm"} << false << ""
                                   << "a.dm" << false;
        QTest::newRow("demo+port") << QStringList{"--demo", "--port", "/dev/x"} << true << "/dev/x"
                                   << "" << false;
        QTest::newRow("port without path") << QStringList{"--port"} << false << ""
                                           << "" << false;
        QTest::newRow("unknown") << QStringList{"--fast"} << false << ""
                                 << "" << false;
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, demo);
        QFETCH(QString, port);
        QFETCH(QString, file);
        QFETCH(bool, valid);
        // parseCommandLine is given the program name first, as argv would have it.
        const melkaron::CommandLine line = melkaron::parseCommandLine(args(arguments));
        QCOMPARE(line.error.isEmpty(), valid);
        if (!valid) {
            // Nothing starts on arguments that make no sense.
            CTovarApp app;
            // initInstance must refuse before building any frame and leave the usage exit code.
            QVERIFY(!app.initInstance(args(arguments)));
            QCOMPARE(app.exitCode(), melkaron::kUsageExitCode);
            QVERIFY(!app.mainFrame());
            return;
        }
        QCOMPARE(line.demo, demo);
        QCOMPARE(line.port, port);
        QCOMPARE(line.file, file);
    }

    void startsWithDefaults() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        // --port chooses no COM number: COM1 is used, its stored path stays the default
        // /dev/ttyS0, and only its live path is the simulator's.
        QCOMPARE(rs232_port, 1);
        QCOMPARE(Settings::storedPortDevice(1), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(QString::fromLocal8Bit(GetPortDevice(1)), unitPath());
        // A non-negative port_handle means the connection is open.
        QVERIFY(npTTYInfo && npTTYInfo->port_handle >= 0);
        // The very first start follows the system's language and keeps it.
        QCOMPARE(int(ver_lang), systemLanguage());
        QCOMPARE(Settings::language(),
                 systemLanguage() ? QStringLiteral("english") : QStringLiteral("chinese"));
        QCOMPARE(int(app.document()->data().model), 6);
        QCOMPARE(Settings::store().value("Settings/FirmTypeV104R").toInt(), 6);
        // --port is for this run only.
        QVERIFY(!Settings::store().contains("Ports/COM1"));
        QVERIFY(app.mainFrame()->isVisible());
        QCOMPARE(app.mainFrame()->windowTitle(), QStringLiteral("Melkaron - MORAVINTHELIC"));
        QCOMPARE(app.mainFrame()->installedMenu(), systemLanguage()
                                                       ? int(CMainFrame::IDR_MENU_ENGLISH)
                                                       : int(CMainFrame::IDR_MENU_CHINESE));

        // exitInstance closes the port (handle -1) and puts COM1's live path back to the stored
        // default.
        app.exitInstance();
        QCOMPARE(npTTYInfo->port_handle, intptr_t(-1));
        QCOMPARE(QString::fromLocal8Bit(GetPortDevice(1)), QStringLiteral("/dev/ttyS0"));
    }

    void languageAtStart_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("menu");
        // With nothing stored the system locale decides. Otherwise the stored text decides, and
        // only "english" itself gives language 1 and the English menu.
        QTest::newRow("absent") << QString() << systemLanguage()
                                << (systemLanguage() ? int(CMainFrame::IDR_MENU_ENGLISH)
                                                     : int(CMainFrame::IDR_MENU_CHINESE));
        QTest::newRow("English") << "English" << 0 << int(CMainFrame::IDR_MENU_CHINESE);
        QTest::newRow("english") << "english" << 1 << int(CMainFrame::IDR_MENU_ENGLISH);
        QTest::newRow("chinese") << "chinese" << 0 << int(CMainFrame::IDR_MENU_CHINESE);
    }
    void languageAtStart() {
        QFETCH(QString, stored);
        QFETCH(int, language);
        QFETCH(int, menu);
        // The absent row carries a null QString, so nothing is stored and init()'s empty store
        // stands.
        if (!stored.isNull()) Settings::setLanguage(stored);
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        QCOMPARE(int(ver_lang), language);
        QCOMPARE(app.mainFrame()->installedMenu(), menu);
    }

    // COM3 is selected and given a path that does not exist, so opening fails and the message must
    // name that path.
    void portFailureIsReportedBeforeTheFrame() {
        const QString missing = apptest::userDirs().work.filePath("no-such-tty");
        Settings::store().setValue("Settings/RS232Port", 3);
        Settings::store().setValue("Ports/COM3", missing);
        CTovarApp app;
        apptest::MessageCatcher boxes;
        bool frameExisted = true;
        // Runs while the box is up and records whether a main frame existed at that moment.
        boxes.onBox = [&](const melkaron::MessageRecord&) { frameExisted = app.mainFrame(); };
        QVERIFY(app.initInstance(args()));
        QCOMPARE(boxes.boxes.size(), 1);
        const melkaron::MessageRecord box = boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QVERIFY(box.text.startsWith("RS232 Connection failed.\r\nPlease select another port."));
        QVERIFY2(box.text.contains("There is no device " + missing), qPrintable(box.text));
        QCOMPARE(box.icon, MessageIcon::Error);
        // The box has no owner window, since no frame is built yet when it appears.
        QVERIFY(!box.hasOwner);
        QVERIFY(!frameExisted);
        // The failed port stays selected, and the start still goes on to show the frame.
        QCOMPARE(rs232_port, 3);
        QVERIFY(app.mainFrame()->isVisible());
    }

    void secondInstanceIsRefused() {
        // Held by this process for the whole test, so the second app finds the guard taken.
        melkaron::InstanceGuard first;
        QCOMPARE(first.acquire(), melkaron::InstanceGuard::Result::Acquired);

        apptest::MessageCatcher boxes;
        CTovarApp second;
        QVERIFY(!second.initInstance(onUnit()));
        // A refused second instance exits with 1, not with the usage code.
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Application is running!"));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.boxes[0].icon, MessageIcon::None);
        QVERIFY(!boxes.boxes[0].hasOwner);
        QVERIFY(!second.mainFrame());
        // It never reached the port.
        QCOMPARE(npTTYInfo->port_handle, intptr_t(-1));
        // The simulator received no bytes at all, so the port was never written to.
        QCOMPARE(m_unit->GetCounters().bytes_received, uint64_t(0));
        second.exitInstance();
        // Refusing and ending the second instance leaves the first one's guard held.
        QVERIFY(first.held());
    }

    // The guard between real processes, and after one of them crashed.
    void guardIsTakenOverFromACrashedInstance() {
        // A real program process on the offscreen platform, started with --demo so that it needs
        // no display and no real port.
        QProcess running;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        running.setProcessEnvironment(env);
        running.start(QStringLiteral(MELKARON_PROGRAM), {QStringLiteral("--demo")});
        QVERIFY(running.waitForStarted());

        melkaron::InstanceGuard guard;
        QFileInfo lock(guard.lockFilePath());
        // The comma operator refreshes the file info before each check; the wait lasts up to 30 s
        // for the lock file to exist and hold data.
        QTRY_VERIFY_WITH_TIMEOUT((lock.refresh(), lock.exists() && lock.size() > 0), 30000);
        QCOMPARE(guard.acquire(), melkaron::InstanceGuard::Result::AlreadyRunning);
        // However long the instance has been running.
        QFile lockFile(guard.lockFilePath());
        QVERIFY(lockFile.open(QIODevice::ReadOnly));
        // The lock's modification time is moved a day back; the guard still reports the live
        // process as running, so age alone does not free the lock.
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                     QFileDevice::FileModificationTime));
        lockFile.close();
        QCOMPARE(guard.acquire(), melkaron::InstanceGuard::Result::AlreadyRunning);
        QCOMPARE(running.state(), QProcess::Running);

        running.kill();
        QVERIFY(running.waitForFinished());
        // The kill leaves the lock file in place, yet acquire takes it over once the process that
        // wrote it has ended.
        QVERIFY(QFileInfo::exists(guard.lockFilePath()));  // left behind
        QCOMPARE(guard.acquire(), melkaron::InstanceGuard::Result::Acquired);
        guard.release();
    }

    void demoUnit() {
        // Chinese first, so the title suffix for the demo unit is checked in both languages, the
        // second after switching through the menu action.
        Settings::setLanguage(QStringLiteral("chinese"));
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(args({QStringLiteral("--demo")})));
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(app.demoUnit());
        QCOMPARE(app.mainFrame()->windowTitle(),
                 QStringLiteral("Melkaron - MORAVINTHELIC [演示设备]"));
        app.mainFrame()->commandAction(CMainFrame::ID_ENGLISH)->trigger();
        QCOMPARE(app.mainFrame()->windowTitle(),
                 QStringLiteral("Melkaron - MORAVINTHELIC [demo unit]"));
        const QString demoPath = QString::fromStdString(app.demoUnit()->DevicePath());
        // The demo unit's path is set live for the selected COM number without being stored.
        QCOMPARE(QString::fromLocal8Bit(GetPortDevice(rs232_port)), demoPath);
        QVERIFY(!Settings::store().contains("Ports/COM1"));
        CQVDATA& data = app.document()->data();
        // The demo unit answers a connect just as the simulated unit does, leaving the record
        // connected.
        QCOMPARE(data.ConnectDevice(), int(LINK_OK));
        QVERIFY(data.connected);

        app.exitInstance();
        // exitInstance stops the demo unit and puts COM1's default path back.
        QVERIFY(!app.demoUnit());
        QCOMPARE(QString::fromLocal8Bit(GetPortDevice(1)), QStringLiteral("/dev/ttyS0"));
    }

    void ctrlSSavesTheDocument() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        int asked = 0;
        // The chooser's answer has no suffix; the save adds ".dm" to it.
        const QString chosen = apptest::userDirs().work.filePath("first");
        melkaron::setFileChooser([&](const melkaron::FileRequest& request) {
            ++asked;
            // The checks run in a lambda called at once, because QVERIFY and QCOMPARE use a plain
            // return, and the chooser itself must still return a path.
            [&] {
                QVERIFY(request.save);
                // Nothing names the panel yet: the date does.
                const QString name = QFileInfo(request.suggested).fileName();
                QVERIFY2(QRegularExpression(QStringLiteral(R"(^Melkaron \d{4}-\d{2}-\d{2}\.dm$)"))
                             .match(name)
                             .hasMatch(),
                         qPrintable(name));
                QCOMPARE(request.suffix, QStringLiteral("dm"));
            }();
            return chosen;
        });
        // The frame is made the active window before Ctrl+S is sent, so its shortcut receives the
        // key.
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));

        QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(asked, 1);
        const QString saved = chosen + ".dm";
        QByteArray bytes = readAll(saved);
        // The file has the length the encoder gives for the record, and its first eight bytes are
        // the fixed start of the document format.
        QCOMPARE(bytes.size(), qsizetype(melkaron::encodeDocument(app.document()->data()).size()));
        QCOMPARE(bytes.left(8), QByteArray("\x06\x14\x01\x01ORVE", 8));
        QCOMPARE(frame->windowTitle(), QStringLiteral("Melkaron - first.dm"));

        // An edit marks the caption until the next save.
        app.document()->data().mic_vol = 0x1F;
        // updateTitle recomputes the caption from the document as it now stands, which adds the "
        // *" after the direct edit.
        frame->updateTitle();
        QCOMPARE(frame->windowTitle(), QStringLiteral("Melkaron - first.dm *"));
        QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
        // The second Ctrl+S writes to the same file without asking for a name again.
        QCOMPARE(asked, 1);
        bytes = readAll(saved);
        QCOMPARE(bytes, melkaron::qtBytes(melkaron::encodeDocument(app.document()->data())));
        // mic_vol is stored as four bytes, low byte first, at offset 644: 0x1F gives 1f 00 00 00.
        QCOMPARE(bytes.mid(644, 4), QByteArray("\x1f\x00\x00\x00", 4));
        QCOMPARE(frame->windowTitle(), QStringLiteral("Melkaron - first.dm"));
        QVERIFY(boxes.boxes.isEmpty());
        melkaron::setFileChooser(nullptr);
    }

    void ctrlSNeedsAnUnlockedPanel() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        int asked = 0;
        melkaron::setFileChooser([&](const melkaron::FileRequest&) {
            ++asked;
            return apptest::userDirs().work.filePath("locked.dm");
        });
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));

        // With panel_unlocked at 0 and deviceStateChanged emitted, Save is disabled. Both the
        // shortcut and saveDocument() then do nothing: no name is asked for and no file is
        // written.
        app.document()->data().panel_unlocked = 0;
        emit frame->view()->deviceStateChanged();
        QVERIFY(!frame->saveAction()->isEnabled());
        QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!frame->saveDocument());
        QCOMPARE(asked, 0);
        QVERIFY(!QFile::exists(apptest::userDirs().work.filePath("locked.dm")));

        app.document()->data().panel_unlocked = 1;
        emit frame->view()->deviceStateChanged();
        QVERIFY(frame->saveAction()->isEnabled());
        melkaron::setFileChooser(nullptr);
    }

    void opensADocumentAtStart() {
        CQVDATA source;
        source.InitData();
        source.model = 6;
        source.mic_vol = 7;
        source.music_vol = 9;
        const QString path = apptest::userDirs().work.filePath("song.dm");
        QVERIFY(melkaron::saveDocument(melkaron::corePath(path), source));

        apptest::MessageCatcher boxes;
        CTovarApp app;
        // A path after the port arguments opens that document at start. The caption still shows
        // the default, not the file name.
        QVERIFY(app.initInstance(onUnit() << path));
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(app.document()->data().mic_vol, 7);
        QCOMPARE(app.document()->data().music_vol, 9);
        QCOMPARE(melkaron::qtPath(app.document()->path()), path);
        QCOMPARE(app.mainFrame()->windowTitle(), QStringLiteral("Melkaron - MORAVINTHELIC"));
    }

    void openingADocumentKeepsTheProgramList() {
        CQVDATA source;
        source.InitData();
        source.prog_used[4] = 1;
        std::strcpy(source.prog_name[4], "From file");
        const QString path = apptest::userDirs().work.filePath("list.dm");
        QVERIFY(melkaron::saveDocument(melkaron::corePath(path), source));

        // The document's own program list must survive opening a file whose list differs: slot 2
        // stays, and the file's slot 4 is not taken over.
        CTovarDoc doc;
        doc.data().prog_used[2] = 1;
        std::strcpy(doc.data().prog_name[2], "On the unit");
        std::string error;
        QVERIFY2(doc.open(melkaron::corePath(path), &error), error.c_str());
        QCOMPARE(doc.data().prog_used[2], 1);
        QCOMPARE(QByteArray(doc.data().prog_name[2]), QByteArray("On the unit"));
        QCOMPARE(doc.data().prog_used[4], 0);
    }

    // File › Save, then File › Open: the microphone EQ comes back whole.
    void savedDocumentGivesBackTheMicrophoneEq() {
        const QString path = apptest::userDirs().work.filePath("eq.dm");
        CTovarDoc saved;
        // Only bands 1 to 4 are set and compared; index 0 is left alone.
        for (int band = 1; band <= 4; ++band) {
            saved.data().mic_eq_gain[band] = 2 * band;
            saved.data().mic_eq_freq[band] = band + 10;
        }
        std::string error;
        QVERIFY2(saved.save(melkaron::corePath(path), &error), error.c_str());

        CTovarDoc opened;
        QVERIFY2(opened.open(melkaron::corePath(path), &error), error.c_str());
        for (int band = 1; band <= 4; ++band) {
            QCOMPARE(opened.data().mic_eq_gain[band], 2 * band);
            QCOMPARE(opened.data().mic_eq_freq[band], band + 10);
        }
        // A freshly opened document counts as unmodified.
        QVERIFY(!opened.isModified());
    }

    void badDocumentEndsTheStart_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        // A too-short file and an empty one share the format message; a file that is not there
        // gives the can't-open message instead.
        QTest::newRow("short") << QByteArray(100, '\x01') << true
                               << QStringLiteral("Unexpected file format.");
        QTest::newRow("empty") << QByteArray() << true << QStringLiteral("Unexpected file format.");
        QTest::newRow("missing") << QByteArray() << false << QStringLiteral("Can't open file");
    }
    void badDocumentEndsTheStart() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        const QString path = apptest::userDirs().work.filePath("bad.dm");
        // Removed first so that the "missing" row really has no file left from an earlier row.
        QFile::remove(path);
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        apptest::MessageCatcher boxes;
        CTovarApp app;
        // A bad document ends the start with exit code 1, no frame, and one warning box whose text
        // begins with the row's message.
        QVERIFY(!app.initInstance(onUnit() << path));
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(!app.mainFrame());
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.startsWith(message), qPrintable(boxes.boxes[0].text));
        QCOMPARE(boxes.boxes[0].icon, MessageIcon::Warning);
        // The port is closed again on the way out.
        QCOMPARE(npTTYInfo->port_handle, intptr_t(-1));
    }

    void menusSwapWithTheLanguage() {
        Settings::setLanguage(QStringLiteral("chinese"));
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        // Compared item by item with chineseMenu(), then checked that every item has a key and
        // that no key repeats among siblings.
        QCOMPARE(describeMenu(frame->menuBar()), chineseMenu());
        QCOMPARE(missingMnemonics(frame->menuBar()), QStringList());

        frame->commandAction(CMainFrame::ID_ENGLISH)->trigger();
        QCOMPARE(int(ver_lang), 1);
        QCOMPARE(frame->installedMenu(), int(CMainFrame::IDR_MENU_ENGLISH));
        QCOMPARE(describeMenu(frame->menuBar()), englishMenu());
        QCOMPARE(missingMnemonics(frame->menuBar()), QStringList());
        QCOMPARE(Settings::language(), QStringLiteral("english"));

        // The checked item again: nothing moves, the mark stays.
        frame->commandAction(CMainFrame::ID_ENGLISH)->trigger();
        QCOMPARE(describeMenu(frame->menuBar()), englishMenu());

        frame->commandAction(CMainFrame::ID_CHINESE)->trigger();
        QCOMPARE(int(ver_lang), 0);
        QCOMPARE(describeMenu(frame->menuBar()), chineseMenu());
        QCOMPARE(Settings::language(), QStringLiteral("chinese"));
    }

    // One action per command: a key is never held by two, whichever
    // language the menu speaks, and it still works once a menu was open.
    void shortcutsWorkAfterAMenuWasOpened() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // Each of these must belong to exactly one action in the frame, after switching to English
        // and again after Chinese, so rebuilding the menus leaves no key held twice.
        const QList<QKeySequence> keys = {
            QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_O),
            QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::Key_F1)};
        for (int language : {CMainFrame::ID_ENGLISH, CMainFrame::ID_CHINESE}) {
            frame->commandAction(language)->trigger();
            for (const QKeySequence& key : keys) {
                int holders = 0;
                for (const QAction* a : frame->findChildren<QAction*>()) {
                    if (a->shortcuts().contains(key)) ++holders;
                }
                QVERIFY2(holders == 1, qPrintable(key.toString()));
            }
        }
        // Each popup is opened through the menu bar and hidden again; after that, Ctrl+O must
        // still reach the chooser and F1 must still open help.
        for (QAction* top : frame->menuBar()->actions()) {
            frame->menuBar()->setActiveAction(top);
            QVERIFY(QTest::qWaitForWindowExposed(top->menu()));
            top->menu()->hide();
        }
        int asked = 0;
        // Returns an empty name, as when the user cancels; only the call count matters here.
        melkaron::setFileChooser([&](const melkaron::FileRequest&) {
            ++asked;
            return QString();
        });
        frame->activateWindow();
        QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
        melkaron::setFileChooser(nullptr);
        QCOMPARE(asked, 1);
        QTest::keyClick(frame, Qt::Key_F1);
        QVERIFY(melkaron::HelpWindow::current());
        QVERIFY(melkaron::HelpWindow::current()->isVisible());
        melkaron::HelpWindow::current()->close();
    }

    void connectAndDisconnectFollowTheState() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        CQVDATA& data = app.document()->data();
        auto connectItem = [&] { return frame->commandAction(CMainFrame::ID_CONNECT); };
        auto disconnectItem = [&] { return frame->commandAction(CMainFrame::ID_DISCONNECT); };
        QVERIFY(connectItem()->isEnabled());
        QVERIFY(!disconnectItem()->isEnabled());

        data.connected = 1;
        // The Connect action's parent is the Device menu. Emitting aboutToShow is what makes the
        // items follow the record's connected flag.
        QMenu* device = qobject_cast<QMenu*>(connectItem()->parent());
        QVERIFY(device);
        emit device->aboutToShow();
        QVERIFY(!connectItem()->isEnabled());
        QVERIFY(disconnectItem()->isEnabled());

        // The other language's menu follows as well.
        frame->commandAction(CMainFrame::ID_ENGLISH)->trigger();
        QVERIFY(!connectItem()->isEnabled());
        QVERIFY(disconnectItem()->isEnabled());

        data.connected = 0;
        // deviceStateChanged is the other route by which the items follow the flag.
        emit frame->view()->deviceStateChanged();
        QVERIFY(connectItem()->isEnabled());
        QVERIFY(!disconnectItem()->isEnabled());
    }

    // Reads are checked until the user turns that off in the Device menu;
    // the choice is kept for the next start and decides how often a connect
    // asks the unit for its settings.
    void readCheckIsAMenuChoiceKeptAcrossStarts() {
        apptest::MessageCatcher boxes;
        {
            CTovarApp app;
            QVERIFY(app.initInstance(onUnit()));
            QAction* check = app.mainFrame()->commandAction(CMainFrame::ID_VERIFY_READS);
            QVERIFY(check);
            QVERIFY(check->isCheckable());
            QVERIFY(check->isChecked());
            QVERIFY(app.document()->session().verifiesReads());
            check->trigger();
            QVERIFY(!check->isChecked());
            QVERIFY(!app.document()->session().verifiesReads());
            QVERIFY(!Settings::verifiesReads());
        }

        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        melkaron::DeviceSession& session = app.document()->session();
        QAction* check = frame->commandAction(CMainFrame::ID_VERIFY_READS);
        QVERIFY(!check->isChecked());
        QVERIFY(!session.verifiesReads());
        // ClearLog lets settingsReads count only this connect's requests: one with checking off,
        // two with it on.
        m_unit->ClearLog();
        frame->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QCOMPARE(app.document()->data().connected, 1);
        QCOMPARE(settingsReads(*m_unit), 1);
        frame->commandAction(CMainFrame::ID_DISCONNECT)->trigger();

        // On again by the menu's keys.
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QMenu* device = qobject_cast<QMenu*>(check->parent());
        QVERIFY(device);
        // Opens the Device menu through the bar and presses V, the mnemonic of the read-check
        // item.
        frame->menuBar()->setActiveAction(device->menuAction());
        QVERIFY(QTest::qWaitForWindowExposed(device));
        QTest::keyClick(device, Qt::Key_V);
        QVERIFY(check->isChecked());
        QVERIFY(session.verifiesReads());
        QVERIFY(Settings::verifiesReads());
        m_unit->ClearLog();
        frame->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QCOMPARE(app.document()->data().connected, 1);
        QCOMPARE(settingsReads(*m_unit), 2);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    }

    void trafficLogOpensOnceFromTheMenu() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        // The log is a single instance: the menu shows it already polling, a second trigger keeps
        // the same one as the frame's only such child, and deleting it clears instance().
        QVERIFY(!CDlgTraffic::instance());
        frame->commandAction(CMainFrame::ID_TRAFFIC_LOG)->trigger();
        CDlgTraffic* log = CDlgTraffic::instance();
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(log->polling());
        frame->commandAction(CMainFrame::ID_TRAFFIC_LOG)->trigger();
        QCOMPARE(CDlgTraffic::instance(), log);
        QCOMPARE(frame->findChildren<CDlgTraffic*>().size(), 1);
        delete log;
        QVERIFY(!CDlgTraffic::instance());
    }

    void frameIsFixedAroundThePanel() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance(onUnit()));
        CMainFrame* frame = app.mainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QCOMPARE(frame->centralWidget(), frame->view());
        // The panel is 800×600 and the frame is fixed to fit it, with the menu bar and status bar
        // added to its height and no maximize button.
        QCOMPARE(frame->view()->size(), QSize(800, 600));
        QCOMPARE(frame->minimumSize(), frame->maximumSize());
        // The status strip stands below the panel, not over it.
        QStatusBar* strip = frame->findChild<QStatusBar*>();
        QVERIFY(strip);
        QCOMPARE(frame->size().height(), 600 + frame->menuBar()->height() + strip->height());
        QVERIFY(strip->geometry().top() >= frame->view()->geometry().bottom());
        QVERIFY(!(frame->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!frame->findChild<QToolBar*>());
        // Switching language rebuilds the menu; once the events have run, the panel keeps its
        // size.
        frame->commandAction(CMainFrame::ID_CHINESE)->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(frame->view()->size(), QSize(800, 600));
        apptest::saveScreenshot(frame, "mainframe_zh");

        // A menu of another height keeps the panel whole.
        frame->commandAction(CMainFrame::ID_ENGLISH)->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(frame->view()->size(), QSize(800, 600));
        QCOMPARE(frame->minimumSize(), frame->maximumSize());
        apptest::saveScreenshot(frame, "mainframe_en");
    }

    // Behind a start picture the frame shows the picture, builds once it has
    // painted, and the panel's first paint is already whole: an EQ graph
    // drawn a moment later would flash black where the picture showed it. A
    // frame built at once leaves the graph for just after its first paint.
    void firstPaintOfAFrame_data() {
        QTest::addColumn<bool>("behindPicture");
        QTest::newRow("behind a start picture") << true;
        QTest::newRow("built at once") << false;
    }
    // With a picture, the central widget is a StartPicture until the panel is built, and grabFirst
    // runs on the built signal. The first grab's EQ graph area must then equal a later grab.
    // Without a picture, the panel is grabbed before show and that area must differ.
    void firstPaintOfAFrame() {
        QFETCH(bool, behindPicture);
        CTovarDoc doc;
        QImage picture;
        if (behindPicture) {
            // An 800×645 picture filled with one flat colour; here only whether there is a picture
            // matters.
            picture = QImage(800, 645, QImage::Format_RGB32);
            picture.fill(QColor(43, 45, 49));
        }
        CMainFrame frame(&doc, nullptr, picture);
        QCOMPARE(frame.isBuilt(), !behindPicture);
        QImage first;
        const auto grabFirst = [&] { first = frame.view()->grab().toImage(); };
        if (behindPicture) {
            QVERIFY(frame.centralWidget()->inherits("melkaron::StartPicture"));
            connect(&frame, &CMainFrame::built, this, grabFirst);
            frame.show();
            QTRY_VERIFY(frame.isBuilt());
            QCOMPARE(frame.centralWidget(), frame.view());
            QVERIFY(frame.commandAction(CMainFrame::ID_FILE_OPEN));
        } else {
            grabFirst();
            frame.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCoreApplication::processEvents();
        const QImage later = frame.view()->grab().toImage();
        const QRect graph = melkaron::geometry::kEqGraphRect;
        QCOMPARE(first.copy(graph) == later.copy(graph), behindPicture);
    }

    // A click on the picture, before the panel behind it is built, lands on
    // the panel's fader at that place once it is there.
    void clickOnThePictureReachesThePanel() {
        CTovarDoc shownDoc;
        // A frame built at once, used only to find the fader named 1001 and to grab a picture of
        // the whole frame.
        CMainFrame shown(&shownDoc);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        const auto* shownFader = shown.view()->findChild<QSlider*>(QStringLiteral("1001"));
        QVERIFY(shownFader);
        const QPoint at = shownFader->mapTo(&shown, shownFader->rect().center());
        const QImage picture = shown.grab().toImage();

        CTovarDoc doc;
        CMainFrame frame(&doc, nullptr, picture);
        frame.show();
        QVERIFY(!frame.isBuilt());
        // The click goes to the start picture at the fader's place while the panel does not yet
        // exist.
        QTest::mouseClick(frame.centralWidget(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(frame.isBuilt());
        auto* fader = frame.view()->findChild<QSlider*>(QStringLiteral("1001"));
        QVERIFY(fader->value() != shownFader->value());
        // The document's mic_vol is the fader's value negated.
        QCOMPARE(doc.data().mic_vol, -fader->value());
        // Not twice: the picture took it, the panel had it once.
        QCOMPARE(std::abs(fader->value() - shownFader->value()), fader->pageStep());
    }

    void aboutBox_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("ok");
        QTest::newRow("chinese") << 0
                                 << melkaron::qtText(melkaron::fromGbk("\xb9\xd8\xd3\xda"))  // 关于
                                 << melkaron::qtText(
                                        melkaron::fromGbk("\xc8\xb7\xb6\xa8(&Y)"));  // 确定(&Y)
        QTest::newRow("english") << 1 << QStringLiteral("About") << QStringLiteral("OK");
    }
    void aboutBox() {
        QFETCH(int, language);
        QFETCH(QString, caption);
        QFETCH(QString, ok);
        // Texts are registered and the language set without an app before the dialog is made,
        // since the titles are checked straight after construction.
        melkaron::registerTexts();
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        CAboutDlg dlg;
        QCOMPARE(dlg.windowTitle(), caption);
        QCOMPARE(dlg.okButton()->text(), ok);
        // The expected version line ends in a space, and the comparison holds it exactly.
        QCOMPARE(dlg.versionLine(), QStringLiteral("ZRN5.2B+ Version V2.0 "));
        QCOMPARE(dlg.companyLine(), QStringLiteral("MORAVINTHELIC"));
        const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "Build:2010-01-15"; }));
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return !l->pixmap().isNull(); }));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        apptest::saveScreenshot(&dlg, language ? "about_en" : "about_zh");

        // Queued so that it runs once exec() has started the dialog's event loop; exec() then
        // returns Accepted instead of waiting for a user.
        QTimer::singleShot(0, &dlg, [&] { dlg.okButton()->click(); });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    }
};

// QTEST_MAIN creates the application object and runs every private slot of AppTest, with init()
// and cleanup() around each one.
QTEST_MAIN(AppTest)
#include "test_app.moc"
