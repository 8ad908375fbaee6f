// The connect dialog on the simulated unit: the model it offers and stores,
// and the connect it runs through the document's session.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cstring>
#include <memory>

#include "gui_support.h"
#include "melkaron/core/models.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgconnect.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using melkaron::Settings;

namespace {

// The program's own wait, noting what the dialog showed while the unit was
// being asked.
class Watch : public melkaron::SessionWait {
public:
    Watch(CDlgConnect* dlg) : SessionWait(dlg), m_dlg(dlg) {}
    void jobStarted(const std::string& name) override {
        names << melkaron::qtText(name);
        animating = m_dlg->animation()->running();
        SessionWait::jobStarted(name);
    }
    QStringList names;
    bool animating = false;

private:
    CDlgConnect* m_dlg;
};

}  // namespace

class DlgConnectTest : public QObject {
    Q_OBJECT

private:
    guitest::UnitOnCom1 m_unit;
    unitsim::Simulator& m_sim = m_unit.sim;
    std::unique_ptr<CTovarDoc> m_doc;

    CQVDATA& data() { return m_doc->data(); }
    QString modelKey() const { return QStringLiteral("Settings/") + melkaron::kModelValueName; }

private slots:
    void initTestCase() {
        melkaron::registerTexts();
        QVERIFY(m_unit.open());
        melkaron::installWaitHook();
    }
    void cleanupTestCase() {
        melkaron::removeWaitHook();
        m_unit.close();
    }
    void init() {
        melkaron::setEnglish(true);
        apptest::clearSettings();
        m_sim.SetFaults({});
        m_sim.SetState(unitsim::DefaultUnitState());
        m_sim.ClearLog();
        m_doc = std::make_unique<CTovarDoc>();
    }
    void cleanup() {
        m_doc->session().setObserver(nullptr);
        if (data().connected) data().DisConnectDevice();
        m_doc.reset();
    }

