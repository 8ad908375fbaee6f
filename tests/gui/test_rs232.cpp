/*
 * Exercises the RS232 settings dialog and the path from choosing a COM number to an open port:
 * button states per stored number, texts in each language, a device path kept per number, the
 * settings written on accept, and the main menu flow through CTovarApp. Each test starts from
 * cleared settings, no stored device paths, Chinese texts, port 1 and a freshly started
 * unitsim::Simulator whose DevicePath is opened as the port. cleanup closes the connection before
 * dropping the simulator. Failure messages from portFailureText are checked for busy,
 * inaccessible, refused and missing devices.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>

#include "gui_support.h"
#include "melkaron/app/mainframe.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgrs232.h"
#include "melkaron/dialogs/dlgtraffic.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using guitest::onModal;

using melkaron::Settings;

namespace {

// Builds the list the dialog takes, indexed from COM1 at 0, so COM n's path is at n - 1.
QStringList defaultDevices() {
    QStringList devices;
    for (int n = 1; n <= CDlgRS232::kPorts; ++n) devices.append(Settings::portDevice(n));
    return devices;
}

}  // namespace

class Rs232Test : public QObject {
    Q_OBJECT

private:
    // Recreated by init for every test; unitPath is the path tests type into the dialog or pass as
    // --port.
    std::unique_ptr<unitsim::Simulator> m_unit;
    QString unitPath() const { return QString::fromStdString(m_unit->DevicePath()); }

private slots:
    void initTestCase() { melkaron::registerTexts(); }
    void init() {
        apptest::clearSettings();
        // Clearing every stored path keeps a previous test's choice out of defaultDevices.
        for (int n = 1; n <= CDlgRS232::kPorts; ++n) Settings::setPortDevice(n, QString());
        melkaron::setEnglish(false);
        // Known starting number for checks such as cancelKeepsEverything, which expects it
        // unchanged.
        rs232_port = 1;
        m_unit = std::make_unique<unitsim::Simulator>(6);
        QVERIFY2(m_unit->Start(), m_unit->LastError().c_str());
    }
    void cleanup() {
        // Closing first releases the port while the simulator's device still exists.
        CloseConnection();
        m_unit.reset();
    }

    // Each row gives a stored number and the button expected checked; 11 matches no button, so
    // like 0 it checks none.
    void opensAtTheStoredPort_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("checked");
        QTest::newRow("COM1") << 1 << 1;
        QTest::newRow("COM4") << 4 << 4;
        QTest::newRow("COM10") << 10 << 10;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("COM11") << 11 << 0;
    }
    void opensAtTheStoredPort() {
        QFETCH(int, stored);
        QFETCH(int, checked);
        CDlgRS232 dlg(stored, defaultDevices(), {});
        QCOMPARE(dlg.selectedPort(), checked);
        for (int n = 1; n <= CDlgRS232::kPorts; ++n) {
            QCOMPARE(dlg.portButton(n)->isChecked(), n == checked);
            QCOMPARE(dlg.portButton(n)->text(), QStringLiteral("COM%1").arg(n));
            // Control ids rise by one per number, so COM1 carries 1084 and COM10 carries 1093.
            QCOMPARE(dlg.portButton(n)->property("controlId").toInt(), 1083 + n);
        }
        // Nothing to confirm until a number is chosen.
        QCOMPARE(dlg.okButton()->isEnabled(), checked != 0);
        // The box shows the stored number's own entry, devices[checked - 1].
        if (checked) QCOMPARE(dlg.deviceBox()->currentText(), Settings::portDevice(checked));
    }

    void textsFollowTheLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        // Decodes the GBK bytes with fromGbk, then converts with qtText, so the expected texts
        // compare as QStrings.
        auto fromGbk = [](const char* bytes) { return melkaron::qtText(melkaron::fromGbk(bytes)); };
        QTest::newRow("chinese") << 0 << fromGbk("\xb4\xae\xbf\xda\xc9\xe8\xd6\xc3")  // 串口设置
                                 << fromGbk("\xb6\xcb\xbf\xda\xba\xc5")               // 端口号
                                 << fromGbk("\xc8\xb7\xb6\xa8(&Y)")                   // 确定(&Y)
                                 << fromGbk("\xc8\xa1\xcf\xfb(&C)");                  // 取消(&C)
        QTest::newRow("english") << 1 << "RS232 Setting"
                                 << "RS232 port"
                                 << "OK"
                                 << "Cancel";
    }
    void textsFollowTheLanguage() {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, group);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // The row value is compared with APPLANG_ENGLISH to pick the language before the dialog is
        // built.
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        CDlgRS232 dlg(2, defaultDevices(), melkaron::qtTexts(melkaron::serialDevicesPresent()));
        QCOMPARE(dlg.windowTitle(), title);
        QCOMPARE(dlg.findChild<QGroupBox*>()->title(), group);
        QCOMPARE(dlg.okButton()->text(), ok);
        QStringList buttons;
        // Cancel is looked up by its text among all push buttons rather than through an accessor.
        for (QPushButton* b : dlg.findChildren<QPushButton*>()) buttons.append(b->text());
        QVERIFY(buttons.contains(cancel));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        apptest::saveScreenshot(&dlg, language ? "rs232_en" : "rs232_zh");
    }

    void eachNumberKeepsItsOwnDevice() {
        const QStringList devices = defaultDevices();
        CDlgRS232 dlg(3, devices, {});
        // devices[2] is COM3's entry.
        QCOMPARE(dlg.deviceBox()->currentText(), devices[2]);
        dlg.deviceBox()->setEditText("/dev/ttyUSB7");
        // Moving to COM4 shows its own path while the dialog holds the path typed for COM3.
        dlg.portButton(4)->click();
        QCOMPARE(dlg.deviceBox()->currentText(), devices[3]);
        dlg.portButton(3)->click();
        QCOMPARE(dlg.deviceBox()->currentText(), QStringLiteral("/dev/ttyUSB7"));
        const QMap<int, QString> expected{{3, QStringLiteral("/dev/ttyUSB7")}};
        // Only numbers whose path differs from the list given are reported: COM4 was visited but
        // left alone, so only COM3 appears.
        QCOMPARE(dlg.changedDevices(), expected);

        // A path of only spaces disables OK, so no number can be confirmed without a device.
        dlg.deviceBox()->setEditText("  ");
        QVERIFY(!dlg.okButton()->isEnabled());
    }

    void choosingCom10StoresItAndReopens() {
        CDlgRS232 dlg(1, defaultDevices(), melkaron::qtTexts(melkaron::serialDevicesPresent()));
        dlg.show();
        dlg.portButton(10)->click();
        dlg.deviceBox()->setEditText(unitPath());
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        // Stores the number and changed paths and opens the port; on failure the result feeds
        // portFailureText.
        const melkaron::PortOpenResult opened =
            melkaron::applyRs232Choice(dlg.selectedPort(), dlg.changedDevices());
        QVERIFY2(opened.ok, melkaron::portFailureText(opened).c_str());
        // The number is kept both as an integer and as a COM name, with its path under
        // Ports/COM10.
        QCOMPARE(Settings::store().value("Settings/RS232Port").toInt(), 10);
        QCOMPARE(Settings::store().value("Settings/RS232PortString").toString(),
                 QStringLiteral("COM10"));
        QCOMPARE(Settings::store().value("Ports/COM10").toString(), unitPath());
        // The link layer's globals follow the choice: rs232_port, the open port record's number
        // and GetPortDevice's lookup.
        QCOMPARE(rs232_port, 10);
        QCOMPARE(int(npTTYInfo->port_number), 10);
        QCOMPARE(QString::fromLocal8Bit(GetPortDevice(10)), unitPath());

        CQVDATA data;
        data.InitData();
        // The same model number the simulator was built with, so ConnectDevice's handshake over
        // the new port can succeed.
        data.model = 6;
        QCOMPARE(data.ConnectDevice(), int(LINK_OK));
    }

    void theMenuItemRunsTheDialog() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        // --port gives COM1 a path for this run only; the later check on Ports/COM1 confirms it is
        // not saved.
        QVERIFY(app.initInstance({"melkaron", "--port", unitPath()}));
        // A second unit, so its frame counter shows the reopened port reached the new device.
        unitsim::Simulator other(6);
        QVERIFY(other.Start());
        const QString otherPath = QString::fromStdString(other.DevicePath());

        // Set up before the trigger that opens the dialog, so the handler is waiting when it
        // appears.
        onModal<CDlgRS232>([&](CDlgRS232* dlg) {
            QCOMPARE(dlg->selectedPort(), 1);
            QCOMPARE(dlg->deviceBox()->currentText(), unitPath());
            dlg->portButton(7)->click();
            dlg->deviceBox()->setEditText(otherPath);
            dlg->okButton()->click();
        });
        app.mainFrame()->commandAction(CMainFrame::ID_RS232)->trigger();

        // Any message box caught means the switch failed; the first one's text is shown.
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(Settings::rs232Port(), 7);
        QCOMPARE(Settings::store().value("Ports/COM7").toString(), otherPath);
        // The path given for this run was not chosen again, so it stays unsaved.
        QVERIFY(!Settings::store().contains("Ports/COM1"));
        QVERIFY(npTTYInfo->port_handle >= 0);
        CQVDATA& data = app.document()->data();
        data.model = 6;
        QCOMPARE(data.ConnectDevice(), int(LINK_OK));
        // Frames at the second unit prove the handshake went to the newly chosen path.
        QVERIFY(other.GetCounters().frames_received > 0);
    }

    // The port opened again has had no handshake: Connect is offered, and
    // sends are not tried as if connected.
    void reopenedPortCountsAsNotConnected() {
        // Connecting first gives a connected state for the reopen to clear.
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance({"melkaron", "--port", unitPath()}));
        CMainFrame* frame = app.mainFrame();
        frame->commandAction(CMainFrame::ID_CONNECT)->trigger();
        CQVDATA& data = app.document()->data();
        QCOMPARE(data.connected, 1);
        QVERIFY(!frame->commandAction(CMainFrame::ID_CONNECT)->isEnabled());

        // OK with nothing changed still reopens the port, which must reset connected to 0.
        onModal<CDlgRS232>([](CDlgRS232* dlg) { dlg->okButton()->click(); });
        frame->commandAction(CMainFrame::ID_RS232)->trigger();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(data.connected, 0);
        QVERIFY(frame->commandAction(CMainFrame::ID_CONNECT)->isEnabled());
        // Either language's wording is accepted.
        QVERIFY(frame->statusText().contains("Not connected") ||
                frame->statusText().contains(QString::fromUtf8("未连接")));
    }

    void cancelKeepsEverything() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance({"melkaron", "--port", unitPath()}));
        // Kept so the test can show Cancel left the very same open port.
        const intptr_t handle = npTTYInfo->port_handle;
        onModal<CDlgRS232>([](CDlgRS232* dlg) {
            dlg->portButton(5)->click();
            // Rejecting instead of OK: the COM5 click must not reach the settings or the port.
            dlg->reject();
        });
        app.mainFrame()->commandAction(CMainFrame::ID_RS232)->trigger();
        QCOMPARE(npTTYInfo->port_handle, handle);
        QCOMPARE(rs232_port, 1);
        // Nothing was written at all, since init cleared the store.
        QVERIFY(!Settings::store().contains("Settings/RS232Port"));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void busyPortIsReported() {
        const QByteArray path = QFile::encodeName(unitPath());
        // An exclusive flock on a separate descriptor makes the device busy for the app's own
        // open.
        const int holder = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);

        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance({"melkaron", "--port", unitPath()}));
        boxes.boxes.clear();  // COM1 is the same busy device; its box is not the point
        onModal<CDlgRS232>([&](CDlgRS232* dlg) {
            dlg->portButton(2)->click();
            dlg->deviceBox()->setEditText(unitPath());
            dlg->okButton()->click();
        });
        app.mainFrame()->commandAction(CMainFrame::ID_RS232)->trigger();
        ::close(holder);

        // Exactly one box, for the COM2 choice.
        QCOMPARE(boxes.boxes.size(), 1);
        const melkaron::MessageRecord box = boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, melkaron::MessageIcon::Error);
        QVERIFY(box.hasOwner);
        QVERIFY(box.text.startsWith(QLatin1String(melkaron::kPortFailedText)));
        QVERIFY2(box.text.contains(unitPath() + " is in use by another program"),
                 qPrintable(box.text));
        // The choice is kept, so the user can retry once the other program lets go.
        QCOMPARE(Settings::rs232Port(), 2);
        // The failed open leaves no handle (-1); once the holder is closed, openPort succeeds with
        // the kept number.
        QCOMPARE(npTTYInfo->port_handle, intptr_t(-1));
        QVERIFY(melkaron::openPort().ok);
    }

    void permissionProblemNamesTheGroup() {
        // An ordinary file in the work directory serves as the device whose group the message must
        // name.
        const QString device = apptest::userDirs().work.filePath("ttyFAKE0");
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray path = QFile::encodeName(device);
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);
        // A root-owned group would make the advice name root; as root the file is handed to
        // dialout, or the test is skipped.
        if (st.st_gid == 0) {
            // As root: hand the file to the group that owns serial ports.
            const group* dialout = ::getgrnam("dialout");
            if (!dialout || ::chown(path.constData(), -1, dialout->gr_gid) != 0) {
                QSKIP("no group other than root to give the file to");
            }
            QCOMPARE(::stat(path.constData(), &st), 0);
        }
        // The group name the advice must quote.
        const QString name = QString::fromLocal8Bit(::getgrgid(st.st_gid)->gr_name);

        // A hand-built failed result for COM3 with EACCES, so only the message wording is under
        // test.
        const QString text = melkaron::qtText(
            melkaron::portFailureText({false, 3, melkaron::coreText(device), EACCES, {}}));
        QVERIFY(text.startsWith(QLatin1String(melkaron::kPortFailedText)));
        QVERIFY2(text.contains(device), qPrintable(text));
        QVERIFY2(text.contains("\"" + name + "\""), qPrintable(text));
        // Either the usermod advice or the hint to log in again is accepted.
        QVERIFY2(text.contains("usermod -aG " + name + " $USER") ||
                     text.contains("log out and in again", Qt::CaseInsensitive),
                 qPrintable(text));
    }

    // A pseudo-terminal (group tty) of someone else: joining "tty" would let
    // a user write to every terminal, so that is never the advice.
    void terminalGroupIsNeverAdvised() {
        // The simulator's pseudo-terminal serves as a device owned by another user's terminal
        // group.
        unitsim::Simulator unit(6);
        QVERIFY2(unit.Start(), unit.LastError().c_str());
        const QString device = QString::fromStdString(unit.DevicePath());
        const QString text = melkaron::qtText(
            melkaron::portFailureText({false, 1, melkaron::coreText(device), EACCES, {}}));
        QVERIFY2(text.contains("belongs to another user"), qPrintable(text));
        QVERIFY2(!text.contains("usermod"), qPrintable(text));
        QVERIFY2(!text.contains("\"tty\""), qPrintable(text));
    }

    // A COM number may stand for a serial device server: the program opens
    // its address, Connect reads the unit through it and the traffic log
    // shows the unit's bytes as on a local port.
    void aComNumberMayStandForADeviceServer() {
        unitsim::Simulator server(6);
        // Port 0 lets the system choose; DevicePath then gives the address typed into the box.
        QVERIFY2(server.StartTcp(0), server.LastError().c_str());
        const QString address = QString::fromStdString(server.DevicePath());
        apptest::MessageCatcher boxes;
        CTovarApp app;
        // The app starts on the local unit, so the two frame counters show which device saw
        // traffic.
        QVERIFY(app.initInstance({"melkaron", "--port", unitPath()}));
        CMainFrame* frame = app.mainFrame();
        onModal<CDlgRS232>([&](CDlgRS232* dlg) {
            dlg->portButton(4)->click();
            dlg->deviceBox()->setEditText(address);
            dlg->okButton()->click();
        });
        frame->commandAction(CMainFrame::ID_RS232)->trigger();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(Settings::store().value("Ports/COM4").toString(), address);

        // The log is opened before Connect so it records the handshake.
        frame->commandAction(CMainFrame::ID_TRAFFIC_LOG)->trigger();
        CDlgTraffic* log = CDlgTraffic::instance();
        QVERIFY(log);
        frame->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QCOMPARE(app.document()->data().connected, 1);
        QVERIFY(server.GetCounters().frames_received > 0);
        // No frames at the local unit prove Connect went only through the server.
        QCOMPARE(m_unit->GetCounters().frames_received, uint64_t(0));
        // QTRY polls while events are processed, giving the log time to show the exchange.
        QTRY_VERIFY2(log->view()->toPlainText().contains(QStringLiteral("ConnectDevice")),
                     qPrintable(log->view()->toPlainText()));
        delete log;
    }

    void aRefusedDeviceServerIsNamed() {
        QString address;
        {
            // Destroyed at the block's end, so the address it listened on now refuses connections.
            unitsim::Simulator gone(6);
            QVERIFY2(gone.StartTcp(0), gone.LastError().c_str());
            address = QString::fromStdString(gone.DevicePath());
        }
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance({"melkaron", "--port", unitPath()}));
        onModal<CDlgRS232>([&](CDlgRS232* dlg) {
            dlg->portButton(5)->click();
            dlg->deviceBox()->setEditText(address);
            dlg->okButton()->click();
        });
        app.mainFrame()->commandAction(CMainFrame::ID_RS232)->trigger();

        QCOMPARE(boxes.boxes.size(), 1);
        const QString text = boxes.boxes.first().text;
        QVERIFY(text.startsWith(QLatin1String(melkaron::kPortFailedText)));
        QVERIFY2(text.contains(address.mid(int(qstrlen("tcp://"))) + " refused the connection"),
                 qPrintable(text));
        // The choice is stored despite the failed open.
        QCOMPARE(Settings::rs232Port(), 5);
    }

    void missingDeviceIsNamed() {
        const QString text =
            melkaron::qtText(melkaron::portFailureText({false, 1, "/dev/ttyNOPE9", ENOENT, {}}));
        QCOMPARE(text, QStringLiteral("RS232 Connection failed.\r\nPlease select another port."
                                      "\r\n\r\nThere is no device /dev/ttyNOPE9."));
    }
};

QTEST_MAIN(Rs232Test)
#include "test_rs232.moc"
