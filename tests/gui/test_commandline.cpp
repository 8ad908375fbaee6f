/*
 * Runs both built programs as child processes with every display variable removed and checks their
 * exit code, standard output and standard error against regular expressions that must match the
 * whole text. Each child's result comes back from runWithoutDisplay in a Run, whose exit stays -1
 * for a hang or a crash, so such a run fails every row. One test points standard output at a full
 * device and expects help to fail there. The last pair calls parseCommandLine directly and checks
 * that Qt's own options and their values are stepped over while --demo and the document file are
 * still picked out.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "melkaron/app/commandline.h"

namespace {

// exit keeps -1 unless the child ended normally; err then carries the reason read back from the
// child, or the timeout message.
struct Run {
    int exit = -1;
    QString out;
    QString err;
};

// Without any display: what a terminal over ssh or a packaging chroot has.
Run runWithoutDisplay(const QString& program, const QStringList& arguments,
                      const QString& stdoutFile = QString()) {
    // The child inherits the whole environment except these three variables, so it has no display
    // to reach and each row checks that the answer comes without one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    // With a file set, the child's standard output goes there, so r.out stays empty; only
    // unwritableOutputFails uses this.
    if (!stdoutFile.isEmpty()) p.setStandardOutputFile(stdoutFile);
    p.start(program, arguments);
    Run r;
    // Ten seconds to start and thirty to finish; a child still running is killed and reaped for up
    // to five seconds so no process outlives the test, and exit stays -1.
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = program + QStringLiteral(" did not finish");
        return r;
    }
    // A crash gives -1, which no row expects, rather than whatever exitCode() holds after an
    // abnormal exit.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Paths of the two built programs, passed in as compile definitions.
const QString kMelkaron = QStringLiteral(MELKARON_PROGRAM);
const QString kUnitsim = QStringLiteral(MELKARON_UNITSIM_PROGRAM);

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // An empty out or err pattern matches only empty text, because every pattern is anchored at
    // both ends; a trailing ".*" lets the usage hint that follows an error pass unchecked.
    void answersWithoutDisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");  // regular expressions, whole text
        QTest::addColumn<QString>("err");
        // Escaped so the dots of the version match only dots.
        const QString version = QRegularExpression::escape(QStringLiteral(MELKARON_VERSION));
        const QString usage = QStringLiteral("Usage: melkaron \\[--demo\\].*");
        QTest::newRow("melkaron --help") << kMelkaron << QStringList{"--help"} << 0 << usage << "";
        QTest::newRow("melkaron -h") << kMelkaron << QStringList{"-h"} << 0 << usage << "";
        QTest::newRow("melkaron --version")
            << kMelkaron << QStringList{"--version"} << 0 << "melkaron " + version + "\n"
            << "";
        QTest::newRow("melkaron -V")
            << kMelkaron << QStringList{"-V"} << 0 << "melkaron " + version + "\n"
            << "";
        QTest::newRow("melkaron unknown option")
            << kMelkaron << QStringList{"--fast"} << 1 << ""
            << "melkaron: Unknown option 'fast'.\nTry 'melkaron --help'.\n";
        QTest::newRow("melkaron two files") << kMelkaron << QStringList{"a.dm", "b.dm"} << 1 << ""
                                            << "melkaron: only one document file can be opened\n.*";
        QTest::newRow("melkaron --port without path")
            << kMelkaron << QStringList{"--port"} << 1 << ""
            << "melkaron: Missing value after '--port'.\n.*";
        // An error beside --help wins: exit 1 and no usage on standard output.
        QTest::newRow("melkaron bad option beside --help")
            << kMelkaron << QStringList{"--help", "--fast"} << 1 << ""
            << "melkaron: Unknown option 'fast'.\n.*";

        const QString simUsage = QStringLiteral("Usage: melkaron-unitsim \\[options\\]\n.*");
        QTest::newRow("unitsim --help") << kUnitsim << QStringList{"--help"} << 0 << simUsage << "";
        QTest::newRow("unitsim --version")
            << kUnitsim << QStringList{"--version"} << 0 << "melkaron-unitsim " + version + "\n"
            << "";
        QTest::newRow("unitsim unknown option")
            << kUnitsim << QStringList{"--fast"} << 1 << ""
            << "melkaron-unitsim: unknown option '--fast'\nTry 'melkaron-unitsim --help'.\n";
        QTest::newRow("unitsim value out of range")
            << kUnitsim << QStringList{"--model", "7"} << 1 << ""
            << "melkaron-unitsim: option --model: .*";
        QTest::newRow("unitsim missing value")
            << kUnitsim << QStringList{"--delay"} << 1 << ""
            << "melkaron-unitsim: option --delay needs a value\n.*";
    }
    void answersWithoutDisplay() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = runWithoutDisplay(program, arguments);
        QVERIFY2(r.exit == exit,
                 qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.exit).arg(r.err)));
        // anchoredPattern makes the pattern match the whole text, and DotMatchesEverythingOption
        // lets ".*" run across the newlines of multi-line output.
        const auto whole = [](const QString& pattern) {
            return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::DotMatchesEverythingOption);
        };
        QVERIFY2(whole(out).match(r.out).hasMatch(), qPrintable(r.out));
        QVERIFY2(whole(err).match(r.err).hasMatch(), qPrintable(r.err));
    }

    // Help that never reached the reader is no success.
    void unwritableOutputFails() {
        // Writes to /dev/full fail with no space left, so the help never reaches anyone and the
        // program must report that and exit 1.
        const Run r = runWithoutDisplay(kMelkaron, {"--help"}, QStringLiteral("/dev/full"));
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.startsWith("melkaron: cannot write the output"), qPrintable(r.err));
    }

    // The arguments are parsed before QApplication has taken its own away.
    void qtOptionsPassThrough_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("file");
        // Qt options that take a value (-style, -platform, -display, -geometry) must swallow that
        // value, in either "-opt value" or "-opt=value" form and with one or two dashes, so it is
        // never taken as the document file.
        QTest::newRow("style") << QStringList{"-style", "fusion", "--demo"} << true << "";
        QTest::newRow("style=") << QStringList{"-style=fusion", "a.dm"} << false << "a.dm";
        QTest::newRow("platform") << QStringList{"-platform", "offscreen", "a.dm"} << false
                                  << "a.dm";
        QTest::newRow("double dash") << QStringList{"--platform", "xcb", "--demo"} << true << "";
        QTest::newRow("reverse") << QStringList{"a.dm", "-reverse"} << false << "a.dm";
        QTest::newRow("x11") << QStringList{"-display", ":1", "-geometry", "800x600"} << false
                             << "";
    }
    void qtOptionsPassThrough() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, demo);
        QFETCH(QString, file);
        // The parser gets a full argument vector, so the program name goes in front as argv[0]
        // would.
        const melkaron::CommandLine line =
            melkaron::parseCommandLine(QStringList{QStringLiteral("melkaron")} + arguments);
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QCOMPARE(line.demo, demo);
        QCOMPARE(line.file, file);
        QVERIFY(!line.help && !line.version);
    }
};

// Only child processes and the parser are exercised here, so no GUI application object is needed.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"
