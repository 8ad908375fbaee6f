// The effect file (".ef"): the live microphone effect as 83 little-endian
// 32-bit integers.
#pragma once

#include <QByteArray>
#include <QString>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kEffectFileInts = 83;
constexpr int kEffectFileSize = kEffectFileInts * 4;

QByteArray encodeEffectFile(const CQVDATA& record);

// Lenient like the panel: missing integers (a short or empty file) count as
// 0 and nothing is range-checked, except that effsub_sel is clamped to 0..50
// because it indexes the sub-parameter arrays. Bytes after the 83 integers are
// ignored. check (optional) tells whether the file was whole and carried the
// letters O R V E L.
void decodeEffectFile(const QByteArray& data, CQVDATA& record, FileCheck* check = nullptr);

FileResult saveEffectFile(const QString& path, const CQVDATA& record);
// Fails only when the file cannot be read.
FileResult loadEffectFile(const QString& path, CQVDATA& record, FileCheck* check = nullptr);

}  // namespace melkaron
