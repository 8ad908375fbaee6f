// The program list, the panel's files, documents and the front-panel lock,
// through the widgets against the simulated unit: what is asked, what is
// said, and what reaches the unit (or does not).
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "gui_support.h"
#include "melkaron/app/mainframe.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/core/backups.h"
#include "melkaron/core/effectfile.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlglock.h"
#include "melkaron/dialogs/dlgrestore.h"
#include "melkaron/dialogs/dlgstorename.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using guitest::onModal;

using namespace melkaron;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;
const QString kOverwriteQuestion =
    QStringLiteral("This overwrites the programs stored in the unit. Continue?");

// Returns true as soon as one frame begins with every byte of start, in order; frames shorter than
// start are skipped. For example, {0x50, 0x2A, 1} matches a frame 0x50 0x2A 0x01 0x07 but not 0x50
// 0x2A. An empty start matches the first frame of any non-empty list, and an empty list always
// gives false.
bool containsFrame(const Frames& frames, std::initializer_list<uint8_t> start) {
    for (const auto& f : frames) {
        if (f.size() >= start.size() && std::equal(start.begin(), start.end(), f.begin())) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each test gets a fresh simulated unit and a fresh application connected to it in init, with
// message boxes and file choosers answered by the fields below. The tests drive the panel through
// its widgets and then check the dialogs' texts, the simulator's state and the frames the
// simulator received.
class ProgramsTest : public QObject {
    Q_OBJECT

private:
    // The simulated unit the application talks to; it is created and started in init and destroyed
    // last in cleanup, after the application.
    std::unique_ptr<unitsim::Simulator> m_unit;
    // Rebuilt for every test so that no document, history or connection state carries over between
    // tests.
    std::unique_ptr<CTovarApp> m_app;
    // Every message box the application raised, in order; tests clear it before the step whose
    // messages they count.
    QList<MessageRecord> m_boxes;
    QList<QMessageBox::StandardButton> m_answers;  // taken in turn; Ok when empty
    // Returned unchanged for every file request, so a test sets it before the command that asks.
    // Save commands may add an extension to it, which the tests then append themselves.
    QString m_file;                                // what the file chooser answers

    CMainFrame* frame() { return m_app->mainFrame(); }
    EditHistory* history() { return frame()->history(); }
    // A reference into the live document: tests write it to change the panel state without the
    // widgets, and read it to see what a load or an undo left.
    CQVDATA& data() { return m_app->document()->data(); }
    template <typename T>
    T* control(int id) {
        T* w = frame()->view()->findChild<T*>(QString::number(id));
        if (!w) qFatal("no control %d", id);
        return w;
    }
    QTableWidget* list() { return control<QTableWidget>(1137); }
    // Selects a row the way a user would, by clicking its column-1 cell inside the viewport.
    void selectRow(int row) {
        QTableWidget* l = list();
        const QRect cell = l->visualRect(l->model()->index(row, 1));
        l->scrollToItem(l->item(row, 1));
        // The rectangle is taken again after scrollToItem, because scrolling moves the cell and a
        // rectangle from before the scroll could point at another row.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          l->visualRect(l->model()->index(row, 1)).center());
        Q_UNUSED(cell);
    }
    // Clicks two pixels above the viewport's bottom edge after scrolling to the end. This lands on
    // empty space only when the rows do not fill the viewport.
    void clickBelowLastRow() {
        QTableWidget* l = list();
        l->scrollToBottom();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          QPoint(l->viewport()->width() / 2, l->viewport()->height() - 2));
    }
    // Both tabs are reached by clicking fixed points in the view, so these points must stay on the
    // tabs if the layout changes.
    void presetTab() { guitest::clickAt(frame()->view(), QPoint(480, 316)); }
    void userTab() { guitest::clickAt(frame()->view(), QPoint(420, 316)); }
    // An empty string when no box was raised, so the failure messages below can always print it.
    QString lastText() const { return m_boxes.isEmpty() ? QString() : m_boxes.back().text; }

private slots:
    void init() {
        // Settings are cleared and the language fixed before the app starts, so the texts compared
        // below are the English ones whatever ran earlier.
        apptest::clearSettings();
        Settings::setLanguage(QStringLiteral("english"));
        m_unit = std::make_unique<unitsim::Simulator>(6);
        QVERIFY2(m_unit->Start(), m_unit->LastError().c_str());
        m_boxes.clear();
        m_answers.clear();
        // Each box is recorded, then answered with the next queued answer. Tests therefore queue
        // their answers before the action that raises the boxes.
        setMessageInterceptor([this](const MessageRecord& box) {
            m_boxes << box;
            return m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
        });
        setFileChooser([this](const FileRequest&) { return m_file; });
        m_app = std::make_unique<CTovarApp>();
        QVERIFY(m_app->initInstance(
            {"melkaron", "--port", QString::fromStdString(m_unit->DevicePath())}));
        // The connect must succeed silently; any box here fails setup and shows its text.
        frame()->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QCOMPARE(data().connected, 1);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        // Clearing the log makes every later check of ReceivedFrames see only the frames that the
        // test body caused.
        m_unit->ClearLog();
    }
    void cleanup() {
        // The application goes first, while the interceptor and chooser are still set, so whatever
        // it asks while closing is still answered by the lambdas above.
        m_app.reset();
        setMessageInterceptor(nullptr);
        setFileChooser(nullptr);
        CloseConnection();
        m_unit.reset();
    }

    void storeIntoAnEmptySlotAsksNothing() {
        // Row 7 is shown in the dialog as "memory :8", numbered from one, with the default name
        // the dialog offers.
        selectRow(7);
        onModal<CDlgSaveProgram>([](CDlgSaveProgram* dlg) {
            QCOMPARE(dlg->label()->text(), QStringLiteral("memory :8"));
            QCOMPARE(dlg->nameEdit()->text(), QStringLiteral("Memory"));
            dlg->nameEdit()->setText(QStringLiteral("Encore"));
            dlg->okButton()->click();
        });
        // The click opens the CDlgSaveProgram handled above. Because the slot is empty, no box is
        // expected, and the six name bytes on the unit must read back as typed.
        control<QPushButton>(1139)->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        const unitsim::UnitState unit = m_unit->State();
        QVERIFY(unit.programs[7].used);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(unit.programs[7].name.data()), 6),
                 QByteArray("Encore"));
        QVERIFY(list()->item(7, 1)->text().startsWith(QStringLiteral("Encore")));
    }

    void storeIntoAUsedSlotAsksAndNoSendsNothing() {
        selectRow(1);
        onModal<CDlgSaveProgram>([](CDlgSaveProgram* dlg) { dlg->okButton()->click(); });
        // The answer is queued before the click, so the interceptor gives No to the "Overwritten?"
        // box. The empty frame list shows that No stops the store before anything is sent.
        m_answers << QMessageBox::No;
        control<QPushButton>(1139)->click();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Overwritten?"));
        QCOMPARE(m_boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(m_unit->ReceivedFrames().empty());
    }

    // The unit answered the connect but not the read of its program list:
    // the list cannot tell a used slot from an empty one, so a store asks.
    void storeAfterAnUnreadListAsksFirst() {
        frame()->commandAction(CMainFrame::ID_DISCONNECT)->trigger();
        unitsim::Faults faults;
        // The handshake, then the presets and the settings, each read twice.
        faults.stop_after_frames = static_cast<int>(m_unit->GetCounters().frames_received) + 6;
        m_unit->SetFaults(faults);
        frame()->commandAction(CMainFrame::ID_CONNECT)->trigger();
        // Faults are reset right after the connect, so the store below meets a unit that answers
        // again. Only the stale list still makes it ask.
        m_unit->SetFaults(unitsim::Faults{});
        QCOMPARE(data().connected, 1);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(
            lastText().contains(QStringLiteral("\r\nprogram list: the unit did not reply\r\n")),
            qPrintable(lastText()));
        m_boxes.clear();
        m_unit->ClearLog();
        selectRow(1);
        onModal<CDlgSaveProgram>([](CDlgSaveProgram* dlg) { dlg->okButton()->click(); });
        m_answers << QMessageBox::No;
        control<QPushButton>(1139)->click();
        // Exactly one box, the overwrite question, and after No nothing reaches the unit, just as
        // with a slot known to be used.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Overwritten?"));
        QVERIFY(m_unit->ReceivedFrames().empty());
    }

    void blankNamesStoreTheDefaults() {
        selectRow(9);
        onModal<CDlgSaveProgram>([](CDlgSaveProgram* dlg) {
            // Spaces alone count as blank. The ten name bytes stored below are the default name
            // padded with spaces: "Memory" plus four.
            dlg->nameEdit()->setText(QStringLiteral("   "));
            dlg->okButton()->click();
        });
        control<QPushButton>(1139)->click();
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(m_unit->State().programs[9].name.data()), 10),
            QByteArray("Memory    "));

        presetTab();
        selectRow(3);
        // For presets the name sits at byte 64 of the preset record, and an empty name stores the
        // default "Preset".
        onModal<CDlgPreset>([](CDlgPreset* dlg) {
            dlg->nameEdit()->setText(QString());
            dlg->okButton()->click();
        });
        control<QPushButton>(1139)->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        const unitsim::UnitState unit = m_unit->State();
        const auto& preset = unit.presets[3];
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(preset.data()) + 64, 6),
                 QByteArray("Preset"));
        QVERIFY(list()->item(3, 1)->text().startsWith(QStringLiteral("Preset")));
    }

    void noRowSelectedAsksForOne() {
        // The seven presets leave room below the last row.
        presetTab();
        clickBelowLastRow();
        QCOMPARE(list()->selectionModel()->selectedRows().size(), 0);
        // Boxes raised while switching or clicking are dropped, so the count of two covers only
        // the two button presses.
        m_boxes.clear();
        control<QPushButton>(1139)->click();
        userTab();
        // The selection is cleared explicitly after the tab switch, so the user tab's button also
        // runs with no row selected.
        list()->clearSelection();
        control<QPushButton>(1140)->click();
        QCOMPARE(m_boxes.size(), 2);
        // Both the button on the preset tab and the one on the user tab must give the same
        // request, and neither sends a frame.
        for (const MessageRecord& box : m_boxes) {
            QCOMPARE(box.text, QStringLiteral("Please select a program first."));
        }
        QVERIFY(m_unit->ReceivedFrames().empty());
    }

    void presetModeHidesTheDeleteButtons() {
        QVERIFY(control<QPushButton>(1140)->isVisible());
        QVERIFY(control<QPushButton>(1105)->isVisible());
        presetTab();
        // The preset tab lists seven rows and the user tab thirty, checked again after switching
        // back below.
        QCOMPARE(list()->rowCount(), 7);
        QVERIFY(!control<QPushButton>(1140)->isVisible());
        QVERIFY(!control<QPushButton>(1105)->isVisible());
        // Nothing hidden to stumble on for a screen reader either.
        QVERIFY(!frame()->view()->findChild<QPushButton*>(QStringLiteral("1141")));
        apptest::saveScreenshot(frame()->view(), "programs-preset-en");
        // Switching language must relabel the buttons in place. The English labels are checked
        // after switching back, with screenshots kept of each state.
        frame()->commandAction(CMainFrame::ID_CHINESE)->trigger();
        QCOMPARE(control<QPushButton>(1138)->text(), QStringLiteral("调用程式"));
        apptest::saveScreenshot(frame()->view(), "programs-preset-zh");
        userTab();
        QCOMPARE(list()->rowCount(), 30);
        QVERIFY(control<QPushButton>(1140)->isVisible());
        apptest::saveScreenshot(frame()->view(), "programs-user-zh");
        frame()->commandAction(CMainFrame::ID_ENGLISH)->trigger();
        QCOMPARE(control<QPushButton>(1138)->text(), QStringLiteral("Upload"));
        QCOMPARE(control<QPushButton>(1225)->text(), QStringLiteral("SaveFile"));
        apptest::saveScreenshot(frame()->view(), "programs-user-en");
    }

    void deleteAndDeleteAll() {
        selectRow(2);
        control<QPushButton>(1140)->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        // The erase ends with an execute byte nothing answers: the unit acts
        // on it a moment later.
        QTRY_VERIFY(!m_unit->State().programs[2].used);
        // Cancel on the "Delete all program?" question must leave the unit untouched; slot 0 is
        // still used afterwards.
        m_answers << QMessageBox::Cancel;
        control<QPushButton>(1105)->click();
        QCOMPARE(lastText(), QStringLiteral("Delete all program?"));
        QVERIFY(m_unit->State().programs[0].used);
        m_answers << QMessageBox::Ok;
        control<QPushButton>(1105)->click();
        // The erase lands later, so the test polls until slot 0 clears, then checks that every
        // slot is free and the list row is blank.
        QTRY_VERIFY(!m_unit->State().programs[0].used);
        for (const auto& p : m_unit->State().programs) QVERIFY(!p.used);
        QCOMPARE(list()->item(0, 1)->text(), QString());
    }

    void recallShowsTheProgramOrSaysItIsEmpty() {
        selectRow(1);
        control<QPushButton>(1138)->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        // The third byte of the expected frame is 1, the same as the row selected, and is checked
        // among all frames received.
        QVERIFY(containsFrame(m_unit->ReceivedFrames(), {0x50, 0x2A, 1}));
        // The recall button waits for a used slot.
        selectRow(20);
        // Row 20 must be an unused slot in the simulator's starting state for this check to hold.
        QVERIFY(!control<QPushButton>(1138)->isEnabled());
    }

    // A recall is one step: undo puts the settings from before it back on
    // the unit, redo the recalled ones.
    void recallIsUndoneOnTheUnit() {
        // A snapshot of the unit's values taken through the document before the recall, to compare
        // after undo.
        const auto before = guitest::unitRecord(*m_app->document());
        selectRow(2);
        control<QPushButton>(1138)->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        const auto recalled = guitest::unitRecord(*m_app->document());
        // The recall must change at least one live value; otherwise the undo checks below would
        // pass without proving anything.
        QVERIFY(!guitest::differingLiveValues(*before, *recalled).isEmpty());
        QCOMPARE(history()->undoAction()->text(), QStringLiteral("&Undo Recall Program"));

        history()->undo();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        QCOMPARE(guitest::differingLiveValues(*guitest::unitRecord(*m_app->document()), *before),
                 QStringList());
        // Undo must restore both the unit and the document. The ratio slider is checked too, so
        // the widgets follow the restored data.
        QCOMPARE(guitest::differingLiveValues(data(), *before), QStringList());
        QCOMPARE(control<QSlider>(1146)->value(), before->eff_ratio);

        history()->redo();
        QCOMPARE(guitest::differingLiveValues(*guitest::unitRecord(*m_app->document()), *recalled),
                 QStringList());
    }

    // A delete asks nothing and is undone with the program back in its slot,
    // under its name, with its values; redo deletes it again.
    void deleteIsUndoneWithTheProgramBack() {
        // The full slot, name and values, is kept so the undo can be compared with == against the
        // whole record.
        const unitsim::ProgramSlot kept = m_unit->State().programs[3];
        QVERIFY(kept.used);
        selectRow(3);
        control<QPushButton>(1140)->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        QTRY_VERIFY(!m_unit->State().programs[3].used);
        QCOMPARE(list()->item(3, 1)->text(), QString());
        // Row 3 appears as program 4 in the undo text, counted from one.
        QCOMPARE(history()->undoAction()->text(), QStringLiteral("&Undo Delete Program 4"));

        // Two rounds show that undo and redo can alternate more than once. Each undo restores the
        // slot, its list name and prog_used, and each redo empties it again.
        for (int round = 0; round < 2; ++round) {
            history()->undo();
            QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
            QVERIFY(m_unit->State().programs[3] == kept);
            QVERIFY(list()->item(3, 1)->text().startsWith(QStringLiteral("Jazz Club")));
            QCOMPARE(data().prog_used[3], 1);
            QCOMPARE(history()->redoAction()->text(), QStringLiteral("&Redo Delete Program 4"));
            history()->redo();
            // Like any erase, the redo lands later, so its result is polled.
            QTRY_VERIFY(!m_unit->State().programs[3].used);
            QCOMPARE(list()->item(3, 1)->text(), QString());
        }
    }

    // What was stored into the slot since is not overwritten unasked; a
    // program the unit does not give is not deleted.
    void deletedProgramNeverOverwritesAnotherUnasked() {
        const unitsim::ProgramSlot kept = m_unit->State().programs[1];
        selectRow(1);
        control<QPushButton>(1140)->click();
        QTRY_VERIFY(!m_unit->State().programs[1].used);
        // A new program is stored into the slot just emptied, so the pending undo of the delete
        // now meets a used slot.
        onModal<CDlgSaveProgram>([](CDlgSaveProgram* dlg) {
            dlg->nameEdit()->setText(QStringLiteral("Newer"));
            dlg->okButton()->click();
        });
        control<QPushButton>(1139)->click();
        const unitsim::ProgramSlot newer = m_unit->State().programs[1];
        QVERIFY(newer.used && !(newer == kept));
        m_unit->ClearLog();
        // With No the undo asks, leaves the newer program in place and sends no frame. The undo
        // stays, because the next undo answered Yes restores the deleted program.
        m_answers << QMessageBox::No;
        history()->undo();
        QCOMPARE(lastText(), QStringLiteral("Overwritten?"));
        QVERIFY(m_unit->State().programs[1] == newer);
        QVERIFY(m_unit->ReceivedFrames().empty());
        m_answers << QMessageBox::Yes;
        history()->undo();
        QVERIFY(m_unit->State().programs[1] == kept);

        m_boxes.clear();
        unitsim::Faults faults;
        // With the unit silent, the delete cannot first read the program it would need for undo,
        // so it must refuse.
        faults.silent = true;
        m_unit->SetFaults(faults);
        selectRow(0);
        control<QPushButton>(1140)->click();
        m_unit->SetFaults(unitsim::Faults{});
        // Then the line's own message: the unit stopped answering.
        QVERIFY(!m_boxes.isEmpty());
        QCOMPARE(m_boxes.first().text,
                 QStringLiteral("The program could not be read from the unit first, so it was "
                                "not deleted (Undo could not have brought it back)."));
        // The refusal leaves slot 0 used on the unit and its name still in the list.
        QVERIFY(m_unit->State().programs[0].used);
        QVERIFY(list()->item(0, 1)->text().startsWith(QStringLiteral("Pop Vocal")));
    }

    // An undo the unit does not take says so and stays to be tried again.
    void aFailedUndoKeepsTheProgram() {
        const unitsim::ProgramSlot kept = m_unit->State().programs[4];
        selectRow(4);
        control<QPushButton>(1140)->click();
        QTRY_VERIFY(!m_unit->State().programs[4].used);
        unitsim::Faults faults;
        faults.silent = true;
        m_unit->SetFaults(faults);
        // The undo's store meets a silent unit. Its box is polled, since the failure is reported
        // only once the unit fails to reply.
        history()->undo();
        QTRY_VERIFY(!m_boxes.isEmpty());
        QCOMPARE(m_boxes.first().text, QStringLiteral("Failed to store program."));
        // The undo entry comes back under the same text, so it can be tried again.
        QTRY_COMPARE(history()->undoAction()->text(), QStringLiteral("&Undo Delete Program 5"));
        m_unit->SetFaults(unitsim::Faults{});
        // With the faults cleared, the same undo now puts the program back, both in the slot and
        // in the list.
        history()->undo();
        QVERIFY(m_unit->State().programs[4] == kept);
        QVERIFY(list()->item(4, 1)->text().startsWith(QStringLiteral("Duet")));
        m_boxes.clear();
    }

    void shortMemoryFileIsRefusedAndNothingSent() {
        // An all-zero image is encoded, then cut by one byte. The full encoding is 3872 bytes, so
        // the file has 3871, as the expected text says.
        QByteArray file = qtBytes(encodeMemoryFile(melkaron::Bytes(kMemoryImageSize, 0)));
        file.chop(1);
        m_file = apptest::userDirs().work.filePath("short.mf");
        QFile out(m_file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        control<QPushButton>(1224)->click();
        // Two boxes: the overwrite question is answered Ok from the empty queue, and only then is
        // the file refused. Nothing is sent either way.
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[0].text, kOverwriteQuestion);
        QCOMPARE(m_boxes[1].text, QStringLiteral("File format error.\r\n\r\nThe file has 3871 "
                                                 "bytes; a memory file has 3872.\r\nNothing was "
                                                 "loaded."));
        QVERIFY(m_unit->ReceivedFrames().empty());
    }

    // A file of the right size and kind whose one value is out of range:
    // refused naming the slot and the value, nothing sent, the slots kept.
    void presetsFileOutOfRangeIsRefusedAndNothingSent() {
        presetTab();
        QByteArray file = qtBytes(encodePanelPresetFile(data()));
        // Offset 128 * 4 + 1 = 513 is byte 1 of the fifth 128-byte record, reported as preset 5.
        // 255 lies outside 0..20.
        file[128 * 4 + 1] = static_cast<char>(0xFF);  // the ratio of preset 5
        m_file = apptest::userDirs().work.filePath("ratio.epf");
        QFile out(m_file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // The document's presets, encoded before the load, so the refusal can be shown to leave
        // them unchanged.
        const QByteArray slotsBefore = qtBytes(encodePanelPresetFile(data()));
        m_unit->ClearLog();
        control<QPushButton>(1224)->click();
        // Only one box: unlike the memory-file load, no overwrite question comes before the
        // refusal.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Unknown preset file format ! \r\n\r\nPreset 5: "
                                                 "Ratio (eff_ratio) is 255; allowed: 0..20.\r\n"
                                                 "Nothing was loaded."));
        QVERIFY(m_unit->ReceivedFrames().empty());
        QCOMPARE(qtBytes(encodePanelPresetFile(data())), slotsBefore);
    }

    // Save and load of the memory file round-trip through the unit, and the
    // load keeps what the unit held before as a backup.
    void memoryFileRoundTripsAndKeepsABackup() {
        const unitsim::UnitState before = m_unit->State();
        // The name is given without an extension; the save adds ".mf", as the message checked
        // below shows.
        m_file = apptest::userDirs().work.filePath("all");
        control<QPushButton>(1225)->click();
        m_file += QStringLiteral(".mf");
        QCOMPARE(lastText(), QStringLiteral("The unit's programs were saved to:\r\n") + m_file);
        QVERIFY(QFile::exists(m_file));

        unitsim::UnitState changed = before;
        // Every slot is emptied on the simulator directly, so the load must restore used flags and
        // names from the file.
        for (auto& p : changed.programs) p.used = false;
        m_unit->SetState(changed);
        const QStringList backupsBefore = guitest::qtPaths(memoryBackups(backupFolder()));
        m_boxes.clear();
        control<QPushButton>(1224)->click();
        // The first box is the overwrite question answered Ok; the second reports the load and
        // names the new backup.
        QCOMPARE(m_boxes.size(), 2);
        QVERIFY2(
            m_boxes[1].text.startsWith(QStringLiteral("The unit now holds the programs of:\r\n") +
                                       m_file + QStringLiteral("\r\n\r\n")),
            qPrintable(m_boxes[1].text));
        for (size_t i = 0; i < before.programs.size(); ++i) {
            QCOMPARE(m_unit->State().programs[i].used, before.programs[i].used);
            QCOMPARE(m_unit->State().programs[i].name, before.programs[i].name);
        }
        const QStringList backups = guitest::qtPaths(memoryBackups(backupFolder()));
        // Exactly one backup is added by the load, and the message names the newest path in the
        // list.
        QCOMPARE(backups.size(), backupsBefore.size() + 1);
        QVERIFY2(m_boxes[1].text.contains(backups.back()), qPrintable(m_boxes[1].text));
        // The backup holds the emptied memory the unit had before the load.
        melkaron::Bytes image;
        QVERIFY(loadMemoryFile(corePath(backups.back()), image).ok());
        // Byte 1 of each 128-byte slot record in the backup is 0, matching the emptied state the
        // unit had before the load.
        for (int k = 0; k < kProgramSlots; ++k) QCOMPARE(int(image[128 * k + 1]), 0);
    }

    void presetsFileRoundTrips() {
        presetTab();
        m_file = apptest::userDirs().work.filePath("presets.epf");
        control<QPushButton>(1225)->click();
        QCOMPARE(lastText(),
                 QStringLiteral("The unit's effect presets were saved to:\r\n") + m_file);
        const auto saved = m_unit->State().presets;
        unitsim::UnitState changed = m_unit->State();
        // Byte 0 of preset 2 is changed on the unit, so both the load and the backup can be told
        // apart from the saved file.
        changed.presets[2][0] = 0x01;
        m_unit->SetState(changed);
        const QStringList backupsBefore =
            guitest::qtPaths(backups(backupFolder(), BackupKind::Presets));
        control<QPushButton>(1224)->click();
        const QStringList kept = guitest::qtPaths(backups(backupFolder(), BackupKind::Presets));
        QCOMPARE(kept.size(), backupsBefore.size() + 1);
        // The load's message names the file and the newest preset backup.
        QCOMPARE(lastText(), QStringLiteral("The unit now holds the effect presets of:\r\n") +
                                 m_file +
                                 QStringLiteral("\r\n\r\nThe presets the unit held before are "
                                                "kept in:\r\n") +
                                 kept.back());
        // The load brings byte 0 of all seven presets back to the saved values.
        for (int s = 0; s < 7; ++s) QCOMPARE(m_unit->State().presets[s][0], saved[s][0]);
        // The backup holds the changed preset the unit had before the load.
        auto backup = std::make_unique<CQVDATA>();
        QVERIFY(loadPanelPresetFile(corePath(kept.back()), *backup).ok());
        // Byte 0 of the unit's preset record reads back as preset_type in the document, so the
        // backup shows the 0x01 the unit held before the load.
        QCOMPARE(int(backup->preset_type[2]), 0x01);
    }

    void effectFileRoundTrips() {
        // Values are set in the document directly, so the save writes them without any widget
        // involved.
        data().effsub_val[0] = 55;
        data().eff_ratio = 12;
        m_file = apptest::userDirs().work.filePath("voice");
        frame()->onCommand(CMainFrame::ID_SAVE_EFFECT);
        QVERIFY(QFile::exists(m_file + ".ef"));
        data().effsub_val[0] = 1;
        data().eff_ratio = 0;
        // The save added ".ef", so the load is pointed at the full name. Loading must bring back
        // 55 and 12 with no box.
        m_file += QStringLiteral(".ef");
        frame()->onCommand(CMainFrame::ID_LOAD_EFFECT);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(lastText()));
        QCOMPARE(data().effsub_val[0], 55);
        QCOMPARE(data().eff_ratio, 12);
    }

    // An effect file of the wrong size or kind, or with a value out of range,
    // is refused naming it: the effect stays and nothing goes to the unit.
    void badEffectFilesAreRefused_data() {
        // Each row either cuts the file by one byte or writes one byte at an offset, with the
        // fault text the load must report.
        QTest::addColumn<int>("at");  // byte to change, -1: cut the file
        QTest::addColumn<char>("value");
        QTest::addColumn<QString>("fault");
        QTest::newRow("cut") << -1 << '\0'
                             << QStringLiteral("The file has 331 bytes; an effect file has 332.");
        QTest::newRow("letters") << 4 * 7 << 'X'
                                 << QStringLiteral(
                                        "This is not an effect file: it lacks "
                                        "\"ORVEL\" at offset 12.");
        // 21 is one above the allowed 0..20.
        QTest::newRow("ratio") << 4 * 2 << char(21)
                               << QStringLiteral("Ratio (eff_ratio) is 21; allowed: 0..20.");
    }
    void badEffectFilesAreRefused() {
        QFETCH(int, at);
        QFETCH(char, value);
        QFETCH(QString, fault);
        QByteArray file = qtBytes(encodeEffectFile(data()));
        if (at < 0) {
            file.chop(1);
        } else {
            file[at] = value;
        }
        m_file = apptest::userDirs().work.filePath("bad.ef");
        QVERIFY(writeWholeFile(corePath(m_file), coreBytes(file)).ok());
        // Encoded before the load, to prove that a refused file leaves the effect in the document
        // unchanged.
        const QByteArray before = qtBytes(encodeEffectFile(data()));
        m_unit->ClearLog();
        frame()->onCommand(CMainFrame::ID_LOAD_EFFECT);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("File format error.\r\n\r\n") + fault +
                                      QStringLiteral("\r\nNothing was loaded."));
        // The whole encoded effect must match byte for byte, and no frame may reach the unit.
        QCOMPARE(qtBytes(encodeEffectFile(data())), before);
        QVERIFY(m_unit->ReceivedFrames().empty());
    }

    void lockWithMismatchedConfirmationSendsNothing() {
        onModal<CDlgLock>([](CDlgLock* dlg) {
            dlg->passwordEdit()->setText(QStringLiteral("12"));
            // The confirm handler is registered inside the first dialog's handler, before its Ok
            // click, so it handles the second dialog that this click opens.
            onModal<CDlgLock>([](CDlgLock* confirm) {
                QCOMPARE(confirm->mode(), int(CDlgLock::Confirm));
                confirm->passwordEdit()->setText(QStringLiteral("13"));
                confirm->okButton()->click();
            });
            dlg->okButton()->click();
        });
        frame()->commandAction(CMainFrame::ID_LOCK)->trigger();
        // "12" and "13" differ, so the lock fails with this message before any frame is sent.
        QCOMPARE(lastText(), QStringLiteral("Password is wrong!"));
        QVERIFY(m_unit->ReceivedFrames().empty());
    }

    // The lock frame carries the chosen items; the panel disables exactly
    // the controls of those items at once, and the file commands.
    void lockSendsTheChosenBitsAndDisablesTheirControls() {
        onModal<CDlgLock>([](CDlgLock* dlg) {
            dlg->passwordEdit()->setText(QStringLiteral("ab1"));
            // All bits are cleared first, so only bits 0 and 6 end up set whatever the dialog
            // checked by default.
            for (int i = 0; i < CDlgLock::kLockBits; ++i) dlg->bitBox(i)->setChecked(false);
            dlg->bitBox(0)->setChecked(true);  // MICVOL
            dlg->bitBox(6)->setChecked(true);  // MUSPARA
            onModal<CDlgLock>([](CDlgLock* confirm) {
                confirm->passwordEdit()->setText(QStringLiteral("ab1"));
                confirm->okButton()->click();
            });
            dlg->okButton()->click();
        });
        frame()->commandAction(CMainFrame::ID_LOCK)->trigger();
        QCOMPARE(lastText(), QStringLiteral("Lock success!"));
        // The expected frame carries 0x01 and 0x02 after its first two bytes, followed by the
        // password padded with a space.
        QVERIFY(
            containsFrame(m_unit->ReceivedFrames(), {0x54, 0x7A, 0x01, 0x02, 'a', 'b', '1', ' '}));
        QCOMPARE(data().panel_unlocked, 0);
        for (const ControlRow& r : allRows()) {
            const LockBit lock = paramOf(r.control).lock;
            // A control must be disabled exactly when its lock bit is byte 0 mask 0x01 or byte 1
            // mask 0x02, the same two values the frame carried.
            const bool locked =
                (lock.byte == 0 && lock.mask == 0x01) || (lock.byte == 1 && lock.mask == 0x02);
            // Spin-mapped rows are looked up as plain widgets, since their control is not a
            // slider.
            QWidget* w = r.mapping == Mapping::Spin
                             ? static_cast<QWidget*>(control<QWidget>(r.sliderId))
                             : static_cast<QWidget*>(control<QSlider>(r.sliderId));
            // The ratio row is left out of the enabled check.
            if (r.control == PanelControl::Ratio) continue;
            QCOMPARE(w->isEnabled(), !locked);
        }
        QVERIFY(!frame()->commandAction(CMainFrame::ID_FILE_SAVE)->isEnabled());
        QVERIFY(!frame()->commandAction(CMainFrame::ID_EFFECT_EDITOR)->isEnabled());
        QCOMPARE(frame()->commandAction(CMainFrame::ID_LOCK)->text(), QStringLiteral("&Unlock"));

        // A wrong password is taken but never confirmed: the message says
        // it was the password, and the panel stays locked.
        onModal<CDlgLock>([](CDlgLock* dlg) {
            dlg->passwordEdit()->setText(QStringLiteral("zz9"));
            dlg->okButton()->click();
        });
        frame()->commandAction(CMainFrame::ID_LOCK)->trigger();
        QCOMPARE(lastText(), QStringLiteral("Operation fail!\r\nWrong password: the unit did not "
                                            "accept it, and its front panel stays locked."));
        QCOMPARE(data().panel_unlocked, 0);

        // Unlocked again with the same password.
        onModal<CDlgLock>([](CDlgLock* dlg) {
            // With the panel locked the same command opens the dialog in Unlock mode, and the
            // right password re-enables the controls and file saving.
            QCOMPARE(dlg->mode(), int(CDlgLock::Unlock));
            dlg->passwordEdit()->setText(QStringLiteral("ab1"));
            dlg->okButton()->click();
        });
        frame()->commandAction(CMainFrame::ID_LOCK)->trigger();
        QCOMPARE(lastText(), QStringLiteral("Unlock success!"));
        QCOMPARE(data().panel_unlocked, 1);
        QVERIFY(control<QSlider>(1001)->isEnabled());
        QVERIFY(frame()->commandAction(CMainFrame::ID_FILE_SAVE)->isEnabled());
    }

    // Device > Restore Backup: the chosen backup goes back through the
    // memory-file load, which keeps what the unit held first.
    void restoreBackupPutsTheProgramsBack() {
        melkaron::Bytes image;
        // The unit's memory image is read through the document's session and written as a backup,
        // which the restore dialog must list first.
        m_app->document()->session().run(
            {}, [&](Device& device) { QCOMPARE(device.saveMemory(&image), int(LINK_OK)); });
        const BackupResult kept = writeMemoryBackup(image);
        QVERIFY(kept.ok());
        const size_t backupsBefore = memoryBackups(backupFolder()).size();
        const unitsim::UnitState before = m_unit->State();
        m_app->document()->session().run(
            {}, [](Device& device) { QVERIFY(device.storeProgram(7, toBytes("Changed")) != 0); });
        QVERIFY(!(m_unit->State().programs[7] == before.programs[7]));

        m_boxes.clear();
        onModal<CDlgRestoreBackup>([&](CDlgRestoreBackup* dlg) {
            // Row 0 must be the backup just written: its tooltip is that backup's path.
            QVERIFY(dlg->list()->rowCount() >= 1);
            QCOMPARE(dlg->list()->item(0, 0)->text(), QStringLiteral("Unit programs"));
            QCOMPARE(dlg->list()->item(0, 0)->toolTip(), qtPath(kept.path));
            QCOMPARE(dlg->list()->item(0, 2)->text(), QStringLiteral("ZRN5.2B"));
            dlg->restoreButton()->click();
        });
        frame()->commandAction(CMainFrame::ID_RESTORE_BACKUP)->trigger();
        // The first box is the overwrite question answered Ok; the last names the restored backup.
        QCOMPARE(m_boxes.first().text, kOverwriteQuestion);
        QVERIFY2(lastText().startsWith(QStringLiteral("The unit now holds the programs of:\r\n") +
                                       qtPath(kept.path)),
                 qPrintable(lastText()));
        // All thirty slots must equal the state from before the change.
        for (int i = 0; i < 30; ++i) QVERIFY(m_unit->State().programs[i] == before.programs[i]);
        // The changed memory was kept before the restore.
        QCOMPARE(memoryBackups(backupFolder()).size(), backupsBefore + 1);
    }

    void newAndOpenDocuments() {
        // The status text that marks a panel differing from what the unit holds; it is absent
        // right after the connect in init.
        const QString notOnUnit = QStringLiteral("Panel not yet sent to the unit");
        QVERIFY(!frame()->statusText().contains(notOnUnit));
        // New with unsaved changes asks first; Cancel changes nothing.
        data().mic_vol = 3;
        // Cancel must leave the changed value in place.
        m_answers << QMessageBox::Cancel;
        frame()->onCommand(CMainFrame::ID_FILE_NEW);
        QVERIFY(lastText().contains(QStringLiteral("unsaved")));
        QCOMPARE(data().mic_vol, 3);

        // Discard: the defaults on the panel, nothing sent to the unit, and
        // the program list still the unit's.
        m_answers << QMessageBox::Discard;
        frame()->onCommand(CMainFrame::ID_FILE_NEW);
        // After Discard the panel takes the defaults and stays connected, sending no frame, while
        // prog_used still mirrors each of the unit's thirty slots.
        QCOMPARE(data().mic_vol, 32);
        QCOMPARE(data().connected, 1);
        QCOMPARE(control<QLineEdit>(1042)->text(), QStringLiteral("6 dB"));
        QVERIFY(m_unit->ReceivedFrames().empty());
        const unitsim::UnitState unit = m_unit->State();
        int used = -1;
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(data().prog_used[i] != 0, unit.programs[i].used);
            if (unit.programs[i].used && used < 0) used = i;
        }
        // The first used slot is remembered, so the list row and the store below can be checked
        // against a slot known to be in use.
        QVERIFY(used >= 0);
        QVERIFY(!list()->item(used, 1)->text().trimmed().isEmpty());
        QVERIFY(frame()->statusText().contains(notOnUnit));

        // A store into a slot the unit uses still asks; No leaves it alone.
        selectRow(used);
        onModal<CDlgSaveProgram>([](CDlgSaveProgram* dlg) { dlg->okButton()->click(); });
        m_answers << QMessageBox::No;
        // Even with a new panel, the list still knows the slot is used, so the store asks and No
        // leaves it alone.
        control<QPushButton>(1139)->click();
        QCOMPARE(lastText(), QStringLiteral("Overwritten?"));
        QVERIFY(m_unit->State().programs[used] == unit.programs[used]);

        data().mic_vol = 20;
        m_file = apptest::userDirs().work.filePath("song");
        frame()->onCommand(CMainFrame::ID_FILE_SAVE);
        // The save adds ".dm"; the full path becomes the first recent file.
        m_file += QStringLiteral(".dm");
        QVERIFY(QFile::exists(m_file));
        QCOMPARE(Settings::recentFiles().value(0), m_file);
        data().mic_vol = 5;
        // The title is refreshed by hand after the direct data change, and must then show the
        // unsaved mark.
        frame()->updateTitle();
        QVERIFY(frame()->windowTitle().contains(QStringLiteral("*")));
        // Open asks about the unsaved changes too.
        m_answers << QMessageBox::Cancel;
        m_boxes.clear();
        frame()->onCommand(CMainFrame::ID_FILE_OPEN);
        QVERIFY(lastText().contains(QStringLiteral("unsaved")));
        QCOMPARE(data().mic_vol, 5);
        // Discard, then keep the unit as it is.
        m_answers << QMessageBox::Discard << QMessageBox::No;
        frame()->onCommand(CMainFrame::ID_FILE_OPEN);
        QCOMPARE(data().mic_vol, 20);
        QVERIFY(!frame()->windowTitle().contains(QStringLiteral("*")));
        // The opened file replaces the panel values, but the slot stays marked used and the status
        // still says the panel was not sent.
        QCOMPARE(data().prog_used[used], 1);
        QVERIFY(frame()->statusText().contains(notOnUnit));

        // The unit's state read again: the panel shows the unit once more.
        frame()->commandAction(CMainFrame::ID_DISCONNECT)->trigger();
        QVERIFY(!frame()->statusText().contains(notOnUnit));
        frame()->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QCOMPARE(data().connected, 1);
        QVERIFY(!frame()->statusText().contains(notOnUnit));

        // Closing with unsaved changes asks; Cancel keeps the window.
        data().mic_vol = 7;
        m_answers << QMessageBox::Cancel;
        // close returns false while Cancel keeps the window; Discard lets it close.
        QVERIFY(!frame()->close());
        QVERIFY(lastText().contains(QStringLiteral("unsaved")));
        m_answers << QMessageBox::Discard;
        QVERIFY(frame()->close());
    }
};

// QTEST_MAIN supplies main and the application object the widgets need, and runs each test between
// init and cleanup.
QTEST_MAIN(ProgramsTest)
#include "test_programs.moc"
