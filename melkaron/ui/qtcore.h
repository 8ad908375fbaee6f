// Where the program's Qt types meet the core's standard ones: UTF-8 text,
// byte vectors and filesystem paths.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "melkaron/core/bytes.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/unitflows.h"

namespace melkaron {

inline QString qtText(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string coreText(const QString& text) { return text.toStdString(); }

// Text n of the table, in the current language or the one asked for.
inline QString uiText(int n) { return qtText(loadText(n)); }
inline QString uiTextIn(int n, bool english) { return qtText(textIn(n, english)); }

inline QStringList qtTexts(const std::vector<std::string>& texts) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& t : texts) out << qtText(t);
    return out;
}

inline QByteArray qtBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}
inline Bytes coreBytes(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

inline std::filesystem::path corePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}
inline QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// Hands a flow's end to the event loop: it runs once the job that waited
// for the unit has returned, never inside its wait.
inline Poster qtPoster() {
    return [](std::function<void()> call) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call),
                                  Qt::QueuedConnection);
    };
}

}  // namespace melkaron
