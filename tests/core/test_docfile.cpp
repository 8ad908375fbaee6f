#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "file_helpers.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/edittarget.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/lebytes.h"
#include "melkaron/core/params.h"
#include "melkaron/core/recordcheck.h"

namespace melkaron {
namespace {

// A record whose stored fields all differ from the defaults.
void fillStoredFields(CQVDATA& r) {
    r.model = 6;
    r.unit_addr = 0x21;
    r.sys_flags1 = 0x88;
    r.prog_spare = 0x5C;
    r.mic_vol = 11;
    r.mic_init_vol = 12;
    r.mic_max_vol = 13;
    r.mic_gate = 4;
    r.eff_vol = 21;
    r.eff_init_vol = 22;
    r.eff_max_vol = 23;
    r.eff_type = 0x8E;
    r.effsub_sel = 17;
    r.eff_ratio = 13;
    const CQVDATA& c = catalogueRecord();
    for (int i = 0; i < kEffSubCount; ++i) r.effsub_val[i] = c.effsub_max[i] * (i % 4) / 3;
    r.mic_switch = 1;
    r.music_vol = 25;
    r.music_init_vol = 26;
    r.music_max_vol = 27;
    r.subw_vol = -5;
    r.subw_init_vol = -6;
    r.subw_max_vol = -3;
    r.music_balance = 33;
    r.music_eq_gain1 = 2;
    r.music_eq_gain2 = 22;
    r.music_gate = 5;
    r.pitch = 14;
    r.subw_freq = 9;
    r.sys_flags0 = 0x60;
    r.center_trim_b = 18;
    r.center_trim_a = 19;
    r.mic_eq_freq[0] = 7;
    r.mic_eq_freq[1] = 30;
    r.mic_eq_freq[2] = 31;
    r.mic_eq_freq[3] = 55;
}

struct Field {
    const char* name;
    int offset;
    int width;  // 1 or 4
    std::function<int(const CQVDATA&)> get;
};

// Every stored field with its offset in the file.
const std::vector<Field>& storedFields() {
    static const std::vector<Field> fields = {
        {"model", 0, 1, [](const CQVDATA& r) { return int(r.model); }},
        {"unit_addr", 1, 1, [](const CQVDATA& r) { return int(r.unit_addr); }},
        {"sys_flags1", 8, 1, [](const CQVDATA& r) { return int(r.sys_flags1); }},
        {"prog_spare", 639, 1, [](const CQVDATA& r) { return int(r.prog_spare); }},
        {"mic_vol", 644, 4, [](const CQVDATA& r) { return r.mic_vol; }},
        {"mic_init_vol", 648, 4, [](const CQVDATA& r) { return r.mic_init_vol; }},
        {"mic_max_vol", 652, 4, [](const CQVDATA& r) { return r.mic_max_vol; }},
        {"mic_gate", 656, 4, [](const CQVDATA& r) { return r.mic_gate; }},
        {"eff_vol", 660, 4, [](const CQVDATA& r) { return r.eff_vol; }},
        {"eff_init_vol", 664, 4, [](const CQVDATA& r) { return r.eff_init_vol; }},
        {"eff_max_vol", 668, 4, [](const CQVDATA& r) { return r.eff_max_vol; }},
        {"eff_type", 672, 1, [](const CQVDATA& r) { return int(r.eff_type); }},
        {"effsub_sel", 673, 4, [](const CQVDATA& r) { return r.effsub_sel; }},
        {"eff_ratio", 677, 4, [](const CQVDATA& r) { return r.eff_ratio; }},
        {"effsub_val[0]", 681, 4, [](const CQVDATA& r) { return r.effsub_val[0]; }},
        {"effsub_val[50]", 881, 4, [](const CQVDATA& r) { return r.effsub_val[50]; }},
        {"mic_switch", 885, 4, [](const CQVDATA& r) { return r.mic_switch; }},
        {"music_vol", 889, 4, [](const CQVDATA& r) { return r.music_vol; }},
        {"music_init_vol", 893, 4, [](const CQVDATA& r) { return r.music_init_vol; }},
        {"music_max_vol", 897, 4, [](const CQVDATA& r) { return r.music_max_vol; }},
        {"subw_vol", 901, 4, [](const CQVDATA& r) { return r.subw_vol; }},
        {"subw_init_vol", 905, 4, [](const CQVDATA& r) { return r.subw_init_vol; }},
        {"subw_max_vol", 909, 4, [](const CQVDATA& r) { return r.subw_max_vol; }},
        {"music_balance", 913, 4, [](const CQVDATA& r) { return r.music_balance; }},
        {"music_eq_gain1", 917, 4, [](const CQVDATA& r) { return r.music_eq_gain1; }},
        {"music_eq_gain2", 921, 4, [](const CQVDATA& r) { return r.music_eq_gain2; }},
        {"music_gate", 925, 4, [](const CQVDATA& r) { return r.music_gate; }},
        {"pitch", 929, 4, [](const CQVDATA& r) { return r.pitch; }},
        {"subw_freq", 933, 4, [](const CQVDATA& r) { return r.subw_freq; }},
        {"sys_flags0", 937, 1, [](const CQVDATA& r) { return int(r.sys_flags0); }},
        {"center_trim_b", 938, 4, [](const CQVDATA& r) { return r.center_trim_b; }},
        {"center_trim_a", 942, 4, [](const CQVDATA& r) { return r.center_trim_a; }},
        {"mic_eq_freq[0]", 946, 4, [](const CQVDATA& r) { return r.mic_eq_freq[0]; }},
        {"mic_eq_freq[3]", 958, 4, [](const CQVDATA& r) { return r.mic_eq_freq[3]; }},
    };
    return fields;
}

int fieldAt(const Bytes& file, const Field& f) {
    return f.width == 1 ? static_cast<uint8_t>(file[f.offset]) : loadI32(file.data() + f.offset);
}

// The extension's parts, from the end of the original layout.
constexpr int kExt = kDocumentFileSize;
constexpr int kExtVersion = kExt + 4;
constexpr int kExtCount = kExt + 6;
constexpr int kExtEntries = kExt + kDocumentExtensionHead;

int extensionCount() { return static_cast<int>(documentExtensionParams().size()); }

int fileSize() {
    return kExtEntries + extensionCount() * kDocumentExtensionEntry + kDocumentExtensionCheck;
}

int entryAt(int i) { return kExtEntries + i * kDocumentExtensionEntry; }

uint16_t u16At(const Bytes& file, int offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[offset]) |
                                 static_cast<uint8_t>(file[offset + 1]) << 8);
}

