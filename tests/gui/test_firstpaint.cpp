// The program started as the start-up benchmark starts it: the test-only
// switch makes it say what painted first and when the panel is live, and end
// cleanly. The first start leaves the panel background and the window for
// the next one, which shows that window while it builds the panel.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "melkaron/core/docfile.h"
#include "melkaron/ui/qtcore.h"

namespace {

constexpr char kFromPanel[] = "first paint: CTovarView\npanel live\n";
constexpr char kFromKeptWindow[] = "first paint: melkaron::StartPicture\npanel live\n";
constexpr int kHeaderSize = 4096;

// The offscreen screen the program starts on, so that what fits on it does
// not depend on the Qt version's default.
constexpr QSize kScreen(1280, 1024);

class Home {
public:
    explicit Home(QSize screen = kScreen) {
        env_ = QProcessEnvironment::systemEnvironment();
        const QString config = dir_.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                                      "\"width\": %1, \"height\": %2, \"dpr\": 1}]}")
                           .arg(screen.width())
                           .arg(screen.height())
                           .toUtf8());
        }
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"),
                    QStringLiteral("offscreen:configfile=") + config);
        env_.insert(QStringLiteral("MELKARON_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        env_.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        for (const char* dir : {"config", "cache", "runtime"}) {
            const QString path = dir_.filePath(QString::fromLatin1(dir));
            QDir().mkpath(path);
            QFile::setPermissions(
                path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
    }

    QString kept(const char* name) const {
        return dir_.filePath(QStringLiteral("cache/MORAVINTHELIC/Melkaron/") +
                             QString::fromLatin1(name));
    }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // What the program said on standard output; empty when it failed.
    // `atFirstPaint` runs as soon as the program says what it painted first,
    // while it goes on building the panel.
    QByteArray start(const QStringList& arguments = {},
                     const std::function<void()>& atFirstPaint = {}) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(MELKARON_PROGRAM),
                QStringList{QStringLiteral("--demo")} + arguments);
        if (!p.waitForStarted(10000)) return QByteArray();
        if (atFirstPaint) {
            while (!p.canReadLine() && p.waitForReadyRead(60000)) {
            }
            atFirstPaint();
        }
        if (!p.waitForFinished(60000)) return QByteArray();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QByteArray();
        return p.readAllStandardOutput();
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool replace(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// `kept` with its header claiming `size` instead, over a file as long as
// that header says: sparse, as a made-up file would be, and nothing read.
bool claimSize(const QString& path, const QByteArray& kept, QSize size) {
    QList<QByteArray> words = kept.left(kHeaderSize).split(' ');
    if (words.size() <= 4) return false;
    words[3] = QByteArray::number(size.width());
    words[4] = QByteArray::number(size.height());
    const QByteArray header = words.join(' ').leftJustified(kHeaderSize, '\0', true);
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(header) == header.size() &&
           f.resize(kHeaderSize + qint64(size.width()) * size.height() * 4);
}

}  // namespace

class FirstPaintTest : public QObject {
    Q_OBJECT

private slots:
    void keptWindowComesFirstFromTheSecondStart() {
        Home home;
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        const QString window = home.kept("window-en-demo.raw");
        QVERIFY2(QFile::exists(home.kept("panel-background-en.raw")), "no background kept");
        const QByteArray first = contents(window);
        QVERIFY2(first.size() > kHeaderSize, qPrintable(window));
        QVERIFY(first.startsWith("melkaron-kept-1 window en-demo "));

        QCOMPARE(home.start(), QByteArray(kFromKeptWindow));
        QCOMPARE(home.start(), QByteArray(kFromKeptWindow));
    }

    // The demo unit is on another terminal each start; the kept window
    // leaves its name out and stays as it is.
    void demoStartsKeepTheirWindow() {
        Home home;
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        const QString window = home.kept("window-en-demo.raw");
        const QByteArray first = contents(window);
        QVERIFY(first.size() > kHeaderSize);
        const QDateTime written = QFileInfo(window).lastModified();
        // Held open, the terminal the last start had goes to no one else.
        const int held = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        const QByteArray said = home.start();
        ::close(held);
        QCOMPARE(said, QByteArray(kFromKeptWindow));
        QVERIFY2(contents(window) == first, "the window was kept again");
        QCOMPARE(QFileInfo(window).lastModified(), written);
    }

    // A kept window that no longer matches the panel is shown once, then
    // replaced by what the panel shows.
    void staleWindowIsReplaced() {
        Home home;
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        const QString window = home.kept("window-en-demo.raw");
        QByteArray stale = contents(window);
        QVERIFY(stale.size() > kHeaderSize);
        stale.replace(kHeaderSize, stale.size() - kHeaderSize,
                      QByteArray(stale.size() - kHeaderSize, '\x7f'));
        QVERIFY(replace(window, stale));

        QCOMPARE(home.start(), QByteArray(kFromKeptWindow));
        const QByteArray after = contents(window);
        QCOMPARE(after.size(), stale.size());
        QVERIFY2(after.mid(kHeaderSize) != stale.mid(kHeaderSize), "the stale window was kept");
    }

    // Files that are not a window this program kept are passed over and
    // replaced; a start that opens a document never shows the kept window.
    void otherFilesAndDocumentsStartFromThePanel_data() {
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("cut short") << QByteArray("cut");
        QTest::newRow("another program") << QByteArray("program");
        QTest::newRow("empty") << QByteArray("empty");
        QTest::newRow("far larger than any screen") << QByteArray("huge");
        QTest::newRow("wider than the screen") << QByteArray("wide");
        QTest::newRow("taller than the screen") << QByteArray("tall");
        QTest::newRow("a document opened") << QByteArray("document");
    }
    void otherFilesAndDocumentsStartFromThePanel() {
        QFETCH(QByteArray, change);
        Home home;
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        const QString window = home.kept("window-en-demo.raw");
        const QByteArray original = contents(window);
        QVERIFY(original.size() > kHeaderSize);
        QByteArray kept = original;
        QStringList arguments;
        if (change == "cut") {
            QVERIFY(replace(window, kept.left(kept.size() - 4)));
        } else if (change == "program") {
            const int at = kept.indexOf(" Qt");
            QVERIFY(at > 0);
            kept[at + 1] = 'X';
            QVERIFY(replace(window, kept));
        } else if (change == "empty") {
            QVERIFY(replace(window, QByteArray()));
        } else if (change == "huge") {
            QVERIFY(claimSize(window, kept, QSize(16384, 16384)));
        } else if (change == "wide") {
            QVERIFY(claimSize(window, kept, QSize(kScreen.width() + 1, 600)));
        } else if (change == "tall") {
            QVERIFY(claimSize(window, kept, QSize(800, kScreen.height() + 1)));
        } else {
            CQVDATA record;
            record.InitData();
            record.model = 6;
            record.mic_vol = 7;
            QVERIFY(melkaron::saveDocument(melkaron::corePath(home.path("song.dm")), record));
            arguments << home.path("song.dm");
        }
        QCOMPARE(home.start(arguments), QByteArray(kFromPanel));
        // The window as the panel showed it took the file's place.
        QCOMPARE(contents(window), original);
        QCOMPARE(home.start(), QByteArray(kFromKeptWindow));
    }

    // Kept files cut short by someone else (a cache cleaner) while the
    // program shows them: it goes on to its panel, and the next start draws
    // the window afresh and keeps it whole again.
    void keptFilesCutWhileShownAreSurvived() {
        Home home;
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        const QString window = home.kept("window-en-demo.raw");
        const QString background = home.kept("panel-background-en.raw");
        const QByteArray kept = contents(window);
        QVERIFY(kept.size() > kHeaderSize);
        const auto cut = [&] {
            for (const QString& path : {window, background}) {
                QFile f(path);
                QVERIFY(f.resize(kHeaderSize + 100));
            }
        };
        QCOMPARE(home.start({}, cut), QByteArray(kFromKeptWindow));
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        QCOMPARE(contents(window), kept);
        QCOMPARE(home.start(), QByteArray(kFromKeptWindow));
    }

    // On a screen smaller than the window no start would show a kept one:
    // none is written.
    void noWindowKeptForAScreenSmallerThanIt() {
        Home home(QSize(800, 600));
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        QCOMPARE(home.start(), QByteArray(kFromPanel));
        QVERIFY(!QFile::exists(home.kept("window-en-demo.raw")));
        QVERIFY(QFile::exists(home.kept("panel-background-en.raw")));
    }
};

QTEST_GUILESS_MAIN(FirstPaintTest)
#include "test_firstpaint.moc"
