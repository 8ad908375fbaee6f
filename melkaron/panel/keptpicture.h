// Pictures the program keeps between runs in its cache directory, so that a
// start can show one at once and draw the real thing afterwards. A kept file
// is a header page naming what the picture depends on that a start can see
// cheaply (its kind, a tag such as the language, its size and pixel ratio,
// Qt and this very program), followed by the RGB32 pixels. It is read into
// the picture, never mapped: a file cut short by someone else while the
// program runs cannot take the program down.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace melkaron {

// Where kept pictures live (empty, the default: nowhere, and nothing is kept).
void setKeptDirectory(const QString& directory);

struct KeptPictureKind {
    const char* magic;  // kind and version of the file, without spaces
    QByteArray tag;     // what else it depends on, without spaces
};

// The file a picture of this kind and tag is kept in; empty without a
// directory.
QString keptPicturePath(const KeptPictureKind& kind);

// Whether a kept file of `fileSize` bytes whose header states `stated` can
// be taken: it holds exactly the header and those pixels, and the picture is
// no larger than `largest` (in pixels) when that is valid.
bool keptPictureFits(QSize stated, qint64 fileSize, QSize largest = QSize());

// The kept picture when its file is there, its header names this program,
// this Qt, the kind, the tag and the given pixel ratio, and it fits (see
// keptPictureFits); `size`, when valid, must match too. Any other file there
// is removed, to be kept anew, and the picture is null.
QImage readKeptPicture(const KeptPictureKind& kind, qreal devicePixelRatio, QSize size = QSize(),
                       QSize largest = QSize());

// Keeps `image` (converted to RGB32) for later starts, unless it is larger
// than `largest` (when valid) and would not be taken back. Nothing depends on
// it: a picture that cannot be kept is drawn again next time.
void keepPicture(const KeptPictureKind& kind, const QImage& image, QSize largest = QSize());

}  // namespace melkaron