Bytes withU16(Bytes file, int offset, uint16_t value) {
    file[offset] = static_cast<uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<uint8_t>(value >> 8);
    return file;
}

// The file with its checksum made to fit again, as a careful forger would.
Bytes resealed(Bytes file) {
    const std::size_t body = file.size() - kDocumentExtensionCheck;
    return withInt32(file, static_cast<int>(body),
                     static_cast<int32_t>(crc32(leftBytes(file, body))));
}

// Where the value of p sits in an encoded file; -1 if it has no entry.
int entryOf(const Bytes& file, ParamId id) {
    const ParamDef& p = param(id);
    const int count = u16At(file, kExtCount);
    for (int i = 0; i < count; ++i) {
        if (u16At(file, entryAt(i)) == p.code && u16At(file, entryAt(i) + 2) == p.index) {
            return entryAt(i);
        }
    }
    return -1;
}

// Every live value the panel sends (Send Panel's list), each set to a value
// of its range that differs from the default and, where the range allows,
// from its neighbours, so that a value stored in another's place shows.
std::unique_ptr<CQVDATA> everyLiveValueSet() {
    auto r = std::make_unique<CQVDATA>();
    r->model = 6;
    const auto fresh = std::make_unique<CQVDATA>();
    int k = 0;
    for (const EditTarget& t : liveTargets()) {
        if (!t.isParam()) continue;
        const ParamDef& p = param(t.param());
        Range range = recordRange(p);
        const int sub = static_cast<int>(p.id) - static_cast<int>(ParamId::EffectSub0);
        if (sub >= 0 && sub < kEffSubCount) {
            range = {catalogueRecord().effsub_min[sub], catalogueRecord().effsub_max[sub]};
        }
        const int span = range.hi - range.lo + 1;
        int v = range.lo + (7 * k++ + 3) % span;
        if (v == paramValue(*fresh, p)) v = range.lo + (v - range.lo + 1) % span;
        writeField(*r, p.field, v);
    }
    r->eff_type = 0x8E;
    r->effsub_sel = 17;
    return r;
}

