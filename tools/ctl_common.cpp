/*
 * Turns link statuses into the tool's English texts, describes how far the last block load got,
 * and loads a code file into the byte table a unit takes. loadProgress reads
 * GetLastTransferProgress, so it describes only the transfer that ran last. codeTableOf fills a
 * scratch record and returns an empty table whenever the file fails to load or holds duplicate
 * codes.
 */
#include "tools/ctl_common.h"

#include <memory>
#include <string>

#include "melkaron/core/codefile.h"
#include "senlink/senlink.h"
#include "tools/ctl_params.h"

namespace melkaronctl {

// LINK_NO_ACK and LINK_BLOCK_MISSING share one text. Any status not listed, including an unknown
// value, gets kOperationFail.
const char* statusText(int status) {
    switch (status) {
        case LINK_OK:
            return "OK";
        case LINK_NOT_CONNECTED:
            return "Please connect first.";
        case LINK_NO_READY:
            return "No respond.";
        case LINK_NO_ACK:
        case LINK_BLOCK_MISSING:
            return "Wrong command.";
        default:
            return kOperationFail;
    }
}

// Worked example with kMemoryWords, done 3 and total 10: "slots 1-3 of 10 were written; slot 4 was
// not acknowledged; the unit's memory is now mixed". With done 0: "no slot was written; slot 1 was
// not acknowledged; the unit's memory may now be mixed".
std::string loadProgress(const LoadWords& w) {
    int done = 0;
    int total = 0;
    const std::string one = w.one;
    const std::string whole = w.whole;
    const std::string was = w.was;
    // No progress recorded means no block went out, so the unit is unchanged.
    if (!GetLastTransferProgress(&done, &total)) {
        return "nothing was written; the unit's " + whole + " " + was + " as before";
    }
    // A done count at or beyond the total counts as a complete load.
    if (done >= total) return "all " + std::to_string(total) + " " + w.many + " were written";
    std::string written;
    if (done == 0) {
        written = "no " + one + " was written";
    } else if (done == 1) {
        written = one + " 1 of " + std::to_string(total) + " was written";
    } else {
        written = std::string(w.many) + " 1-" + std::to_string(done) + " of " +
                  std::to_string(total) + " were written";
    }
    // The block not acknowledged may have been stored all the same.
    const std::string mixed = done == 0 ? "may now be" : was + " now";
    return written + "; " + one + " " + std::to_string(done + 1) +
           " was not acknowledged; the unit's " + whole + " " + mixed + " mixed";
}

melkaron::Bytes codeTableOf(const std::filesystem::path& path, bool infrared, bool english,
                            melkaron::FileResult* file, std::vector<std::string>* duplicates) {
    auto scratch = std::make_unique<CQVDATA>();
    *file = infrared ? melkaron::loadInfraredCodeFile(path, *scratch)
                     : melkaron::loadSerialCodeFile(path, *scratch);
    // On a load failure *duplicates is left untouched and only *file explains.
    if (!*file) return {};
    const uint8_t* codes = infrared ? scratch->ir_code : scratch->crs_code;
    *duplicates = duplicateLines(codes, infrared, *scratch, english);
    if (!duplicates->empty()) return {};
    if (infrared) return melkaron::toBytes(scratch->ir_code, melkaron::kCodeCount);
    // The RS232 table is the extended bytes first and the codes after them, in that order.
    melkaron::Bytes table = melkaron::toBytes(scratch->crs_ext, melkaron::kSerialExtSize);
    melkaron::appendBytes(table, scratch->crs_code, melkaron::kCodeCount);
    return table;
}

std::string joined(const std::vector<std::string>& texts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += sep;
        out += texts[i];
    }
    return out;
}

bool writeText(std::FILE* f, std::string_view text) {
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), f);
    // The flush is tried even after a short write; either failure gives false.
    return std::fflush(f) == 0 && written == text.size();
}

}  // namespace melkaronctl
