/*
 * Tests the two preset file layouts: a panel file of 128-byte slot blocks with a 16-byte tag at
 * 6400, and an editor file of 80-byte blocks with the tag at 4000. fillSlots builds slots that
 * differ from factory data and stay in range. The tests encode them, decode them back and compare
 * field by field or byte by byte. The refusal tests corrupt one byte of a valid file, then check
 * the reported fault and that presetState is unchanged. The panel encoder picks its name list from
 * the global ver_lang, so the fixture restores that value after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "file_helpers.h"
#include "melkaron/core/params.h"
#include "melkaron/core/presetfile.h"

namespace melkaron {
namespace {

// Everything a presets file can change in the record.
Bytes presetState(const CQVDATA& r) {
    // Concatenates the raw bytes of every preset array, so a refused load can be compared byte for
    // byte against the record before it.
    Bytes s;
    auto add = [&s](const void* p, size_t n) { appendBytes(s, p, n); };
    add(r.preset_val, sizeof r.preset_val);
    add(r.preset_type, sizeof r.preset_type);
    add(r.preset_ratio, sizeof r.preset_ratio);
    add(r.preset_eq_freq, sizeof r.preset_eq_freq);
    add(r.preset_eq_gain, sizeof r.preset_eq_gain);
    add(r.preset_ext, sizeof r.preset_ext);
    add(r.eff_list, sizeof r.eff_list);
    add(r.eff_list_cn, sizeof r.eff_list_cn);
    return s;
}

void setName(char* entry, const char* name) {
    // Clearing 30 bytes and copying at most 29 keeps every entry NUL-terminated, whatever the
    // length of name.
    std::memset(entry, 0, 30);
    std::strncpy(entry, name, 29);
}

// Slots that differ from the factory state in every field a file carries,
// every value inside its range.
void fillSlots(CQVDATA& r) {
    // The catalogue record supplies effsub_max, which bounds each preset_val index below.
    const CQVDATA& c = catalogueRecord();
    const uint8_t types[] = {0x20, 0x40, 0x60, 0x80, 0x8E, 0x0B, 0x2E};
    const int freqMax[4] = {30, 100, 56, 40};
    // Centre delay, balance, the music EQ gains and frequencies, crossover.
    const int extMax[10] = {0, 42, 40, 24, 24, 24, 50, 65, 28, 90};
    for (int s = 0; s < kPresetSlots; ++s) {
        r.preset_type[s] = types[s % 7];
        // Ratios run 0..20; the editor refusal test shows that 21 is rejected.
        r.preset_ratio[s] = static_cast<uint8_t>(s % 21);
        for (int b = 0; b < 4; ++b) {
            // Taking the value modulo max + 1 keeps it in 0..max. For example, slot 40, band 1
            // gives 41 % 101 = 41.
            r.preset_eq_freq[s][b] = static_cast<uint8_t>((s + b) % (freqMax[b] + 1));
            // Gains stay in 0..18, and the panel refusal test rejects 19.
            r.preset_eq_gain[s][b] = static_cast<uint8_t>((s + 3 * b) % 19);
        }
        for (int k = 0; k < kEffSubCount; ++k) {
            r.preset_val[s][k] = (s + 2 * k) % (c.effsub_max[k] + 1);
        }
        for (int b = 1; b <= 9; ++b) {
            r.preset_ext[s][b] = static_cast<uint8_t>((s * 2 + b) % (extMax[b] + 1));
        }
    }
    setName(r.eff_list[0], "First preset");
    // Exactly 16 characters fills the panel file's 16 name bytes with no terminator.
    setName(r.eff_list[10], "Sixteen chars!!!");
    setName(r.eff_list[49], "Last");
    setName(r.eff_list_cn[0],
            "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
            "A");                                    // 预置效果A
    setName(r.eff_list_cn[49], "\xbb\xd8\xc9\xf9");  // 回声
}

class PresetFile : public ::testing::Test {
protected:
    // ver_lang is global state read by the encoders, so saving and restoring it keeps one test's
    // language out of the next.
    void SetUp() override { savedLang_ = ver_lang; }
    void TearDown() override { ver_lang = savedLang_; }

    APPLANG savedLang_ = APPLANG_CHINESE;
};

TEST_F(PresetFile, TagIsProductNameAndDefault) {
    EXPECT_EQ(presetFileTag(), toBytes("Melkaron DEFAULT"));
}

TEST_F(PresetFile, PanelFileLayout) {
    ver_lang = APPLANG_ENGLISH;
    CQVDATA record;
    fillSlots(record);
    const Bytes file = encodePanelPresetFile(record);
    // 50 slots × 128 bytes = 6400, plus the 16-byte tag.
    ASSERT_EQ(file.size(), 6416);
    EXPECT_EQ(midBytes(file, 6400, 16), toBytes("Melkaron DEFAULT"));
    for (int s = 0; s < kPresetSlots; ++s) {
        const Bytes block = midBytes(file, 128 * s, 128);
        EXPECT_EQ(uint8_t(block[0]), record.preset_type[s]) << s;
        EXPECT_EQ(uint8_t(block[1]), record.preset_ratio[s]) << s;
        // Bytes 80..127 of every block are written as 0xFF filler.
        EXPECT_EQ(midBytes(block, 80), Bytes(48, '\xFF')) << s;
    }
    // The name sits at offset 64 of its block and is zero-padded to 16 bytes.
    EXPECT_EQ(midBytes(file, 64, 16), toBytes("First preset\0\0\0\0", 16));
    EXPECT_EQ(midBytes(file, 128 * 10 + 64, 16), toBytes("Sixteen chars!!!"));
}

TEST_F(PresetFile, PanelFileRoundTrip) {
    for (APPLANG lang : {APPLANG_CHINESE, APPLANG_ENGLISH}) {
        ver_lang = lang;
        CQVDATA saved;
        fillSlots(saved);
        const Bytes file = encodePanelPresetFile(saved);
        CQVDATA loaded;
        const FileResult result = decodePanelPresetFile(file, loaded);
        ASSERT_TRUE(result.ok()) << result.message();
        // Re-encoding the loaded record must reproduce the file exactly, which covers every byte
        // the decoder reads.
        EXPECT_EQ(encodePanelPresetFile(loaded), file) << "language " << lang;
        const auto& savedNames = lang == APPLANG_ENGLISH ? saved.eff_list : saved.eff_list_cn;
        const auto& loadedNames = lang == APPLANG_ENGLISH ? loaded.eff_list : loaded.eff_list_cn;
        for (int s = 0; s < kPresetSlots; ++s) {
            EXPECT_EQ(loaded.preset_type[s], saved.preset_type[s]) << s;
            EXPECT_EQ(loaded.preset_ratio[s], saved.preset_ratio[s]) << s;
            for (int b = 0; b < 4; ++b) {
                EXPECT_EQ(loaded.preset_eq_freq[s][b], saved.preset_eq_freq[s][b]) << s;
                EXPECT_EQ(loaded.preset_eq_gain[s][b], saved.preset_eq_gain[s][b]) << s;
            }
            for (int k : {0, 8, 13, 14, 20, 21, 27, 33, 37, 38, 44, 45, 46, 47, 48, 49, 50}) {
                EXPECT_EQ(loaded.preset_val[s][k], saved.preset_val[s][k]) << s << "/" << k;
            }
            for (int b = 1; b <= 9; ++b) EXPECT_EQ(loaded.preset_ext[s][b], saved.preset_ext[s][b]);
            // The record carries 16 name bytes.
            EXPECT_EQ(toBytes(loadedNames[s]), leftBytes(toBytes(savedNames[s]), 16)) << s;
        }
    }
}

// The program's factory presets hold a few values outside the catalogue's
// ranges (and slots 21-27 reverb kinds the unit lacks); its own files of
// them load again.
TEST_F(PresetFile, FilesOfTheFactoryStateLoad) {
    // Factory data from InitData for models 0 and 6 must pass both decoders' range checks.
    for (int model : {0, 6}) {
        CQVDATA saved;
        saved.model = static_cast<uint8_t>(model);
        saved.InitData();
        CQVDATA loaded;
        const FileResult panel = decodePanelPresetFile(encodePanelPresetFile(saved), loaded);
        EXPECT_TRUE(panel.ok()) << panel.message();
        const FileResult editor = decodeEditorPresetFile(encodeEditorPresetFile(saved), loaded);
        EXPECT_TRUE(editor.ok()) << editor.message();
    }
}

TEST_F(PresetFile, EditorFileLayout) {
    ver_lang = APPLANG_CHINESE;
    CQVDATA record;
    fillSlots(record);
    // 0x112 keeps only its low byte 0x12, which is checked at block 3, offset 32 + 5.
    record.preset_val[3][5] = 0x112;  // only the low byte is kept
    // The explicit language argument wins over ver_lang: the record is filled under Chinese, but
    // the English list is expected at offset 8.
    const Bytes file = encodeEditorPresetFile(record, APPLANG_ENGLISH);
    ASSERT_EQ(file.size(), 4016);
    EXPECT_EQ(midBytes(file, 4000, 16), toBytes("Melkaron DEFAULT"));
    for (int s = 0; s < kPresetSlots; ++s) {
        const Bytes block = midBytes(file, 80 * s, 80);
        EXPECT_EQ(uint8_t(block[0]), record.preset_type[s]);
        EXPECT_EQ(uint8_t(block[1]), record.preset_ratio[s]);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(uint8_t(block[2 + 2 * b]), record.preset_eq_freq[s][b]) << s;
            EXPECT_EQ(uint8_t(block[3 + 2 * b]), record.preset_eq_gain[s][b]) << s;
        }
        Bytes name = toBytes(record.eff_list[s]);
        name.resize(22, 0);
        // Block layout: the name fills bytes 8..29, byte 30 is zero and byte 31 holds the slot
        // index.
        EXPECT_EQ(midBytes(block, 8, 22), name) << s;
        EXPECT_EQ(block[30], '\0');
        EXPECT_EQ(int(block[31]), s);
        // Bytes 32..79 carry preset_val[0..47], one byte each.
        for (int k = 0; k < 48; ++k) {
            EXPECT_EQ(uint8_t(block[32 + k]), record.preset_val[s][k] & 0xFF) << s << "/" << k;
        }
    }
    EXPECT_EQ(uint8_t(file[80 * 3 + 32 + 5]), 0x12);
    // The Chinese list when asked for.
    const Bytes chinese = encodeEditorPresetFile(record, APPLANG_CHINESE);
    EXPECT_EQ(midBytes(chinese, 80 * 49 + 8, 5), toBytes("\xbb\xd8\xc9\xf9\0", 5));
}

// The editor file has no band 4, no preset_val 48..50 and no preset_ext. Marker values set in
// those fields must survive decoding, which shows the decoder leaves them alone.
TEST_F(PresetFile, EditorFileRoundTripKeepsWhatItDoesNotCarry) {
    for (APPLANG lang : {APPLANG_CHINESE, APPLANG_ENGLISH}) {
        CQVDATA saved;
        fillSlots(saved);
        CQVDATA loaded;
        for (int s = 0; s < kPresetSlots; ++s) {
            loaded.preset_eq_freq[s][3] = 77;
            loaded.preset_eq_gain[s][3] = 78;
            for (int k = 48; k <= 50; ++k) loaded.preset_val[s][k] = 1000 + k;
            loaded.preset_ext[s][4] = 99;
        }
        const FileResult result =
            decodeEditorPresetFile(encodeEditorPresetFile(saved, lang), loaded, lang);
        ASSERT_TRUE(result.ok()) << result.message();
        const auto& savedNames = lang == APPLANG_ENGLISH ? saved.eff_list : saved.eff_list_cn;
        const auto& loadedNames = lang == APPLANG_ENGLISH ? loaded.eff_list : loaded.eff_list_cn;
        for (int s = 0; s < kPresetSlots; ++s) {
            EXPECT_EQ(loaded.preset_type[s], saved.preset_type[s]);
            EXPECT_EQ(loaded.preset_ratio[s], saved.preset_ratio[s]);
            for (int b = 0; b < 3; ++b) {
                EXPECT_EQ(loaded.preset_eq_freq[s][b], saved.preset_eq_freq[s][b]);
                EXPECT_EQ(loaded.preset_eq_gain[s][b], saved.preset_eq_gain[s][b]);
            }
            EXPECT_EQ(loaded.preset_eq_freq[s][3], 77);
            EXPECT_EQ(loaded.preset_eq_gain[s][3], 78);
            for (int k = 0; k < 48; ++k) EXPECT_EQ(loaded.preset_val[s][k], saved.preset_val[s][k]);
            for (int k = 48; k <= 50; ++k) EXPECT_EQ(loaded.preset_val[s][k], 1000 + k);
            EXPECT_EQ(loaded.preset_ext[s][4], 99);
            EXPECT_STREQ(loadedNames[s], savedNames[s]) << s;
        }
    }
}

TEST_F(PresetFile, EditorNameFillingAllItsBytesStaysTerminated) {
    CQVDATA saved;
    // The 26-character name is written as 22 bytes, and loading must terminate it after those 22
    // even though the target was filled with 'z'.
    setName(saved.eff_list[2], "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // longer than the 22 bytes
    CQVDATA loaded;
    std::memset(loaded.eff_list[2], 'z', 30);
    ASSERT_TRUE(decodeEditorPresetFile(encodeEditorPresetFile(saved, APPLANG_ENGLISH), loaded,
                                       APPLANG_ENGLISH));
    EXPECT_STREQ(loaded.eff_list[2], "ABCDEFGHIJKLMNOPQRSTUV");
}

struct Refusal {
    const char* name;
    std::function<Bytes(const Bytes& panel, const Bytes& editor)> make;
};

Bytes poke(const Bytes& file, int at, uint8_t value) {
    // Copies the file and changes one byte, so every case starts from the same valid file.
    Bytes f = file;
    f[at] = static_cast<char>(value);
    return f;
}

// Fault slots are 1-based block numbers: offset 128·3 falls in block 3 and is reported as slot 4,
// and offset 10 in block 0 is reported as slot 1. The editor file is refused by size alone, 4016
// against 6416.
TEST_F(PresetFile, PanelLoaderRefusals) {
    const struct {
        const char* name;
        std::function<Bytes(const Bytes& panel, const Bytes& editor)> make;
        const char* member;  // the first value named, null for the size or tag
        int slot;
    } cases[] = {
        {"empty", [](auto&, auto&) { return Bytes(); }, nullptr, 0},
        {"tag cut off", [](auto& p, auto&) { return leftBytes(p, 6415); }, nullptr, 0},
        {"longer", [](auto& p, auto&) { return p + Bytes(16, 'j'); }, nullptr, 0},
        {"tag last byte", [](auto& p, auto&) { return poke(p, 6415, 'X'); }, nullptr, 0},
        {"tag first byte", [](auto& p, auto&) { return poke(p, 6400, 'm'); }, nullptr, 0},
        {"editor file", [](auto&, auto& e) { return e; }, nullptr, 0},
        {"type", [](auto& p, auto&) { return poke(p, 128 * 3, 0xEF); }, "eff_type", 4},
        {"ratio", [](auto& p, auto&) { return poke(p, 128 * 12 + 1, 255); }, "eff_ratio", 13},
        {"EQ gain", [](auto& p, auto&) { return poke(p, 128 * 49 + 8, 19); }, "mic_eq_gain[4]", 50},
        {"output volume", [](auto& p, auto&) { return poke(p, 10, 0x80 | 31); }, "effsub_val[45]",
         1},
        {"tap fine", [](auto& p, auto&) { return poke(p, 128 * 7 + 47, 128); }, "effsub_val[20]",
         8},
        {"balance", [](auto& p, auto&) { return poke(p, 128 * 20 + 50, 41); }, "music_balance", 21},
    };
    CQVDATA source;
    fillSlots(source);
    const Bytes panel = encodePanelPresetFile(source);
    const Bytes editor = encodeEditorPresetFile(source);
    for (const auto& c : cases) {
        CQVDATA record;
        const Bytes before = presetState(record);
        const FileResult result = decodePanelPresetFile(c.make(panel, editor), record);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.name;
        EXPECT_EQ(result.reason, std::string("Unknown preset file format ! ")) << c.name;
        EXPECT_EQ(result.kind, FileKind::PanelPresets) << c.name;
        ASSERT_FALSE(result.faults.empty()) << c.name;
        if (c.member) {
            EXPECT_EQ(result.faults[0].member, std::string(c.member)) << c.name;
            EXPECT_EQ(result.faults[0].slot, c.slot) << c.name;
            EXPECT_TRUE(result.faults[0].presetSlot) << c.name;
        }
        EXPECT_FALSE(result.detail.empty()) << c.name;
        // The record must be untouched, so a refusal leaves no partial load behind.
        EXPECT_EQ(presetState(record), before) << c.name;
    }
}

// Every corrupted byte lies in block 2, which is reported as slot 3. EQ band names are 1-based:
// byte 6 is the third band's frequency (mic_eq_freq[3]), and byte 3 is the first band's gain
// (mic_eq_gain[1]).
TEST_F(PresetFile, EditorLoaderRefusals) {
    const struct {
        const char* name;
        std::function<Bytes(const Bytes& panel, const Bytes& editor)> make;
        const char* member;
    } cases[] = {
        {"empty", [](auto&, auto&) { return Bytes(); }, nullptr},
        {"tag cut off", [](auto&, auto& e) { return leftBytes(e, 4015); }, nullptr},
        {"tag last byte", [](auto&, auto& e) { return poke(e, 4015, 'X'); }, nullptr},
        {"panel file", [](auto& p, auto&) { return p; }, nullptr},
        {"type", [](auto&, auto& e) { return poke(e, 80 * 2, 0x1F); }, "eff_type"},
        {"ratio", [](auto&, auto& e) { return poke(e, 80 * 2 + 1, 21); }, "eff_ratio"},
        {"band 3 frequency", [](auto&, auto& e) { return poke(e, 80 * 2 + 6, 57); },
         "mic_eq_freq[3]"},
        {"band 1 gain", [](auto&, auto& e) { return poke(e, 80 * 2 + 3, 200); }, "mic_eq_gain[1]"},
        {"rev time", [](auto&, auto& e) { return poke(e, 80 * 2 + 32 + 33, 61); },
         "effsub_val[33]"},
    };
    CQVDATA source;
    fillSlots(source);
    const Bytes panel = encodePanelPresetFile(source);
    const Bytes editor = encodeEditorPresetFile(source);
    for (const auto& c : cases) {
        CQVDATA record;
        const Bytes before = presetState(record);
        const FileResult result = decodeEditorPresetFile(c.make(panel, editor), record);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.name;
        EXPECT_EQ(result.reason, std::string(kUnknownPresetFileFormat)) << c.name;
        EXPECT_EQ(result.kind, FileKind::EditorPresets) << c.name;
        ASSERT_FALSE(result.faults.empty()) << c.name;
        if (c.member) {
            EXPECT_EQ(result.faults[0].member, std::string(c.member)) << c.name;
            EXPECT_EQ(result.faults[0].slot, 3) << c.name;
        }
        EXPECT_EQ(presetState(record), before) << c.name;
    }
}

// The same checks run through real files. Loading each layout with the other loader is a Format
// error, while a missing file is an Io error.
TEST_F(PresetFile, SaveAndLoadThroughFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path panelPath = dir.filePath("panel.epf");
    const fs::path editorPath = dir.filePath("editor.epf");
    CQVDATA saved;
    fillSlots(saved);
    ASSERT_TRUE(savePanelPresetFile(panelPath, saved));
    ASSERT_TRUE(saveEditorPresetFile(editorPath, saved));
    EXPECT_EQ(fs::file_size(panelPath), 6416u);
    EXPECT_EQ(fs::file_size(editorPath), 4016u);

    CQVDATA loaded;
    ASSERT_TRUE(loadPanelPresetFile(panelPath, loaded));
    EXPECT_EQ(loaded.preset_type[30], saved.preset_type[30]);
    ASSERT_TRUE(loadEditorPresetFile(editorPath, loaded));
    EXPECT_EQ(loadPanelPresetFile(editorPath, loaded).error, FileResult::Error::Format);
    EXPECT_EQ(loadEditorPresetFile(panelPath, loaded).error, FileResult::Error::Format);
    EXPECT_EQ(loadPanelPresetFile(dir.filePath("none.epf"), loaded).error, FileResult::Error::Io);
}

}  // namespace
}  // namespace melkaron
