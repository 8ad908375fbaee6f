// The effect file (".ef"): the live microphone effect as 83 little-endian
// 32-bit integers.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kEffectFileInts = 83;
constexpr int kEffectFileSize = kEffectFileInts * 4;

// The panel's text for an effect file it cannot use.
inline const char kEffectFileFormatError[] = "File format error.";

Bytes encodeEffectFile(const CQVDATA& record);

// Accepts a file of exactly 83 integers carrying the letters O R V E L whose
// type, selection, ratio, EQ frequencies and effect values are all in range,
// and stores them into the record. A refused file names its faults and
// changes nothing.
FileResult decodeEffectFile(const Bytes& data, CQVDATA& record);

FileResult saveEffectFile(const std::filesystem::path& path, const CQVDATA& record);
FileResult loadEffectFile(const std::filesystem::path& path, CQVDATA& record);

}  // namespace melkaron
