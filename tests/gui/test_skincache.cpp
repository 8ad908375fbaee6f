// The panel backgrounds kept between runs: written after the first drawing,
// painted from the file by the next start exactly as drawn, a stale one
// replaced by a fresh drawing soon after, and damaged files drawn again.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "melkaron/panel/skin.h"
#include "test_app_support.h"

using melkaron::Skin;

namespace {

constexpr qint64 kPixelBytes = 800 * 600 * 4;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray pixelsOf(const QImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

}  // namespace

class SkinCacheTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QImage m_fresh[2];  // Chinese, English, as drawn without any file

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (int english = 0; english < 2; ++english) {
            Skin plain;
            m_fresh[english] = plain.background(english).toImage();
        }
        QVERIFY(m_fresh[0] != m_fresh[1]);
    }
    void init() {
        Skin::setCacheDirectory(m_dir.path());
        QFile::remove(Skin::cacheFile(false));
        QFile::remove(Skin::cacheFile(true));
    }
    void cleanupTestCase() { Skin::setCacheDirectory(QString()); }

    void keptAfterDrawingAndPaintedFromTheFile() {
        {
            Skin first;
            QCOMPARE(first.background(true).toImage(), m_fresh[1]);
        }
        const QByteArray kept = fileBytes(Skin::cacheFile(true));
        QVERIFY(kept.size() > kPixelBytes);
        QCOMPARE(kept.right(kPixelBytes), pixelsOf(m_fresh[1]));
        QVERIFY(!QFile::exists(Skin::cacheFile(false)));

        Skin next;
        QCOMPARE(next.background(true).toImage(), m_fresh[1]);
        // Each language has its own.
        QCOMPARE(next.background(false).toImage(), m_fresh[0]);
        QCOMPARE(fileBytes(Skin::cacheFile(false)).right(kPixelBytes), pixelsOf(m_fresh[0]));
    }

    void staleFileIsShownFirstThenReplaced() {
        {
            Skin first;
            first.background(true);
        }
        // As if the fonts had changed since: the kept picture differs.
        QByteArray kept = fileBytes(Skin::cacheFile(true));
        const qint64 pixels = kept.size() - kPixelBytes;
        for (qint64 i = 0; i < 800 * 4; ++i) kept[pixels + i] = '\xFF';
        writeFileBytes(Skin::cacheFile(true), kept);

        Skin next;
        QCOMPARE(next.background(true).toImage().pixel(10, 0), qRgb(255, 255, 255));
        QTRY_COMPARE_WITH_TIMEOUT(next.background(true).toImage(), m_fresh[1], 10000);
        QCOMPARE(fileBytes(Skin::cacheFile(true)).right(kPixelBytes), pixelsOf(m_fresh[1]));
    }

    void damagedFileIsDrawnAgain_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("empty") << 0;
        QTest::newRow("cut short") << 1;
        QTest::newRow("longer") << 2;
        QTest::newRow("other header") << 3;
        QTest::newRow("the other language's") << 4;
    }
    void damagedFileIsDrawnAgain() {
        QFETCH(int, damage);
        {
            Skin first;
            first.background(true);
            first.background(false);
        }
        QByteArray kept = fileBytes(Skin::cacheFile(true));
        switch (damage) {
            case 0:
                kept.clear();
                break;
            case 1:
                kept.chop(1);
                break;
            case 2:
                kept.append('x');
                break;
            case 3:
                kept[0] = 'X';
                break;
            case 4:
                kept = fileBytes(Skin::cacheFile(false));
                break;
        }
        writeFileBytes(Skin::cacheFile(true), kept);

        Skin next;
        QCOMPARE(next.background(true).toImage(), m_fresh[1]);
        QCOMPARE(fileBytes(Skin::cacheFile(true)).right(kPixelBytes), pixelsOf(m_fresh[1]));
    }

    void withoutADirectoryNothingIsKept() {
        Skin::setCacheDirectory(QString());
        QVERIFY(Skin::cacheFile(true).isEmpty());
        Skin plain;
        QCOMPARE(plain.background(true).toImage(), m_fresh[1]);
        QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(SkinCacheTest)
#include "test_skincache.moc"