TEST(DocumentFile, FreshRecordOfModel6) {
    CQVDATA record;
    record.model = 6;
    const Bytes file = encodeDocument(record);
    ASSERT_EQ(file.size(), fileSize());
    EXPECT_EQ(leftBytes(file, 8), toBytes("\x06\x14\x01\x01ORVE", 8));
    EXPECT_EQ(midBytes(file, kDocumentFileSize, 4), toBytes("MELK"));
}

TEST(DocumentFile, FieldsSitAtTheirOffsets) {
    CQVDATA record;
    fillStoredFields(record);
    record.prog_used[0] = 0x01020304;
    std::strcpy(record.prog_name[0], "First");
    record.prog_used[29] = 1;
    std::strcpy(record.prog_name[29], "Last name here!!");
    record.cur_prog = 29;
    const Bytes file = encodeDocument(record);
    ASSERT_EQ(file.size(), fileSize());
    for (const Field& f : storedFields()) {
        EXPECT_EQ(fieldAt(file, f), f.get(record)) << f.name;
    }
    EXPECT_EQ(loadI32(file.data() + 9), 0x01020304);
    EXPECT_EQ(midBytes(file, 13, 17), toBytes(record.prog_name[0], 17));
    EXPECT_EQ(loadI32(file.data() + 9 + 29 * 21), 1);
    EXPECT_EQ(midBytes(file, 13 + 29 * 21, 17), toBytes(record.prog_name[29], 17));
    EXPECT_EQ(loadI32(file.data() + 640), 29);
}

TEST(DocumentFile, RoundTripGivesBackEveryLiveValue) {
    const auto saved = everyLiveValueSet();
    saved->prog_used[3] = 1;
    std::strcpy(saved->prog_name[3], "Saved program");
    saved->cur_prog = 3;

    CQVDATA loaded;
    loaded.model = 6;
    const FileResult result = decodeDocument(encodeDocument(*saved), loaded);
    ASSERT_TRUE(result.ok()) << result.message();
    for (const EditTarget& t : liveTargets()) {
        EXPECT_EQ(targetValue(loaded, t), targetValue(*saved, t)) << targetKey(t);
    }
    EXPECT_EQ(loaded.effsub_sel, saved->effsub_sel);
    for (const Field& f : storedFields()) EXPECT_EQ(f.get(loaded), f.get(*saved)) << f.name;

    // The program list is the unit's, not the document's.
    EXPECT_EQ(loaded.prog_used[3], 0);
    EXPECT_STREQ(loaded.prog_name[3], "");
    EXPECT_EQ(loaded.cur_prog, 0);
    // The same values, but for the checksum, which covers the program list.
    auto values = [](const Bytes& file) {
        return midBytes(file, 644, file.size() - 644 - kDocumentExtensionCheck);
    };
    EXPECT_EQ(values(encodeDocument(loaded)), values(encodeDocument(*saved)));
}

