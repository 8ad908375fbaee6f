// What the window says and does is what the unit holds: a document opened
// while connected leaves the unit alone until the user sends it; a connect
// over a line that garbles every record says once what it could not read
// and asks before the panel would overwrite the unit; a read after the
// panel went to the unit asks nothing and keeps the caption's unsaved mark.
#include <QtTest>

#include "melkaron/core/docfile.h"
#include "melkaron/panel/geometry.h"
#include "melkaron/ui/qtcore.h"
#include "window_support.h"

using namespace wintest;

class WindowTruthTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

    // The boxes shown so far.
    static QStringList boxes(const Program& program) {
        QStringList out;
        for (const QString& line : program.journal()) {
            if (line.startsWith(QLatin1String("box-shown "))) out << line;
        }
        return out;
    }

    static std::array<uint8_t, unitsim::kProgramRecordSize> live(const Unit& unit) {
        std::array<uint8_t, unitsim::kProgramRecordSize> out{};
        const unitsim::UnitState s = unit.state();
        std::copy_n(s.Live(), out.size(), out.begin());
        return out;
    }

private slots:
    void initTestCase() {
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void openWhileConnectedLeavesTheUnitUntilSent() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        // A document with another effect than the unit's.
        const uint8_t unitType = unit.state().Live()[unitsim::pr::kType];
        const QString document = QDir(dir.path()).filePath(QStringLiteral("house.dm"));
        auto record = std::make_unique<CQVDATA>();
        record->InitData();
        record->model = 6;
        record->eff_type = unitType == 0x21 ? 0x41 : 0x21;
        QVERIFY(melkaron::saveDocument(melkaron::corePath(document), *record));
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"), {},
                        "[Recent File List]\nFile1=" + document.toUtf8() + "\n");
        QVERIFY(program.waitForPanel());
        QVERIFY(program.connectToUnit());
        const auto before = live(unit);

        // File > 1 (the recent file), kept off the unit.
        program.command(QStringLiteral("f"), QStringLiteral("1"));
        QString asked = program.waitForLine(QStringLiteral("box-shown "));
        QVERIFY2(asked.contains(QLatin1String("Send the document to the unit?")),
                 qPrintable(asked));
        QVERIFY(
            answerBox(*m_display, program, QStringLiteral("Melkaron"), QStringLiteral("Escape")));
        QVERIFY(live(unit) == before);
        m_display->screenshot(QStringLiteral("window-truth-kept"));

        // Again, sent: the unit takes the document's effect.
        program.command(QStringLiteral("f"), QStringLiteral("1"));
        asked = program.waitForLine(QStringLiteral("box-shown "));
        QVERIFY(asked.contains(QLatin1String("Send the document to the unit?")));
        QVERIFY(
            answerBox(*m_display, program, QStringLiteral("Melkaron"), QStringLiteral("Return")));
        const QString sendPanel = m_display->findWindow(QStringLiteral("^Send Panel to Unit$"));
        QVERIFY(!sendPanel.isEmpty());
        m_display->focus(sendPanel);
        m_display->key(QStringLiteral("alt+s"));
        const QString done = program.waitForLine(QStringLiteral("box-shown "), 60000);
        QVERIFY2(done.contains(QLatin1String("sent to the unit")), qPrintable(done));
        QVERIFY(
            answerBox(*m_display, program, QStringLiteral("Melkaron"), QStringLiteral("Return")));
        QCOMPARE(int(unit.state().Live()[unitsim::pr::kType]), int(record->eff_type));
    }

    void garbledConnectSaysSoOnceAndAsksBeforeSending() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {"--noise", "3"});
        QVERIFY(unit.ok());
        const unitsim::UnitState before = unit.state();
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        program.command(QStringLiteral("d"), QStringLiteral("c"));
        const QString said = program.waitForLine(QStringLiteral("box-shown "), 60000);
        QVERIFY2(said.contains(QLatin1String("settings: its replies were garbled")),
                 qPrintable(said));
        m_display->screenshot(QStringLiteral("window-truth-not-read"));
        QVERIFY(
            answerBox(*m_display, program, QStringLiteral("Melkaron"), QStringLiteral("Return")));
        QCOMPARE(boxes(program).size(), 1);

        // Send Panel asks first; No leaves the unit as it was.
        program.command(QStringLiteral("d"), QStringLiteral("p"));
        const QString asked = program.waitForLine(QStringLiteral("box-shown "));
        QVERIFY2(asked.contains(QLatin1String("have not been read")), qPrintable(asked));
        QVERIFY(
            answerBox(*m_display, program, QStringLiteral("Melkaron"), QStringLiteral("Escape")));
        QVERIFY(unit.state() == before);
    }

    void readAfterSendAsksNothingAndKeepsTheUnsavedMark() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        QVERIFY(program.connectToUnit());
        QVERIFY(!program.caption().contains(QLatin1Char('*')));
        // An edit goes to the unit at once, but is not in a file.
        m_display->click(program.onScreen(melkaron::geometry::rectOf(1001)));
        m_display->key(QStringLiteral("Down"));
        QVERIFY(waitUntil([&] { return program.caption().contains(QLatin1Char('*')); }));
        const int boxesBefore = boxes(program).size();
        const int linesBefore = program.journal().size();
        program.command(QStringLiteral("d"), QStringLiteral("f"));
        QVERIFY(waitUntil([&] {
            return program.journal().mid(linesBefore).contains(QStringLiteral("wait-ended"));
        }));
        QCOMPARE(boxes(program).size(), boxesBefore);
        QVERIFY(program.caption().contains(QLatin1Char('*')));
    }
};

QTEST_GUILESS_MAIN(WindowTruthTest)
#include "window_truth.moc"
