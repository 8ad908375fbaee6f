// The panel backgrounds kept between runs: written after the first drawing,
// painted from the file by the next start exactly as drawn, a stale one
// replaced by a fresh drawing soon after, and damaged files drawn again.
// Kept pictures in general: only a whole file of a sane size is taken, and a
// picture taken does not depend on the file any more.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "melkaron/panel/keptpicture.h"
#include "melkaron/panel/skin.h"
#include "test_app_support.h"

using melkaron::Skin;

namespace {

constexpr qint64 kHeaderSize = 4096;
constexpr qint64 kPixelBytes = 800 * 600 * 4;

// `kept` with header word `index` (0: the mark, 3 and 4: the size, 5: the
// pixel ratio) replaced by `word`, the header staying as long.
QByteArray withHeaderWord(const QByteArray& kept, int index, const QByteArray& word) {
    QList<QByteArray> words = kept.left(kHeaderSize).split(' ');
    if (words.size() <= index) return QByteArray();
    words[index] = word;
    return words.join(' ').leftJustified(kHeaderSize, '\0', true) + kept.mid(kHeaderSize);
}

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
        QTest::newRow("16384x16384 over a sparse file") << 5;
        QTest::newRow("no width") << 6;
        QTest::newRow("negative height") << 7;
        QTest::newRow("sides beyond any int") << 8;
        QTest::newRow("another pixel ratio") << 9;
        QTest::newRow("header without a size") << 10;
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
            case 5:
                kept =
                    withHeaderWord(withHeaderWord(kept, 3, "16384"), 4, "16384").left(kHeaderSize);
                break;
            case 6:
                kept = withHeaderWord(kept, 3, "0");
                break;
            case 7:
                kept = withHeaderWord(kept, 4, "-600");
                break;
            case 8:
                kept = withHeaderWord(withHeaderWord(kept, 3, "99999999999"), 4, "4294967297");
                break;
            case 9:
                kept = withHeaderWord(kept, 5, "200");
                break;
            case 10:
                kept = kept.left(kept.indexOf(" 800 ")).leftJustified(kHeaderSize, '\0', true) +
                       kept.mid(kHeaderSize);
                break;
        }
        writeFileBytes(Skin::cacheFile(true), kept);
        if (damage == 5) {
            // As long as the header says, without taking the disk space.
            QFile sparse(Skin::cacheFile(true));
            QVERIFY(sparse.resize(kHeaderSize + qint64(16384) * 16384 * 4));
        }

        Skin next;
        QCOMPARE(next.background(true).toImage(), m_fresh[1]);
        // Replaced by the fresh drawing, whole.
        const QByteArray replaced = fileBytes(Skin::cacheFile(true));
        QCOMPARE(replaced.size(), kHeaderSize + kPixelBytes);
        QCOMPARE(replaced.right(kPixelBytes), pixelsOf(m_fresh[1]));
    }

    // A picture taken from its file is the program's own: cut short by
    // someone else afterwards (a cache cleaner), it is still whole. The
    // file, no longer whole, is passed over and removed.
    void pictureOutlivesItsFile() {
        const melkaron::KeptPictureKind kind{"test-picture", "whole"};
        melkaron::keepPicture(kind, m_fresh[1]);
        const QString path = melkaron::keptPicturePath(kind);
        const QImage taken = melkaron::readKeptPicture(kind, 1.0);
        QCOMPARE(taken.size(), m_fresh[1].size());
        QFile file(path);
        QVERIFY(file.resize(kHeaderSize + 100));
        QCOMPARE(taken, m_fresh[1]);
        QVERIFY(melkaron::readKeptPicture(kind, 1.0).isNull());
        QVERIFY(!QFile::exists(path));
    }

    // A kept picture larger than the screen can show is refused, however
    // well its file matches, and so is one that would need more file than
    // there is, or one past any window's size (which would overflow).
    void fitsOnlyAWholeFileOfASaneSize_data() {
        QTest::addColumn<QSize>("stated");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<QSize>("largest");
        QTest::addColumn<bool>("fits");
        const QSize window(800, 645);
        const qint64 whole = kHeaderSize + 800 * 645 * 4;
        const QSize screen(1280, 1024);
        QTest::newRow("whole, on the screen") << window << whole << screen << true;
        QTest::newRow("exactly the screen")
            << screen << kHeaderSize + 1280 * 1024 * 4 << screen << true;
        QTest::newRow("whole, no screen to fit") << window << whole << QSize() << true;
        QTest::newRow("a byte short") << window << whole - 1 << screen << false;
        QTest::newRow("a byte long") << window << whole + 1 << screen << false;
        QTest::newRow("the header alone") << window << kHeaderSize << screen << false;
        QTest::newRow("a pixel wider than the screen")
            << QSize(1281, 645) << kHeaderSize + 1281 * 645 * 4 << screen << false;
        QTest::newRow("a pixel taller than the screen")
            << QSize(800, 1025) << kHeaderSize + 800 * 1025 * 4 << screen << false;
        QTest::newRow("16384x16384 on a screen")
            << QSize(16384, 16384) << kHeaderSize + qint64(16384) * 16384 * 4 << screen << false;
        QTest::newRow("past any window, no screen")
            << QSize(16385, 16) << kHeaderSize + 16385 * 16 * 4 << QSize() << false;
        QTest::newRow("sides at the int's end")
            << QSize(INT_MAX, INT_MAX) << qint64(0) << QSize() << false;
        QTest::newRow("no width") << QSize(0, 645) << kHeaderSize << screen << false;
        QTest::newRow("negative height") << QSize(800, -1) << whole << screen << false;
        QTest::newRow("no screen at all") << window << whole << QSize(0, 0) << false;
    }
    void fitsOnlyAWholeFileOfASaneSize() {
        QFETCH(QSize, stated);
        QFETCH(qint64, fileSize);
        QFETCH(QSize, largest);
        QFETCH(bool, fits);
        QCOMPARE(melkaron::keptPictureFits(stated, fileSize, largest), fits);
    }

    // A picture that would not fit is not written at all.
    void tooLargeAPictureIsNotKept() {
        const melkaron::KeptPictureKind kind{"test-picture", "large"};
        melkaron::keepPicture(kind, m_fresh[1], QSize(799, 600));
        QVERIFY(!QFile::exists(melkaron::keptPicturePath(kind)));
        melkaron::keepPicture(kind, m_fresh[1], QSize(800, 600));
        QVERIFY(!melkaron::readKeptPicture(kind, 1.0, QSize(), QSize(800, 600)).isNull());
        QVERIFY(QFile::remove(melkaron::keptPicturePath(kind)));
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
