// Writes the program's icon, exactly as the window shows it, into an icon
// theme tree: <directory>/hicolor/<N>x<N>/apps/melkaron.png for every size
// melkaron::appIcon() draws. The build runs it; the tree is installed.
//
//   melkaron-appicons <output directory>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "melkaron/app/aboutdlg.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: melkaron-appicons <output directory>\n");
        return 1;
    }
    // Builds run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QIcon icon = melkaron::appIcon();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (icon.availableSizes().isEmpty()) {
        std::fprintf(stderr, "melkaron-appicons: the icon has no pictures\n");
        return 1;
    }
    for (const QSize& size : icon.availableSizes()) {
        const QPixmap pixmap = icon.pixmap(size);
        const QString dir =
            QStringLiteral("hicolor/%1x%2/apps").arg(size.width()).arg(size.height());
        const QString path = out.filePath(dir + QStringLiteral("/melkaron.png"));
        if (pixmap.size() != size || !out.mkpath(dir) || !pixmap.save(path, "PNG")) {
            std::fprintf(stderr, "melkaron-appicons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