// The extension holds exactly the live values the original layout lacks:
// the microphone EQ gains and band 4 among them.
TEST(DocumentFile, ExtensionHoldsWhatTheLayoutLacks) {
    const auto saved = everyLiveValueSet();
    const Bytes file = encodeDocument(*saved);
    EXPECT_EQ(u16At(file, kExtVersion), 1);
    EXPECT_EQ(u16At(file, kExtCount), extensionCount());
    for (ParamId id : {ParamId::MicEqGain1, ParamId::MicEqGain2, ParamId::MicEqGain3,
                       ParamId::MicEqGain4, ParamId::MicEqFreq4, ParamId::MusicEqGain3,
                       ParamId::MusicEqFreq1, ParamId::CenterDelay, ParamId::LineInput}) {
        const int at = entryOf(file, id);
        ASSERT_GE(at, 0) << param(id).name;
        EXPECT_EQ(loadI32(file.data() + at + 4), paramValue(*saved, param(id))) << param(id).name;
    }
    // What the layout holds is not said twice.
    for (ParamId id : {ParamId::MicVol, ParamId::MicEqFreq1, ParamId::Pitch, effectSubParam(0)}) {
        EXPECT_EQ(entryOf(file, id), -1) << param(id).name;
    }
    // The checksum covers the whole file before it.
    const std::size_t body = file.size() - kDocumentExtensionCheck;
    EXPECT_EQ(static_cast<uint32_t>(loadI32(file.data() + body)), crc32(leftBytes(file, body)));
}

