// The two effect presets files (".epf"): the panel's, with the 80-byte effect
// record of every slot, and the effect editor's shorter one. Both end their
// data with the same tag, at different offsets, so each loader refuses the
// other's files.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>

#include "melkaron/core/fileio.h"
#include "melkaron/core/product.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kPresetFileTagSize = 16;

constexpr int kPanelPresetBlockSize = 128;
constexpr int kPanelPresetTagOffset = kPresetSlots * kPanelPresetBlockSize;       // 6400
constexpr int kPanelPresetFileSize = kPanelPresetTagOffset + kPresetFileTagSize;  // 6416
constexpr int kPanelPresetNameSize = 22;

constexpr int kEditorPresetBlockSize = 80;
constexpr int kEditorPresetTagOffset = kPresetSlots * kEditorPresetBlockSize;       // 4000
constexpr int kEditorPresetFileSize = kEditorPresetTagOffset + kPresetFileTagSize;  // 4016
constexpr int kEditorPresetNameSize = 22;
constexpr int kEditorPresetValueCount = 48;

// English twin of the program's text for a refused presets file.
inline const char kUnknownPresetFileFormat[] = "Unknown preset file format ! ";

// The product name followed by as much of " DEFAULT EFFECT" as fills 16
// bytes: "Melkaron DEFAULT".
Bytes presetFileTag();

// Slot s's effect record at 128 * s, the tag at 6400, 0xFF elsewhere.
Bytes encodePanelPresetFile(const CQVDATA& record);
// Accepts a file of exactly 6416 bytes with the tag at 6400 whose records
// all hold values in range, then stores all 50 blocks into the slots, names
// into the effect list of the current language. A refused file names its
// faults and changes nothing.
FileResult decodePanelPresetFile(const Bytes& data, CQVDATA& record);
FileResult savePanelPresetFile(const std::filesystem::path& path, const CQVDATA& record);
FileResult loadPanelPresetFile(const std::filesystem::path& path, CQVDATA& record);

// 50 blocks of 80 bytes: type, ratio, EQ bands 1-3 as frequency/gain pairs,
// the 22-byte slot name from the effect list of lang, 0, the slot number and
// the low bytes of values 0-47; the tag at 4000, 0xFF elsewhere.
Bytes encodeEditorPresetFile(const CQVDATA& record, APPLANG lang = ver_lang);
// Accepts a file of exactly 4016 bytes with the tag at 4000 whose blocks all
// hold values in range, then takes type, ratio, EQ bands 1-3, name and
// values 0-47 of every slot; values 48-50 keep their content. A refused
// file names its faults and changes nothing.
FileResult decodeEditorPresetFile(const Bytes& data, CQVDATA& record, APPLANG lang = ver_lang);
FileResult saveEditorPresetFile(const std::filesystem::path& path, const CQVDATA& record,
                                APPLANG lang = ver_lang);
FileResult loadEditorPresetFile(const std::filesystem::path& path, CQVDATA& record, APPLANG lang = ver_lang);

}  // namespace melkaron
