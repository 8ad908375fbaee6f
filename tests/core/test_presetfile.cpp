#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "melkaron/core/presetfile.h"

namespace melkaron {
namespace {

// Everything a presets file can change in the record.
QByteArray presetState(const CQVDATA& r) {
    QByteArray s;
    auto add = [&s](const void* p, size_t n) {
        s.append(static_cast<const char*>(p), qsizetype(n));
    };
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
    std::memset(entry, 0, 30);
    std::strncpy(entry, name, 29);
}

// Slots that differ from the factory state in every field a file carries.
void fillSlots(CQVDATA& r) {
    const uint8_t types[] = {0x20, 0x40, 0x60, 0x80, 0x8E, 0x0B, 0x2E};
    for (int s = 0; s < kPresetSlots; ++s) {
        r.preset_type[s] = types[s % 7];
        r.preset_ratio[s] = static_cast<uint8_t>(s % 21);
        for (int b = 0; b < 4; ++b) {
            r.preset_eq_freq[s][b] = static_cast<uint8_t>(s + b);
            r.preset_eq_gain[s][b] = static_cast<uint8_t>((s + 3 * b) % 19);
        }
        for (int k = 0; k < kEffSubCount; ++k) r.preset_val[s][k] = (s + 2 * k) % 101;
        for (int k = 38; k <= 44; ++k) r.preset_val[s][k] = (s + k) % 2;  // tap phases
        for (int k : {46, 48, 50}) r.preset_val[s][k] = (s + k) % 2;      // output phases
        for (int k : {45, 47, 49}) r.preset_val[s][k] = (s + k) % 31;     // output volumes
        for (int b = 1; b <= 9; ++b) r.preset_ext[s][b] = static_cast<uint8_t>(s * 2 + b);
    }
    setName(r.eff_list[0], "First preset");
    setName(r.eff_list[10], "Sixteen chars!!!");
    setName(r.eff_list[49], "Last");
    setName(r.eff_list_cn[0],
            "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
            "A");                                    // 预置效果A
    setName(r.eff_list_cn[49], "\xbb\xd8\xc9\xf9");  // 回声
}

class PresetFile : public ::testing::Test {
protected:
    void SetUp() override { savedLang_ = ver_lang; }
    void TearDown() override { ver_lang = savedLang_; }

    APPLANG savedLang_ = APPLANG_CHINESE;
};

TEST_F(PresetFile, TagIsProductNameAndDefault) {
    EXPECT_EQ(presetFileTag(), QByteArray("Melkaron DEFAULT"));
}

TEST_F(PresetFile, PanelFileLayout) {
    ver_lang = APPLANG_ENGLISH;
    CQVDATA record;
    fillSlots(record);
    const QByteArray file = encodePanelPresetFile(record);
    ASSERT_EQ(file.size(), 6416);
    EXPECT_EQ(file.mid(6400, 16), QByteArray("Melkaron DEFAULT"));
    for (int s = 0; s < kPresetSlots; ++s) {
        const QByteArray block = file.mid(128 * s, 128);
        EXPECT_EQ(uint8_t(block[0]), record.preset_type[s]) << s;
        EXPECT_EQ(uint8_t(block[1]), record.preset_ratio[s]) << s;
        EXPECT_EQ(block.mid(80), QByteArray(48, '\xFF')) << s;
    }
    EXPECT_EQ(file.mid(64, 16), QByteArray("First preset\0\0\0\0", 16));
    EXPECT_EQ(file.mid(128 * 10 + 64, 16), QByteArray("Sixteen chars!!!"));
}

TEST_F(PresetFile, PanelFileRoundTrip) {
    for (APPLANG lang : {APPLANG_CHINESE, APPLANG_ENGLISH}) {
        ver_lang = lang;
        CQVDATA saved;
        fillSlots(saved);
        const QByteArray file = encodePanelPresetFile(saved);
        CQVDATA loaded;
        const FileResult result = decodePanelPresetFile(file, loaded);
        ASSERT_TRUE(result.ok()) << result.message().toStdString();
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
            EXPECT_EQ(QByteArray(loadedNames[s]), QByteArray(savedNames[s]).left(16)) << s;
        }
    }
}

TEST_F(PresetFile, PanelFileOfAnySizeWithTheTagLoads) {
    CQVDATA saved;
    fillSlots(saved);
    CQVDATA loaded;
    EXPECT_TRUE(decodePanelPresetFile(encodePanelPresetFile(saved) + QByteArray(100, 'j'), loaded));
    EXPECT_EQ(encodePanelPresetFile(loaded), encodePanelPresetFile(saved));
}

TEST_F(PresetFile, EditorFileLayout) {
    ver_lang = APPLANG_CHINESE;
    CQVDATA record;
    fillSlots(record);
    record.preset_val[3][5] = 0x1FE;  // only the low byte is kept
    const QByteArray file = encodeEditorPresetFile(record, APPLANG_ENGLISH);
    ASSERT_EQ(file.size(), 4016);
    EXPECT_EQ(file.mid(4000, 16), QByteArray("Melkaron DEFAULT"));
    for (int s = 0; s < kPresetSlots; ++s) {
        const QByteArray block = file.mid(80 * s, 80);
        EXPECT_EQ(uint8_t(block[0]), record.preset_type[s]);
        EXPECT_EQ(uint8_t(block[1]), record.preset_ratio[s]);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(uint8_t(block[2 + 2 * b]), record.preset_eq_freq[s][b]) << s;
            EXPECT_EQ(uint8_t(block[3 + 2 * b]), record.preset_eq_gain[s][b]) << s;
        }
        QByteArray name(record.eff_list[s]);
        name.append(22 - name.size(), '\0');
        EXPECT_EQ(block.mid(8, 22), name) << s;
        EXPECT_EQ(block[30], '\0');
        EXPECT_EQ(int(block[31]), s);
        for (int k = 0; k < 48; ++k) {
            EXPECT_EQ(uint8_t(block[32 + k]), record.preset_val[s][k] & 0xFF) << s << "/" << k;
        }
    }
    EXPECT_EQ(uint8_t(file[80 * 3 + 32 + 5]), 0xFE);
    // The Chinese list when asked for.
    const QByteArray chinese = encodeEditorPresetFile(record, APPLANG_CHINESE);
    EXPECT_EQ(chinese.mid(80 * 49 + 8, 5), QByteArray("\xbb\xd8\xc9\xf9\0", 5));
}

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
        ASSERT_TRUE(result.ok()) << result.message().toStdString();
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
    setName(saved.eff_list[2], "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // longer than the 22 bytes
    CQVDATA loaded;
    std::memset(loaded.eff_list[2], 'z', 30);
    ASSERT_TRUE(decodeEditorPresetFile(encodeEditorPresetFile(saved, APPLANG_ENGLISH), loaded,
                                       APPLANG_ENGLISH));
    EXPECT_STREQ(loaded.eff_list[2], "ABCDEFGHIJKLMNOPQRSTUV");
}

