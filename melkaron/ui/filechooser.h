// The open and save file dialogs of the program. A save dialog adds the
// default extension before it checks for an existing file, so the
// overwrite question names the file that will really be written.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace melkaron {

struct FileRequest {
    bool save = false;
    QString title;
    QString filter;  // "Memory File(*.mf)"
    QString suffix;  // default extension without the dot: "mf"
    QString suggested;
};

// The chosen path, or an empty one when the user cancelled. A saved name
// without an extension gets the default one.
QString chooseFile(QWidget* parent, const FileRequest& request);

// Takes the place of the dialogs (tests, unattended runs); null restores
// them. Its answer goes through the same extension rule.
using FileChooser = std::function<QString(const FileRequest&)>;
void setFileChooser(FileChooser chooser);

}  // namespace melkaron
