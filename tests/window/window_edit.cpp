// Editing in a real window against a slow simulated unit: the echo and
// reverb boxes show at once the kind that went to the unit and keep it (in
// both languages), and a drag across five positions of a fader is one step
// that Ctrl+Z undoes on the unit and Ctrl+Y does again.
#include <QtTest>

#include "window_support.h"

using namespace wintest;

class WindowEditTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

    // The last journal line so far that starts with `prefix`, without it.
    static QString last(const Program& program, const QString& prefix) {
        const QStringList lines = program.journal();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            if (it->startsWith(prefix)) return it->mid(prefix.size());
        }
        return {};
    }

    // Device > Connect from the keyboard; true once it has ended.
    bool connect(Program& program) {
        program.key(QStringLiteral("alt+d"));
        m_display->key(QStringLiteral("c"));
        if (program.waitForLine(QStringLiteral("wait-ended")).isEmpty()) return false;
        // The panel shows the unit's values a moment later.
        QTest::qWait(500);
        return true;
    }

    // Opens a drop-down list of the panel and takes the entry `downs` rows
    // below the current one; the journal's length just before it is taken.
    int choose(Program& program, const QRect& box, int downs) {
        m_display->click(program.onScreen(box));
        QTest::qWait(300);
        for (int i = 0; i < downs; ++i) m_display->key(QStringLiteral("Down"));
        const int before = program.journal().size();
        m_display->key(QStringLiteral("Return"));
        return before;
    }

    static int liveType(const Unit& unit) { return unit.state().Live()[unitsim::pr::kType]; }

    // What drop-down list `id` showed in the journal lines from `from` on,
    // each text once.
    static QStringList shown(const Program& program, int from, const QString& id) {
        QStringList texts;
        const QString prefix = QStringLiteral("combo %1 ").arg(id);
        for (const QString& line : program.journal().mid(from)) {
            if (line.startsWith(prefix)) texts << line.mid(prefix.size());
        }
        texts.removeDuplicates();
        return texts;
    }

private slots:
    void initTestCase() {
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void kindBoxesShowTheKindSentAndKeepIt_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("triplet");
        QTest::addColumn<QString>("room");
        QTest::newRow("english") << "english"
                                 << "Stereo Triplet Echo"
                                 << "Short Room A";
        QTest::newRow("chinese") << "chinese" << QString::fromUtf8("三抽头回声")
                                 << QString::fromUtf8("小房间A");
    }
    void kindBoxesShowTheKindSentAndKeepIt() {
        QFETCH(QString, language);
        QFETCH(QString, triplet);
        QFETCH(QString, room);
        QTemporaryDir dir;
        // Slow enough that the unit is still being told while the box is
        // painted again; the connect's eight exchanges (its reads taken
        // twice) at full speed.
        Unit unit(dir.path(), {"--delay", "200", "--delay-from", "8"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, language);
        QVERIFY(program.waitForPanel());
        QVERIFY2(connect(program), qPrintable(program.journal().join('\n')));
        QCOMPARE(liveType(unit), 0x20);  // Echo, no reverb

        // Echo, Stereo Echo, Stereo Triplet Echo: two rows down.
        int from = choose(program, QRect(151, 63, 120, 21), 2);
        QVERIFY(waitUntil([&] { return liveType(unit) == 0x60; }));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());
        QTest::qWait(300);
        QCOMPARE(last(program, "combo 1058 "), triplet);
        // From the choice on, never the kind before.
        QCOMPARE(shown(program, from, "1058"), QStringList{triplet});

        // With an echo on, the reverb list starts at Off: one row down.
        from = choose(program, QRect(298, 63, 98, 21), 1);
        QVERIFY(waitUntil([&] { return liveType(unit) == 0x61; }));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());
        QTest::qWait(300);
        QCOMPARE(last(program, "combo 1059 "), room);
        QCOMPARE(last(program, "combo 1058 "), triplet);
        QCOMPARE(shown(program, from, "1059"), QStringList{room});
        m_display->screenshot(dir.filePath("kinds.png"));
    }

    void dragAcrossFivePositionsUndoesInOneStep() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {"--delay", "30"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        QVERIFY2(connect(program), qPrintable(program.journal().join('\n')));
        const int before = unit.state().current[unitsim::cs::kMicVol];
        const QStringList handle = last(program, "handle 1001 ").split(' ');
        QCOMPARE(handle.size(), 2);
        const QPoint at(handle[0].toInt(), handle[1].toInt());

        // Held down, five steps lower, let go.
        m_display->moveTo(at);
        m_display->xdotool({"mousedown", "1"});
        for (int i = 1; i <= 5; ++i) {
            QTest::qWait(120);
            m_display->moveTo(at + QPoint(0, 6 * i));
        }
        QTest::qWait(120);
        m_display->xdotool({"mouseup", "1"});
        QVERIFY(
            waitUntil([&] { return unit.state().current[unitsim::cs::kMicVol] <= before - 5; }));
        QTest::qWait(500);
        const int dragged = unit.state().current[unitsim::cs::kMicVol];

        program.key(QStringLiteral("ctrl+z"));
        QVERIFY2(waitUntil([&] { return unit.state().current[unitsim::cs::kMicVol] == before; }),
                 qPrintable(QStringLiteral("%1 after undo, %2 before the drag")
                                .arg(unit.state().current[unitsim::cs::kMicVol])
                                .arg(before)));
        program.key(QStringLiteral("ctrl+y"));
        QVERIFY(waitUntil([&] { return unit.state().current[unitsim::cs::kMicVol] == dragged; }));
    }
};

QTEST_GUILESS_MAIN(WindowEditTest)
#include "window_edit.moc"
