// The program started as the start-up benchmark starts it: the test-only
// switch makes it say "first paint" and end cleanly, and the first start
// leaves the panel background for the next one.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class FirstPaintTest : public QObject {
    Q_OBJECT

private slots:
    void endsAfterTheFirstPaintAndKeepsTheBackground() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MELKARON_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        for (const char* dir : {"config", "cache", "runtime"}) {
            QVERIFY(QDir(home.path()).mkpath(QString::fromLatin1(dir)));
            QFile::setPermissions(
                home.filePath(QString::fromLatin1(dir)),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        const QString kept =
            home.filePath(QStringLiteral("cache/MORAVINTHELIC/Melkaron/panel-background-en.raw"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

        for (int start = 0; start < 2; ++start) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(MELKARON_PROGRAM), {QStringLiteral("--demo")});
            QVERIFY(p.waitForStarted(10000));
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(p.readAllStandardOutput(), QByteArray("first paint\n"));
            QVERIFY2(QFile::exists(kept), qPrintable(kept));
        }
    }
};

QTEST_GUILESS_MAIN(FirstPaintTest)
#include "test_firstpaint.moc"