TEST(DocumentFile, ChecksumIsTheStandardCrc32) {
    EXPECT_EQ(crc32(toBytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(Bytes()), 0u);
}

// A file of the original program (the layout alone) opens as it always did:
// what it lacks keeps the defaults.
TEST(DocumentFile, FileWithoutExtensionOpensAsBefore) {
    const auto saved = everyLiveValueSet();
    const Bytes old = leftBytes(encodeDocument(*saved), kDocumentFileSize);

    CQVDATA loaded;
    loaded.model = 6;
    loaded.mic_eq_gain[1] = 3;
    ASSERT_TRUE(decodeDocument(old, loaded).ok());
    for (const Field& f : storedFields()) EXPECT_EQ(f.get(loaded), f.get(*saved)) << f.name;
    const CQVDATA fresh;
    for (ParamId id : documentExtensionParams()) {
        EXPECT_EQ(paramValue(loaded, param(id)), paramValue(fresh, param(id))) << param(id).name;
    }
    EXPECT_EQ(leftBytes(encodeDocument(loaded), kDocumentFileSize), old);
}

// An extension from elsewhere need not list every value: the missing ones
// keep their defaults, as in a file without one.
TEST(DocumentFile, ExtensionWithFewerEntriesLoads) {
    const auto saved = everyLiveValueSet();
    const Bytes full = encodeDocument(*saved);
    Bytes file = leftBytes(full, entryAt(1)) + Bytes(kDocumentExtensionCheck, '\0');
    file = resealed(withU16(file, kExtCount, 1));
    CQVDATA loaded;
    ASSERT_TRUE(decodeDocument(file, loaded).ok());
    const ParamDef& first = param(documentExtensionParams().front());
    const ParamDef& second = param(documentExtensionParams()[1]);
    EXPECT_EQ(paramValue(loaded, first), paramValue(*saved, first));
    EXPECT_EQ(paramValue(loaded, second), paramValue(CQVDATA(), second));
}

// Switches the unit reports as a bit of their byte are on when nonzero.
TEST(DocumentFile, SwitchesReadBackAsTheUnitSetThem) {
    CQVDATA saved;
    saved.mic_switch = 0x40;
    saved.exc_on = 0x80;
    CQVDATA loaded;
    ASSERT_TRUE(decodeDocument(encodeDocument(saved), loaded).ok());
    EXPECT_EQ(loaded.mic_switch, 0x40);
    EXPECT_EQ(loaded.exc_on, 0x80);
}

// A file of the wrong size or kind, or with a value out of its range, is
// refused naming it, and the record stays as it was.
TEST(DocumentFile, RefusedFilesLeaveTheRecordAlone) {
    CQVDATA saved;
    fillStoredFields(saved);
    const Bytes good = encodeDocument(saved);
    const Bytes old = leftBytes(good, kDocumentFileSize);
    const int gain1 = entryOf(good, ParamId::MicEqGain1);
    const int last = entryAt(extensionCount() - 1);
    auto changed = [](const Bytes& file, int offset, int width, int32_t value) {
        if (width == 4) return withInt32(file, offset, value);
        Bytes f = file;
        f[offset] = static_cast<char>(value);
        return f;
    };
    // A stored field of a file without extension, and a byte of one with.
    auto with = [&](int offset, int width, int32_t value) {
        return changed(old, offset, width, value);
    };
    auto withNew = [&](int offset, int width, int32_t value) {
        return changed(good, offset, width, value);
    };
    const RefusalCase cases[] = {
        {"empty", Bytes(), nullptr},
        {"cut in the header", leftBytes(good, 7), nullptr},
        {"cut in a field", leftBytes(good, 673), nullptr},
        {"one byte short", leftBytes(old, 961), nullptr},
        {"one byte more", old + Bytes(1, '\x7F'), nullptr},
        {"extension cut in its mark", leftBytes(good, kExt + 2), nullptr},
        {"extension cut in its head", leftBytes(good, kExt + 7), nullptr},
        {"extension cut in an entry", leftBytes(good, entryAt(2) + 3), nullptr},
        {"extension without its checksum", leftBytes(good, good.size() - kDocumentExtensionCheck),
         nullptr},
        {"extension cut by a byte", leftBytes(good, good.size() - 1), nullptr},
        {"extension and a byte more", good + Bytes(1, '\0'), nullptr},
        {"extension mark", withNew(kExt + 3, 1, 'x'), nullptr},
        {"extension count", resealed(withU16(good, kExtCount, extensionCount() + 1)), nullptr},
        {"extension version", resealed(withU16(good, kExtVersion, 2)), "extension version"},
        {"checksum", withNew(static_cast<int>(good.size()) - 1, 1, good.back() ^ 0x01),
         "extension checksum"},
        {"a value without a new checksum", withNew(gain1 + 4, 4, 17), "extension checksum"},
        {"a stored field without a new checksum", withNew(644, 4, 12), "extension checksum"},
        {"mic EQ gain", resealed(withNew(gain1 + 4, 4, 19)), "mic_eq_gain[1]"},
        {"unknown setting", resealed(withU16(good, gain1, 0x1234)), "0x1234/1"},
        {"setting twice",
         resealed(withU16(withU16(good, last, param(ParamId::MicEqGain1).code), last + 2, 1)),
         "mic_eq_gain[1]"},
        {"signature", with(7, 1, 'x'), nullptr},
        {"model", with(0, 1, 7), "model"},
        {"mic volume", with(644, 4, 33), "mic_vol"},
        {"effect type", with(672, 1, 0xA1), "eff_type"},
        {"selection", with(673, 4, 51), "effsub_sel"},
        {"negative selection", with(673, 4, INT32_MIN), "effsub_sel"},
        {"ratio", with(677, 4, 21), "eff_ratio"},
        {"direct volume", with(681, 4, 101), "effsub_val[0]"},
        {"subwoofer", with(901, 4, 1), "subw_vol"},
        {"pitch", with(929, 4, 15), "pitch"},
        {"band 2", with(954, 4, 101), "mic_eq_freq[2]"},
        {"mic volume beside an extension", resealed(withNew(644, 4, 33)), "mic_vol"},
    };
    for (const auto& c : cases) {
        CQVDATA loaded;
        loaded.model = 6;
        loaded.mic_vol = 3;
        const auto before = snapshot(loaded);
        const FileResult result = decodeDocument(c.file, loaded);
        EXPECT_EQ(result.reason, std::string(kUnexpectedFileFormat)) << c.what;
        expectRefused(result, FileKind::Document, c.member, *before, loaded, c.what);
    }
    // The switch is on when nonzero, as the unit reports it (0x40).
    CQVDATA loaded;
    EXPECT_TRUE(decodeDocument(with(885, 4, 0x40), loaded).ok());
}

TEST(DocumentFile, SelectionAtBothEndsLoads) {
    for (int32_t selection : {0, 50}) {
        CQVDATA saved;
        saved.effsub_sel = selection;
        CQVDATA loaded;
        ASSERT_TRUE(decodeDocument(encodeDocument(saved), loaded).ok());
        EXPECT_EQ(loaded.effsub_sel, selection);
    }
}

TEST(DocumentFile, SaveAndLoadThroughAFile) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = dir.filePath("state.dm");
    CQVDATA saved;
    fillStoredFields(saved);
    ASSERT_TRUE(saveDocument(path, saved).ok());
    EXPECT_EQ(readBytes(path), encodeDocument(saved));

    CQVDATA loaded;
    ASSERT_TRUE(loadDocument(path, loaded).ok());
    for (const Field& f : storedFields()) EXPECT_EQ(f.get(loaded), f.get(saved)) << f.name;

    // A longer file is not a document; its whole size is named.
    writeBytes(path, leftBytes(encodeDocument(saved), kDocumentFileSize) + Bytes(5000, '\0'));
    const FileResult longer = loadDocument(path, loaded);
    ASSERT_EQ(longer.faults.size(), 1);
    EXPECT_EQ(longer.faults[0].actual, kDocumentFileSize + 5000);
    writeBytes(path, encodeDocument(saved) + Bytes(5000, '\0'));
    const FileResult withExtension = loadDocument(path, loaded);
    ASSERT_FALSE(withExtension.faults.empty());
    EXPECT_EQ(withExtension.faults[0].actual, fileSize() + 5000);
    // Past the most an extension can hold, the file is not read whole.
    writeBytes(path, encodeDocument(saved) + Bytes(kDocumentMaxSize, '\0'));
    const FileResult huge = loadDocument(path, loaded);
    ASSERT_EQ(huge.faults.size(), 1);
    EXPECT_EQ(huge.faults[0].actual, fileSize() + kDocumentMaxSize);

    writeBytes(path, leftBytes(encodeDocument(saved), 500));
    EXPECT_EQ(loadDocument(path, loaded).reason, std::string(kUnexpectedFileFormat));

    const FileResult missing = loadDocument(dir.filePath("none.dm"), loaded);
    EXPECT_EQ(missing.error, FileResult::Error::Io);
}

