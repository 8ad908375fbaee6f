// A start that shows the window kept from the last one: it looks exactly like
// the panel built behind it, keys typed and clicks made as soon as the window
// is there reach that panel, and the window never goes black on the way.
#include <QtTest>
#include <algorithm>

#include "melkaron/panel/geometry.h"
#include "window_support.h"
#include "xframes.h"

using namespace wintest;

namespace {

constexpr int kHeaderSize = 4096;

QString keptWindow(const QTemporaryDir& dir, const QString& language) {
    return QDir(dir.path())
        .filePath(QStringLiteral("cache/MORAVINTHELIC/Melkaron/window-%1.raw")
                      .arg(language == QLatin1String("english") ? "en" : "zh"));
}

// A first start in `dir`, until it has kept its window; that file's bytes.
QByteArray firstStart(const Display& display, const QTemporaryDir& dir, const Unit& unit,
                      const QString& language) {
    Program first(display, dir.path(), unit, language);
    if (!first.waitForPanel()) return QByteArray();
    const QString kept = keptWindow(dir, language);
    if (!waitUntil([&] { return QFile::exists(kept); })) return QByteArray();
    // Written whole (through a temporary file), so complete once there.
    QFile file(kept);
    if (first.journal().contains(QStringLiteral("start-picture")) ||
        !file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// Where the MIC volume fader's handle was painted last, from the journal.
QString lastHandle(const Program& program) {
    QString found;
    for (const QString& line : program.journal()) {
        if (line.startsWith(QStringLiteral("handle 1001 "))) found = line.section(' ', 2);
    }
    return found;
}

bool panelShown(const Program& program) {
    const QStringList lines = program.journal();
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("panel "));
    });
}

}  // namespace

class WindowStartTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

    static void languages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("openTitle");
        QTest::newRow("english") << "english"
                                 << "^Open$";
        QTest::newRow("chinese") << "chinese"
                                 << "^打开$";
    }

