#include "melkaron/panel/keptpicture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "melkaron/core/fileio.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {

QString& directory() {
    static QString kept;
    return kept;
}

constexpr int kHeaderSize = 4096;
// No window of this program's comes near it; it also keeps the size
// arithmetic of a made-up header far from overflowing.
constexpr int kLongestSide = 16384;
constexpr char kFileMark[] = "melkaron-kept-1";

QByteArray header(const KeptPictureKind& kind, QSize size, qreal devicePixelRatio) {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QByteArray text =
        QStringLiteral("%1 %2 %3 %4 %5 %6 Qt%7 %8 %9\n")
            .arg(QLatin1String(kFileMark), QLatin1String(kind.magic), QString::fromLatin1(kind.tag))
            .arg(size.width())
            .arg(size.height())
            .arg(qRound(devicePixelRatio * 100))
            .arg(QLatin1String(qVersion()))
            .arg(program.size())
            .arg(program.lastModified().toMSecsSinceEpoch())
            .toUtf8();
    return text.leftJustified(kHeaderSize, '\0', true);
}

QImage readPicture(QFile& file, const KeptPictureKind& kind, qreal devicePixelRatio, QSize size,
                   QSize largest) {
    const qint64 fileSize = file.size();
    if (file.isSequential() || fileSize < kHeaderSize) return QImage();
    const QByteArray head = file.read(kHeaderSize);
    if (head.size() != kHeaderSize) return QImage();
    // The size comes from the header, which must then read exactly as this
    // program would have written it.
    const QList<QByteArray> words = head.left(128).split(' ');
    const QSize stated = words.size() > 4 ? QSize(words[3].toInt(), words[4].toInt()) : QSize();
    if (!keptPictureFits(stated, fileSize, largest) || (size.isValid() && stated != size) ||
        head != header(kind, stated, devicePixelRatio)) {
        return QImage();
    }
    QImage image(stated, QImage::Format_RGB32);
    if (image.isNull() || image.bytesPerLine() != qint64(stated.width()) * 4) return QImage();
    // Straight into the picture's own memory: one read, no copy. A file cut
    // short since its size was taken gives less, and is passed over.
    const qint64 pixelBytes = image.sizeInBytes();
    if (file.read(reinterpret_cast<char*>(image.bits()), pixelBytes) != pixelBytes) return QImage();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace

void setKeptDirectory(const QString& kept) { directory() = kept; }

QString keptPicturePath(const KeptPictureKind& kind) {
    if (directory().isEmpty()) return QString();
    return directory() + QLatin1Char('/') + QLatin1String(kind.magic) + QLatin1Char('-') +
           QString::fromLatin1(kind.tag) + QStringLiteral(".raw");
}

bool keptPictureFits(QSize stated, qint64 fileSize, QSize largest) {
    if (stated.isEmpty() || stated.width() > kLongestSide || stated.height() > kLongestSide)
        return false;
    if (largest.isValid() &&
        (stated.width() > largest.width() || stated.height() > largest.height())) {
        return false;
    }
    return fileSize == kHeaderSize + qint64(stated.width()) * 4 * stated.height();
}

QImage readKeptPicture(const KeptPictureKind& kind, qreal devicePixelRatio, QSize size,
                       QSize largest) {
    const QString path = keptPicturePath(kind);
    if (path.isEmpty()) return QImage();
    // Without O_NONBLOCK a FIFO left there would hold the start until
    // someone writes to it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return QImage();
    QImage image;
    {
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return QImage();
        }
        image = readPicture(file, kind, devicePixelRatio, size, largest);
    }
    // Whatever else is there is of no use to any start: the next picture
    // kept takes its place.
    if (image.isNull()) QFile::remove(path);
    return image;
}

void keepPicture(const KeptPictureKind& kind, const QImage& image, QSize largest) {
    const QString path = keptPicturePath(kind);
    if (path.isEmpty() || image.isNull()) return;
    QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    if (pixels.bytesPerLine() != qint64(pixels.width()) * 4) return;
    // A picture no start would take back is not worth the writing.
    const qint64 fileSize = kHeaderSize + pixels.sizeInBytes();
    if (!keptPictureFits(pixels.size(), fileSize, largest)) return;
    QDir().mkpath(directory());
    Bytes file = coreBytes(header(kind, pixels.size(), image.devicePixelRatio()));
    appendBytes(file, pixels.constBits(), static_cast<std::size_t>(pixels.sizeInBytes()));
    writeWholeFile(corePath(path), file);
}

}  // namespace melkaron
