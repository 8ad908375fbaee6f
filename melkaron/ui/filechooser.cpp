/*
 * Lets callers pick a file path either through a chooser function, when one has been set, or
 * through Qt's non-native file dialog. In save mode the returned path always carries the requested
 * default suffix.
 */
#include "melkaron/ui/filechooser.h"

#include <QFileDialog>

#include "melkaron/core/fileio.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {

// A function-local static holds one chooser for the whole program; it is empty until
// setFileChooser fills it.
FileChooser& chooser() {
    static FileChooser f;
    return f;
}

}  // namespace

void setFileChooser(FileChooser f) { chooser() = std::move(f); }

QString chooseFile(QWidget* parent, const FileRequest& request) {
    QString path;
    if (chooser()) {
        path = chooser()(request);
    } else {
        // Qt's own dialog: it adds the default suffix before the overwrite
        // question, which a native one may not do.
        QFileDialog dialog(parent, request.title);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilter(request.filter);
        dialog.setDefaultSuffix(request.suffix);
        if (!request.suggested.isEmpty()) dialog.selectFile(request.suggested);
        // Cancel, or an accept with no file, returns an empty string and skips the suffix step.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        path = dialog.selectedFiles().front();
    }
    if (request.save) path = qtPath(withDefaultSuffix(corePath(path), coreText(request.suffix)));
    return path;
}

}  // namespace melkaron