struct Refusal {
    const char* name;
    std::function<QByteArray(const QByteArray& panel, const QByteArray& editor)> make;
};

TEST_F(PresetFile, PanelLoaderRefusals) {
    const Refusal cases[] = {
        {"empty", [](auto&, auto&) { return QByteArray(); }},
        {"tag cut off", [](auto& p, auto&) { return p.left(6415); }},
        {"tag last byte",
         [](auto& p, auto&) {
             QByteArray f = p;
             f[6415] = 'X';
             return f;
         }},
        {"tag first byte",
         [](auto& p, auto&) {
             QByteArray f = p;
             f[6400] = 'm';
             return f;
         }},
        {"editor file", [](auto&, auto& e) { return e; }},
    };
    CQVDATA source;
    fillSlots(source);
    const QByteArray panel = encodePanelPresetFile(source);
    const QByteArray editor = encodeEditorPresetFile(source);
    for (const Refusal& c : cases) {
        CQVDATA record;
        const QByteArray before = presetState(record);
        const FileResult result = decodePanelPresetFile(c.make(panel, editor), record);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.name;
        EXPECT_EQ(result.reason, QStringLiteral("Unknown preset file format ! ")) << c.name;
        EXPECT_TRUE(result.detail.contains(QStringLiteral("6400"))) << c.name;
        EXPECT_EQ(presetState(record), before) << c.name;
    }
}

TEST_F(PresetFile, EditorLoaderRefusals) {
    const Refusal cases[] = {
        {"empty", [](auto&, auto&) { return QByteArray(); }},
        {"tag cut off", [](auto&, auto& e) { return e.left(4015); }},
        {"tag last byte",
         [](auto&, auto& e) {
             QByteArray f = e;
             f[4015] = 'X';
             return f;
         }},
        {"panel file", [](auto& p, auto&) { return p; }},
    };
    CQVDATA source;
    fillSlots(source);
    const QByteArray panel = encodePanelPresetFile(source);
    const QByteArray editor = encodeEditorPresetFile(source);
    for (const Refusal& c : cases) {
        CQVDATA record;
        const QByteArray before = presetState(record);
        const FileResult result = decodeEditorPresetFile(c.make(panel, editor), record);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.name;
        EXPECT_EQ(result.reason, QString::fromLatin1(kUnknownPresetFileFormat)) << c.name;
        EXPECT_EQ(presetState(record), before) << c.name;
    }
}

TEST_F(PresetFile, SaveAndLoadThroughFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString panelPath = dir.filePath(QStringLiteral("panel.epf"));
    const QString editorPath = dir.filePath(QStringLiteral("editor.epf"));
    CQVDATA saved;
    fillSlots(saved);
    ASSERT_TRUE(savePanelPresetFile(panelPath, saved));
    ASSERT_TRUE(saveEditorPresetFile(editorPath, saved));
    EXPECT_EQ(QFile(panelPath).size(), 6416);
    EXPECT_EQ(QFile(editorPath).size(), 4016);

    CQVDATA loaded;
    ASSERT_TRUE(loadPanelPresetFile(panelPath, loaded));
    EXPECT_EQ(loaded.preset_type[30], saved.preset_type[30]);
    ASSERT_TRUE(loadEditorPresetFile(editorPath, loaded));
    EXPECT_EQ(loadPanelPresetFile(editorPath, loaded).error, FileResult::Error::Format);
    EXPECT_EQ(loadEditorPresetFile(panelPath, loaded).error, FileResult::Error::Format);
    EXPECT_EQ(loadPanelPresetFile(dir.filePath(QStringLiteral("none.epf")), loaded).error,
              FileResult::Error::Io);
}

}  // namespace
}  // namespace melkaron
