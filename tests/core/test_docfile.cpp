#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "file_helpers.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/lebytes.h"
#include "melkaron/core/params.h"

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

int fieldAt(const QByteArray& file, const Field& f) {
    return f.width == 1 ? static_cast<uint8_t>(file[f.offset])
                        : loadI32(file.constData() + f.offset);
}

TEST(DocumentFile, FreshRecordOfModel6) {
    CQVDATA record;
    record.model = 6;
    const QByteArray file = encodeDocument(record);
    ASSERT_EQ(file.size(), kDocumentFileSize);
    EXPECT_EQ(file.left(8), QByteArray("\x06\x14\x01\x01ORVE", 8));
}

TEST(DocumentFile, FieldsSitAtTheirOffsets) {
    CQVDATA record;
    fillStoredFields(record);
    record.prog_used[0] = 0x01020304;
    std::strcpy(record.prog_name[0], "First");
    record.prog_used[29] = 1;
    std::strcpy(record.prog_name[29], "Last name here!!");
    record.cur_prog = 29;
    const QByteArray file = encodeDocument(record);
    ASSERT_EQ(file.size(), kDocumentFileSize);
    for (const Field& f : storedFields()) {
        EXPECT_EQ(fieldAt(file, f), f.get(record)) << f.name;
    }
    EXPECT_EQ(loadI32(file.constData() + 9), 0x01020304);
    EXPECT_EQ(file.mid(13, 17), QByteArray(record.prog_name[0], 17));
    EXPECT_EQ(loadI32(file.constData() + 9 + 29 * 21), 1);
    EXPECT_EQ(file.mid(13 + 29 * 21, 17), QByteArray(record.prog_name[29], 17));
    EXPECT_EQ(loadI32(file.constData() + 640), 29);
}

TEST(DocumentFile, RoundTripRestoresStoredFieldsOnly) {
    CQVDATA saved;
    fillStoredFields(saved);
    saved.prog_used[3] = 1;
    std::strcpy(saved.prog_name[3], "Saved program");
    saved.cur_prog = 3;
    saved.mic_eq_gain[1] = 2;  // not stored
    saved.mic_eq_freq[4] = 9;  // not stored

    CQVDATA loaded;
    loaded.model = 6;  // the same model, so InitData's presets match
    const FileResult result = decodeDocument(encodeDocument(saved), loaded);
    ASSERT_TRUE(result.ok()) << result.message().toStdString();
    for (const Field& f : storedFields()) EXPECT_EQ(f.get(loaded), f.get(saved)) << f.name;
    for (int i = 0; i < kEffSubCount; ++i) EXPECT_EQ(loaded.effsub_val[i], saved.effsub_val[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.mic_eq_freq[i], saved.mic_eq_freq[i]);

    // The program list, the EQ gains and band 4 are not taken from the file.
    const CQVDATA fresh;
    EXPECT_EQ(loaded.prog_used[3], 0);
    EXPECT_STREQ(loaded.prog_name[3], "");
    EXPECT_EQ(loaded.cur_prog, 0);
    EXPECT_EQ(loaded.mic_eq_gain[1], fresh.mic_eq_gain[1]);
    EXPECT_EQ(loaded.mic_eq_freq[4], fresh.mic_eq_freq[4]);
    EXPECT_EQ(encodeDocument(loaded).mid(644), encodeDocument(saved).mid(644));
}

// A file of the wrong size or kind, or with a value out of its range, is
// refused naming it, and the record stays as it was.
TEST(DocumentFile, RefusedFilesLeaveTheRecordAlone) {
    CQVDATA saved;
    fillStoredFields(saved);
    const QByteArray good = encodeDocument(saved);
    auto with = [&good](int offset, int width, int32_t value) {
        if (width == 4) return withInt32(good, offset, value);
        QByteArray f = good;
        f[offset] = static_cast<char>(value);
        return f;
    };
    const RefusalCase cases[] = {
        {"empty", QByteArray(), nullptr},
        {"cut in the header", good.left(7), nullptr},
        {"cut in a field", good.left(673), nullptr},
        {"one byte short", good.left(961), nullptr},
        {"one byte more", good + QByteArray(1, '\x7F'), nullptr},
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
    };
    for (const auto& c : cases) {
        CQVDATA loaded;
        loaded.model = 6;
        loaded.mic_vol = 3;
        const auto before = snapshot(loaded);
        const FileResult result = decodeDocument(c.file, loaded);
        EXPECT_EQ(result.reason, QString::fromLatin1(kUnexpectedFileFormat)) << c.what;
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
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state.dm"));
    CQVDATA saved;
    fillStoredFields(saved);
    ASSERT_TRUE(saveDocument(path, saved).ok());
    EXPECT_EQ(readBytes(path), encodeDocument(saved));

    CQVDATA loaded;
    ASSERT_TRUE(loadDocument(path, loaded).ok());
    for (const Field& f : storedFields()) EXPECT_EQ(f.get(loaded), f.get(saved)) << f.name;

    // A longer file is not a document; its whole size is named.
    writeBytes(path, encodeDocument(saved) + QByteArray(5000, '\0'));
    const FileResult longer = loadDocument(path, loaded);
    ASSERT_EQ(longer.faults.size(), 1);
    EXPECT_EQ(longer.faults[0].actual, kDocumentFileSize + 5000);

    writeBytes(path, encodeDocument(saved).left(500));
    EXPECT_EQ(loadDocument(path, loaded).reason, QString::fromLatin1(kUnexpectedFileFormat));

    const FileResult missing = loadDocument(dir.filePath(QStringLiteral("none.dm")), loaded);
    EXPECT_EQ(missing.error, FileResult::Error::Io);
}

}  // namespace
}  // namespace melkaron