    void textsAndScreenshots_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("write");
        QTest::newRow("chinese") << 0 << QString::fromUtf8("连接") << QString::fromUtf8("连机(&L)")
                                 << QString::fromUtf8("取消(&C)") << QString::fromUtf8("上传程式")
                                 << QString::fromUtf8("下载程式");
        QTest::newRow("english") << 1 << "Connect"
                                 << "Connect"
                                 << "Cancel"
                                 << "ReadFromDevice"
                                 << "WriteToDevice";
    }
    void textsAndScreenshots() {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, connect);
        QFETCH(QString, cancel);
        QFETCH(QString, read);
        QFETCH(QString, write);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        CDlgConnect dlg(*m_doc);
        QCOMPARE(dlg.windowTitle(), title);
        QCOMPARE(dlg.connectButton()->text(), connect);
        QCOMPARE(dlg.connectButton()->objectName(), QStringLiteral("1108"));
        QVERIFY(dlg.connectButton()->isDefault());
        QCOMPARE(dlg.cancelButton()->text(), cancel);
        QCOMPARE(dlg.cancelButton()->objectName(), QStringLiteral("2"));
        QCOMPARE(dlg.modelBox()->objectName(), QStringLiteral("1089"));
        QCOMPARE(dlg.animation()->objectName(), QStringLiteral("1082"));
        auto* readButton = dlg.findChild<QPushButton*>(QStringLiteral("1106"));
        auto* writeButton = dlg.findChild<QPushButton*>(QStringLiteral("1107"));
        QVERIFY(readButton && writeButton);
        QCOMPARE(readButton->text(), read);
        QCOMPARE(writeButton->text(), write);

        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!readButton->isVisible());
        QVERIFY(!writeButton->isVisible());
        QVERIFY(!dlg.animation()->running());
        QCOMPARE(QApplication::focusWidget(), dlg.modelBox());
        QTest::keyClick(dlg.modelBox(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.connectButton());
        QTest::keyClick(dlg.connectButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.cancelButton());
        for (QWidget* w : dlg.findChildren<QWidget*>()) {
            if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)))
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
        }
        apptest::saveScreenshot(&dlg, language ? "connect_en" : "connect_zh");
        dlg.animation()->start();
        QTRY_VERIFY(dlg.animation()->frame() >= 5);
        apptest::saveScreenshot(&dlg, language ? "connect_running_en" : "connect_running_zh");
        dlg.animation()->stop();
    }

    void offersTheModelList_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("nothing stored") << QVariant();
        QTest::newRow("its code") << QVariant(6);
        QTest::newRow("a code no entry has") << QVariant(3);
    }
    void offersTheModelList() {
        QFETCH(QVariant, stored);
        if (stored.isValid()) Settings::store().setValue(modelKey(), stored);
        CDlgConnect dlg(*m_doc);
        QCOMPARE(dlg.modelBox()->count(), melkaron::kModelCount);
        QCOMPARE(dlg.modelBox()->itemText(0), QStringLiteral("ZRN5.2B"));
        QCOMPARE(dlg.modelBox()->currentIndex(), 0);
        QCOMPARE(dlg.modelCode(), 6);
        QVERIFY(dlg.modelBox()->isEnabled());
        // Opening stores nothing.
        QCOMPARE(Settings::store().value(modelKey()), stored);
    }

    void modelIsFixedWhileConnected() {
        int status = -1;
        m_doc->session().run({}, [&](melkaron::Device& d) { status = d.handshake(6); });
        QCOMPARE(status, int(LINK_OK));
        QCOMPARE(data().connected, 1);
        CDlgConnect dlg(*m_doc);
        QVERIFY(!dlg.modelBox()->isEnabled());
        QVERIFY(dlg.connectButton()->isEnabled());
    }

    void choosingTheModelStoresIt() {
        Settings::store().setValue(modelKey(), 0);
        data().model = 0;
        CDlgConnect dlg(*m_doc);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.modelBox()->showPopup();
        QAbstractItemView* list = dlg.modelBox()->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(Settings::store().value(modelKey()).toInt(), 6);
        QCOMPARE(int(data().model), 6);
        QVERIFY(m_sim.ReceivedBytes().empty());
    }

    void connectReadsTheUnit() {
        unitsim::UnitState unit = unitsim::DefaultUnitState();
        unit.programs[4].used = true;
        unit.programs[4].name.fill(' ');
        std::memcpy(unit.programs[4].name.data(), "Ballad", 6);
        m_sim.SetState(unit);
        Settings::store().setValue(modelKey(), 3);
        data().model = 0;

        CDlgConnect dlg(*m_doc);
        Watch watch(&dlg);
        m_doc->session().setObserver(&watch);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseClick(dlg.connectButton(), Qt::LeftButton);

        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(watch.names, QStringList{QStringLiteral("Connect")});
        QVERIFY(watch.animating);
        // It moved during the wait and stopped with it.
        QVERIFY(dlg.animation()->frame() > 0);
        QVERIFY(!dlg.animation()->running());

        QVERIFY(dlg.connectRan());
        const melkaron::ConnectResult& r = dlg.connectResult();
        QCOMPARE(r.connectStatus, int(LINK_OK));
        QCOMPARE(r.presetStatus, int(LINK_OK));
        QVERIFY(r.connected);
        QVERIFY(r.stateRead);
        QVERIFY(r.directoryRead);
        QCOMPARE(data().connected, 1);
        QCOMPARE(int(data().model), 6);
        QCOMPARE(data().prog_used[4], 1);
        QVERIFY(QByteArray(data().prog_name[4]).startsWith("Ballad"));
        QCOMPARE(Settings::store().value(modelKey()).toInt(), 6);
        QVERIFY(!m_sim.ReceivedFrames().empty());
    }

    // A unit that does not answer: the dialog still ends with OK and says
    // what happened; the caller reports it.
    void silentUnitIsReported() {
        unitsim::Faults faults;
        faults.silent = true;
        m_sim.SetFaults(faults);
        data().connected = 0;
        CDlgConnect dlg(*m_doc);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.connectButton()->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dlg.connectRan());
        QVERIFY(!dlg.connectResult().connected);
        QVERIFY(dlg.connectResult().connectStatus != LINK_OK);
        QVERIFY(!dlg.connectResult().stateRead);
        QCOMPARE(data().connected, 0);
        QVERIFY(!dlg.animation()->running());
    }

    void cancelSendsNothing() {
        CDlgConnect dlg(*m_doc);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.connectRan());
        QVERIFY(m_sim.ReceivedBytes().empty());
        QCOMPARE(data().connected, 0);
        QVERIFY(!Settings::store().contains(modelKey()));
    }
};

QTEST_MAIN(DlgConnectTest)
#include "test_dlgconnect.moc"
