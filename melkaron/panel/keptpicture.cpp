#include "melkaron/panel/keptpicture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "melkaron/core/fileio.h"

namespace melkaron {

namespace {

QString& directory() {
    static QString kept;
    return kept;
}

// The pixels start at a page boundary, so that the file maps straight into a
// picture.
constexpr int kHeaderSize = 4096;
constexpr char kFileMark[] = "melkaron-kept-1";

QByteArray header(const KeptPictureKind& kind, QSize size, qreal devicePixelRatio) {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QByteArray text = QStringLiteral("%1 %2 %3 %4 %5 %6 Qt%7 %8 %9\n")
                                .arg(QLatin1String(kFileMark), QLatin1String(kind.magic),
                                     QString::fromLatin1(kind.tag))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(qRound(devicePixelRatio * 100))
                                .arg(QLatin1String(qVersion()))
                                .arg(program.size())
                                .arg(program.lastModified().toMSecsSinceEpoch())
                                .toUtf8();
    return text.leftJustified(kHeaderSize, '\0', true);
}

void release(void* file) {
    auto* mapped = static_cast<MappedFile*>(file);
    unmapFile(*mapped);
    delete mapped;
}

}  // namespace

void setKeptDirectory(const QString& kept) { directory() = kept; }

QString keptPicturePath(const KeptPictureKind& kind) {
    if (directory().isEmpty()) return QString();
    return directory() + QLatin1Char('/') + QLatin1String(kind.magic) + QLatin1Char('-') +
           QString::fromLatin1(kind.tag) + QStringLiteral(".raw");
}

QImage mappedKeptPicture(const KeptPictureKind& kind, qreal devicePixelRatio, QSize size) {
    const QString path = keptPicturePath(kind);
    if (path.isEmpty()) return QImage();
    auto* mapped = new MappedFile;
    if (!mapFile(path, mapped) || mapped->size < kHeaderSize) {
        release(mapped);
        return QImage();
    }
    // The size comes from the header, which must then read exactly as this
    // program would have written it.
    const QList<QByteArray> words =
        QByteArray(reinterpret_cast<const char*>(mapped->data), 128).split(' ');
    const QSize stated = words.size() > 4 ? QSize(words[3].toInt(), words[4].toInt()) : QSize();
    const qint64 bytesPerLine = qint64(stated.width()) * 4;
    if (stated.isEmpty() || stated.width() > 16384 || stated.height() > 16384 ||
        (size.isValid() && stated != size) ||
        mapped->size != kHeaderSize + bytesPerLine * stated.height() ||
        QByteArray::fromRawData(reinterpret_cast<const char*>(mapped->data), kHeaderSize) !=
            header(kind, stated, devicePixelRatio)) {
        release(mapped);
        return QImage();
    }
    // The picture reads the file's pages as it needs them: the first paint
    // does not wait for megabytes to come in.
    QImage image(mapped->data + kHeaderSize, stated.width(), stated.height(), bytesPerLine,
                 QImage::Format_RGB32, &release, mapped);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void keepPicture(const KeptPictureKind& kind, const QImage& image) {
    const QString path = keptPicturePath(kind);
    if (path.isEmpty() || image.isNull()) return;
    QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    if (pixels.bytesPerLine() != qint64(pixels.width()) * 4) return;
    QDir().mkpath(directory());
    writeWholeFile(path, header(kind, pixels.size(), image.devicePixelRatio()) +
                             QByteArray::fromRawData(
                                 reinterpret_cast<const char*>(pixels.constBits()),
                                 pixels.sizeInBytes()));
}

}  // namespace melkaron