private slots:
    void initTestCase() {
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void keysReachThePanelFromTheFirstMoment_data() { languages_data(); }
    void keysReachThePanelFromTheFirstMoment() {
        QFETCH(QString, language);
        QFETCH(QString, openTitle);
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        QVERIFY(!firstStart(*m_display, dir, unit, language).isEmpty());

        Program second(*m_display, dir.path(), unit, language);
        const QString window = m_display->findWindow(QStringLiteral("^Melkaron - "));
        QVERIFY(!window.isEmpty());
        m_display->focus(window);
        m_display->key(QStringLiteral("ctrl+o"));
        const QString open = m_display->findWindow(openTitle);
        if (open.isEmpty()) m_display->screenshot(QStringLiteral("window-start-keys"));
        QVERIFY2(!open.isEmpty(), "Ctrl+O opened no file dialog");
        QVERIFY(second.journal().contains(QStringLiteral("start-picture")));
        QVERIFY(second.waitForPanel());
    }

    // The kept files cut short (a cache cleaner, say) while the kept window
    // is on the screen: the program goes on to its panel and stays, past the
    // moment it checks the kept background against a fresh drawing.
    void keptFilesCutWhileShown() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        QVERIFY(!firstStart(*m_display, dir, unit, QStringLiteral("english")).isEmpty());
        Program second(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(!second.waitForLine(QStringLiteral("start-picture")).isEmpty());
        const QString window = keptWindow(dir, QStringLiteral("english"));
        for (const QString& path : {window, QFileInfo(window).dir().filePath(
                                                QStringLiteral("panel-background-en.raw"))}) {
            QFile file(path);
            QVERIFY2(file.resize(kHeaderSize + 100), qPrintable(path));
        }
        QVERIFY(second.waitForPanel());
        QVERIFY(!waitUntil([&] { return !second.running(); }, 3000));
    }

    // A click on a fader as soon as the window is there moves it: a press
    // the kept window took is given to the panel at the same place.
    void clickOnAFaderFromTheFirstMoment() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        QPoint groove;
        QString handleAtStart;
        {
            Program first(*m_display, dir.path(), unit, QStringLiteral("english"));
            QVERIFY(first.waitForPanel());
            groove = first.onScreen(melkaron::geometry::rectOf(1001));
            QVERIFY(waitUntil([&] { return !lastHandle(first).isEmpty(); }));
            handleAtStart = lastHandle(first);
            QVERIFY(waitUntil([&] { return QFile::exists(keptWindow(dir, "english")); }));
        }
        Program second(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(!m_display->findWindow(QStringLiteral("^Melkaron - ")).isEmpty());
        m_display->click(groove);
        QVERIFY(second.waitForPanel());
        QVERIFY(second.journal().contains(QStringLiteral("start-picture")));
        const bool moved = waitUntil([&] {
            const QString now = lastHandle(second);
            return !now.isEmpty() && now != handleAtStart;
        });
        if (!moved) m_display->screenshot(QStringLiteral("window-start-click"));
        QVERIFY2(moved, qPrintable(second.journal().join('\n')));
    }

    // From the kept window to the live panel the window shows one or the
    // other, never an unpainted (black) window between them.
    void noBlackFrameBetweenPictureAndPanel() {
#ifndef MELKARON_WITH_XLIB
        QSKIP("built without Xlib: the window's pixels cannot be read");
#else
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        QVERIFY(!firstStart(*m_display, dir, unit, QStringLiteral("english")).isEmpty());
        WindowFrames frames(m_display->name());
        QVERIFY(frames.ok());
        Program second(*m_display, dir.path(), unit, QStringLiteral("english"));
        const QString window = m_display->findWindow(QStringLiteral("^Melkaron - "));
        QVERIFY(!window.isEmpty());
        // Frames until a while after the panel has painted; a window mapped
        // but not yet painted at all comes before the picture and counts not.
        bool seenPicture = false;
        int read = 0;
        QStringList black;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer afterPanel;
        while (!afterPanel.isValid() || afterPanel.elapsed() < 1500) {
            if (clock.elapsed() > kTimeoutMs) break;
            const double share = frames.blackShare(window.toULong());
            if (share >= 0) {
                ++read;
                if (share < 0.9) {
                    seenPicture = true;
                } else if (seenPicture) {
                    black << QStringLiteral("%1 ms").arg(clock.elapsed());
                }
            }
            if (!afterPanel.isValid() && panelShown(second)) afterPanel.start();
        }
        QVERIFY(seenPicture);
        qInfo("%d frames read, %lld black", read, static_cast<long long>(black.size()));
        QVERIFY2(black.isEmpty(), qPrintable(black.join(QStringLiteral(", "))));
#endif
    }

    // What the user sees first is what the live panel shows: no jump when
    // the one replaces the other.
    void keptWindowLooksLikeTheLivePanel_data() { languages_data(); }
    void keptWindowLooksLikeTheLivePanel() {
        QFETCH(QString, language);
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        const QByteArray kept = firstStart(*m_display, dir, unit, language);
        QVERIFY(kept.size() > kHeaderSize);
        const QList<QByteArray> header = kept.left(200).split(' ');
        QVERIFY(header.size() > 4);
        const int width = header[3].toInt();
        const int height = header[4].toInt();
        QCOMPARE(kept.size(), kHeaderSize + width * height * 4);

        Program second(*m_display, dir.path(), unit, language);
        QVERIFY(second.waitForPanel());
        QVERIFY(second.journal().contains(QStringLiteral("start-picture")));
        // The window as the X server shows it, RGB; compared until it holds
        // the painted panel (the server may be a moment behind).
        const auto differingPixels = [&] {
            QProcess capture;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), m_display->name());
            capture.setProcessEnvironment(env);
            capture.start(QStringLiteral("import"),
                          {"-window", second.window(), "-depth", "8", "rgb:-"});
            capture.waitForFinished(kTimeoutMs);
            const QByteArray screen = capture.readAllStandardOutput();
            if (screen.size() != width * height * 3) return width * height;
            int differing = 0;
            for (int i = 0; i < width * height; ++i) {
                const char* kb = kept.constData() + kHeaderSize + i * 4;  // B G R -
                const char* sc = screen.constData() + i * 3;              // R G B
                differing += kb[2] != sc[0] || kb[1] != sc[1] || kb[0] != sc[2];
            }
            return differing;
        };
        int differing = -1;
        waitUntil([&] { return (differing = differingPixels()) == 0; }, 5000);
        if (differing != 0) m_display->screenshot(QStringLiteral("window-start-look"));
        QCOMPARE(differing, 0);
    }
};

QTEST_GUILESS_MAIN(WindowStartTest)
#include "window_start.moc"