// A first save offers the selected program's name, kept to characters a
// file name may hold anywhere, or the date.
TEST(DocumentFile, SuggestedNameComesFromTheDocument) {
    struct Case {
        const char* what;
        int slot;
        bool used;
        std::string name;  // GBK, as the record holds it
        const char* expected;
    };
    const Case cases[] = {
        {"program", 4, true, "Ballad 1", "Ballad 1"},
        {"signs a path would take", 4, true, "a/b\\c:d*e?\"<f>|g", "a b c d e f g"},
        {"Chinese", 4, true, std::string(asChars(toGbk("晚会-2"))), "晚会-2"},
        {"dots at the ends", 4, true, " .party. ", "party"},
        {"nothing safe", 4, true, "/?*", "Melkaron 2026-03-05"},
        {"empty slot", 4, false, "Left over", "Melkaron 2026-03-05"},
        {"no program selected", -1, true, "Ballad 1", "Melkaron 2026-03-05"},
        {"past the last slot", kProgramSlots, true, "Ballad 1", "Melkaron 2026-03-05"},
    };
    for (const Case& c : cases) {
        const auto record = std::make_unique<CQVDATA>();
        const int slot = c.slot >= 0 && c.slot < kProgramSlots ? c.slot : 4;
        record->prog_used[slot] = c.used ? 1 : 0;
        std::strncpy(record->prog_name[slot], c.name.c_str(), 16);
        record->cur_prog = c.slot;
        EXPECT_EQ(suggestedDocumentName(*record, CivilDate{2026, 3, 5}), std::string(c.expected))
            << c.what;
    }
}

}  // namespace
}  // namespace melkaron
