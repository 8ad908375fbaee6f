// Shared by the application's widget tests: private settings and runtime
// directories for the test process, and message boxes taken instead of shown.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

#include "melkaron/ui/settings.h"
#include "melkaron/ui/messages.h"

namespace apptest {

// Set before the QApplication exists: QSettings and QStandardPaths read them
// once.
struct UserDirs {
    QTemporaryDir config;
    QTemporaryDir runtime;  // created 0700, as a runtime directory must be
    QTemporaryDir data;     // backups and other data of the program
    QTemporaryDir work;
    QTemporaryDir cache;  // the program keeps its panel backgrounds here
    UserDirs() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    }
};

inline UserDirs& userDirs() {
    static UserDirs dirs;
    return dirs;
}

inline void clearSettings() {
    melkaron::Settings::store().clear();
    melkaron::Settings::store().sync();
}

class MessageCatcher {
public:
    MessageCatcher() {
        melkaron::setMessageInterceptor([this](const melkaron::MessageRecord& box) {
            boxes.append(box);
            if (onBox) onBox(box);
            return QMessageBox::Ok;
        });
    }
    ~MessageCatcher() { melkaron::setMessageInterceptor(nullptr); }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    QList<melkaron::MessageRecord> boxes;
    std::function<void(const melkaron::MessageRecord&)> onBox;
};

// Saves a picture of the widget for looking at; never fails a test.
inline void saveScreenshot(QWidget* widget, const QString& name) {
    QDir dir(QStringLiteral(MELKARON_SCREENSHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    widget->grab().save(dir.filePath(name + QStringLiteral(".png")));
}

}  // namespace apptest

// Each test program includes this once; the directories are made before main().
static const apptest::UserDirs& g_userDirs = apptest::userDirs();
