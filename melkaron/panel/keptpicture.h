// Pictures the program keeps between runs in its cache directory, so that a
// start can show one at once and draw the real thing afterwards. A kept file
// is a header page naming what the picture depends on that a start can see
// cheaply (its kind, a tag such as the language, its size and pixel ratio,
// Qt and this very program), followed by the RGB32 pixels; it maps straight
// back into a picture, without a copy.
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

// The kept picture when its file is there and its header names this program,
// this Qt, the kind, the tag and the given pixel ratio; a null picture
// otherwise. `size`, when valid, must match too.
QImage mappedKeptPicture(const KeptPictureKind& kind, qreal devicePixelRatio,
                         QSize size = QSize());

// Keeps `image` (converted to RGB32) for later starts. Nothing depends on it:
// a picture that cannot be kept is drawn again next time.
void keepPicture(const KeptPictureKind& kind, const QImage& image);

}  // namespace melkaron
