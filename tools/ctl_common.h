// What a single command and backup/restore of several units both say and
// read: the operations' status texts, how far a load got, the code tables of
// code files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "melkaron/core/bytes.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/outcome.h"

namespace melkaronctl {

// The program's own text for a failed operation.
inline const char kOperationFail[] = "Operation fail!";

// The English text of a device operation's status 0-4.
const char* statusText(int status);

// A failure's text after why the exchange failed, in the tool's English:
// "the unit did not reply (No respond.)".
inline std::string englishCause(const std::string& text, melkaron::ReadFault fault) {
    return melkaron::causedTextIn(text, fault, true);
}

// What a block load did to the unit, from what the unit acknowledged.
struct LoadWords {
    const char* one;    // "slot"
    const char* many;   // "slots"
    const char* whole;  // "memory"
    const char* was;    // "is", "are"
};
inline constexpr LoadWords kMemoryWords{"slot", "slots", "memory", "is"};
inline constexpr LoadWords kPresetWords{"preset", "presets", "presets", "are"};

// Which of the last load's blocks were written, or that nothing was.
std::string loadProgress(const LoadWords& words);
inline std::string memoryLoadProgress() { return loadProgress(kMemoryWords); }

// The table of a code file: 48 infrared or 64 extended RS232 bytes. Empty
// when the file does not check out (*file says why) or holds duplicate codes
// (*duplicates lists them).
melkaron::Bytes codeTableOf(const std::filesystem::path& path, bool infrared, bool english,
                            melkaron::FileResult* file, std::vector<std::string>* duplicates);

// The texts joined with sep between them.
std::string joined(const std::vector<std::string>& texts, std::string_view sep);

// The bytes to the stream, flushed; false when they did not all go.
bool writeText(std::FILE* f, std::string_view text);

}  // namespace melkaronctl
