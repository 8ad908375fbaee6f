// Every operation of the unit, from the PC's end of the line.

#include <string>

#include "pc_side.h"

namespace unitsim_test {
namespace {

namespace cs = unitsim::cs;
namespace pr = unitsim::pr;
// Offset in the 150-byte current-state record where the live program record starts, as the
// std::equal checks below use it.
constexpr size_t kLive = cs::kLiveProgram;

// The string's bytes without any terminator.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Byte i is seed + 3*i, wrapping at 256: seed 0x11 gives 0x11, 0x14, 0x17, …, so records made from
// different seeds can be told apart.
Bytes PatternRecord(uint8_t seed, size_t size) {
    Bytes r(size);
    for (size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(seed + 3 * i);
    return r;
}

class CommandTest : public UnitFixture {
protected:
    // Reads the 150-byte current-state record. A short read returns fewer bytes, which the
    // callers' size checks catch.
    Bytes ReadCurrentState() { return Command({0x50, 0x12}, 150); }

    // Sends the 0x86 that asks for the next streamed record and reads it.
    Bytes Next(size_t size) {
        // Each further streamed record follows another execute byte. Once the last record is out,
        // an extra execute is answered with a single acknowledge instead.
        port().Write({0x86});
        return port().Read(size);
    }
};

// `mask` selects the bits to compare, so a flags byte can be checked one bit or bit field at a
// time; `value` is compared after masking.
struct Check {
    size_t offset;
    uint8_t mask;
    uint8_t value;
};

struct ParamCase {
    const char* name;
    Bytes payload;
    std::vector<Check> checks;
};

// All cases run in turn on one unit, so state accumulates. Each case checks only bytes it sets
// itself. After every command, the single byte following execute must be an acknowledge.
TEST_F(CommandTest, LiveParametersShowInTheCurrentStateRecord) {
    // Each case is a payload and the bytes it must leave in the record. The music EQ, balance,
    // centre delay and subwoofer frequency cases check both their current-state byte and the live
    // program copy. The "by any other index" cases send an index outside the others and expect it
    // to land on gain 3 or frequency 2.
    const ParamCase cases[] = {
        {"mic volume", {0x53, 0xD9, 0x10}, {{cs::kMicVol, 0xFF, 0x10}}},
        {"subwoofer volume +30", {0x55, 0xE7, 0x14}, {{cs::kSubwVol, 0xFF, 0x14}}},
        {"mic gate", {0x53, 0x08, 0x05}, {{cs::kMicGate, 0xFF, 5}}},
        {"mic hpf", {0x53, 0x12, 0x03}, {{cs::kMicHpf, 0xFF, 3}}},
        {"mic EQ gain 1", {0x53, 0x15, 0x01, 0x0C}, {{kLive + 2, 0xFF, 12}}},
        {"mic EQ gain 4", {0x53, 0x15, 0x04, 0x05}, {{kLive + 8, 0xFF, 5}}},
        {"mic EQ freq 2", {0x53, 0x17, 0x02, 0x21}, {{kLive + 6, 0xFF, 0x21}}},
        {"mic EQ freq 4", {0x53, 0x17, 0x04, 0x11}, {{kLive + 9, 0xFF, 0x11}}},
        {"mic switch on", {0x53, 0x19, 0x00}, {{cs::kFlags1, 0x40, 0x40}}},
        {"mic switch off", {0x53, 0x19, 0xFF}, {{cs::kFlags1, 0x40, 0x00}}},
        {"remote input", {0x53, 0x3B, 0xFF}, {{cs::kFlags1, 0x08, 0x08}}},
        {"remote recall", {0x53, 0x3C, 0xFF}, {{cs::kFlags1, 0x80, 0x80}}},
        {"audio speed", {0x53, 0x3D, 0xFF}, {{cs::kFlags0, 0x20, 0x20}}},
        {"effect init mode", {0x53, 0x3E, 0xFF}, {{cs::kFlags0, 0x40, 0x40}}},
        {"effect init mode off", {0x53, 0x3E, 0x00}, {{cs::kFlags0, 0x40, 0x00}}},
        {"centre volume", {0x53, 0x32, 0x11}, {{cs::kCenterVol, 0xFF, 0x11}}},
        {"centre effect volume", {0x53, 0x33, 0x12}, {{cs::kCenterEffVol, 0xFF, 0x12}}},
        {"centre trim b", {0x53, 0x34, 0x13}, {{cs::kCenterTrimB, 0xFF, 0x13}}},
        {"centre trim a", {0x53, 0x35, 0x14}, {{cs::kCenterTrimA, 0xFF, 0x14}}},
        {"mic init volume", {0x53, 0xDB, 0x15}, {{cs::kMicInitVol, 0xFF, 0x15}}},
        {"mic max volume", {0x53, 0xDE, 0x16}, {{cs::kMicMaxVol, 0xFF, 0x16}}},
        {"effect init volume", {0x53, 0xEB, 0x17}, {{cs::kEffInitVol, 0xFF, 0x17}}},
        {"effect max volume", {0x53, 0xEE, 0x18}, {{cs::kEffMaxVol, 0xFF, 0x18}}},
        {"lock item masks",
         {0x54, 0x65, 0x03, 0x05},
         {{cs::kLockMask0, 0xFF, 3}, {cs::kLockMask1, 0xFF, 5}, {cs::kFlags1, 0x20, 0}}},
        {"music gate", {0x55, 0x08, 0x02}, {{cs::kMusicGate, 0xFF, 2}}},
        {"music hpf", {0x55, 0x12, 0x04}, {{cs::kMusicHpf, 0xFF, 4}}},
        {"music EQ gain 1",
         {0x55, 0x15, 0x01, 0x0A},
         {{cs::kMusicEqGain1, 0xFF, 10}, {kLive + pr::kMusicEqGain1, 0xFF, 10}}},
        {"music EQ gain 2",
         {0x55, 0x15, 0x02, 0x0B},
         {{cs::kMusicEqGain2, 0xFF, 11}, {kLive + pr::kMusicEqGain2, 0xFF, 11}}},
        {"music EQ gain 3 by any other index",
         {0x55, 0x15, 0x05, 0x0D},
         {{cs::kMusicEqGain3, 0xFF, 13}, {kLive + pr::kMusicEqGain3, 0xFF, 13}}},
        {"music EQ freq 1",
         {0x55, 0x17, 0x01, 0x07},
         {{cs::kMusicEqFreq1, 0xFF, 7}, {kLive + pr::kMusicEqFreq1, 0xFF, 7}}},
        {"music EQ freq 3",
         {0x55, 0x17, 0x03, 0x09},
         {{cs::kMusicEqFreq3, 0xFF, 9}, {kLive + pr::kMusicEqFreq3, 0xFF, 9}}},
        {"music EQ freq 2 by any other index",
         {0x55, 0x17, 0x02, 0x2A},
         {{cs::kMusicEqFreq2, 0xFF, 42}, {kLive + pr::kMusicEqFreq2, 0xFF, 42}}},
        {"pitch", {0x55, 0x19, 0x09}, {{cs::kPitch, 0xFF, 9}}},
        {"balance",
         {0x55, 0x20, 0x18},
         {{cs::kMusicBalance, 0xFF, 24}, {kLive + pr::kMusicBalance, 0xFF, 24}}},
        {"line input", {0x55, 0x31, 0x05}, {{cs::kFlags1, 0x07, 5}}},
        {"centre delay",
         {0x55, 0x42, 0x06},
         {{cs::kCenterDelay, 0xFF, 6}, {kLive + pr::kCenterDelay, 0xFF, 6}}},
        {"exciter on", {0x55, 0x53, 0x00}, {{cs::kFlags0, 0x80, 0x80}}},
        {"exciter off", {0x55, 0x53, 0xFF}, {{cs::kFlags0, 0x80, 0x00}}},
        {"exciter level", {0x55, 0x59, 0x21}, {{cs::kExcLevel, 0xFF, 0x21}}},
        {"exciter sensitivity", {0x55, 0x5B, 0x22}, {{cs::kExcSens, 0xFF, 0x22}}},
        {"limiter", {0x55, 0x5D, 0x23}, {{cs::kExcGain, 0xFF, 0x23}}},
        {"attack", {0x55, 0x5E, 0x24}, {{cs::kExcAttack, 0xFF, 0x24}}},
        {"release", {0x55, 0x5F, 0x25}, {{cs::kExcRelease, 0xFF, 0x25}}},
        {"music volume", {0x55, 0xD9, 0x1C}, {{cs::kMusicVol, 0xFF, 0x1C}}},
        {"music init volume", {0x55, 0xDB, 0x1B}, {{cs::kMusicInitVol, 0xFF, 0x1B}}},
        {"music max volume", {0x55, 0xDE, 0x1D}, {{cs::kMusicMaxVol, 0xFF, 0x1D}}},
        {"subwoofer init volume", {0x55, 0xEB, 0x20}, {{cs::kSubwInitVol, 0xFF, 0x20}}},
        {"subwoofer max volume", {0x55, 0xEE, 0x22}, {{cs::kSubwMaxVol, 0xFF, 0x22}}},
        {"subwoofer frequency",
         {0x55, 0xF3, 0x03},
         {{cs::kSubwFreq, 0xFF, 3}, {kLive + pr::kSubwFreq, 0xFF, 3}}},
        {"singing subwoofer", {0x55, 0xF5, 0x19}, {{cs::kSingSubwVol, 0xFF, 0x19}}},
        {"disc subwoofer", {0x55, 0xF6, 0x1A}, {{cs::kDiscSubwVol, 0xFF, 0x1A}}},
        {"manual mode", {0x55, 0xF7, 0xFF}, {{cs::kFlags1, 0x10, 0x10}}},
        {"auto mode", {0x55, 0xF7, 0x00}, {{cs::kFlags1, 0x10, 0x00}}},
        {"ratio", {0x57, 0x20, 0x0A, 0x0C}, {{kLive + pr::kRatio, 0xFF, 12}}},
        {"effect volume", {0x57, 0x20, 0x17, 0x1B}, {{cs::kEffVol, 0xFF, 27}}},
        {"direct volume", {0x57, 0x20, 0x1F, 0x50}, {{kLive + pr::kDirectVolume, 0xFF, 0x50}}},
        {"echo time", {0x57, 0x20, 0x10, 0x28}, {{kLive + pr::kEchoTime, 0xFF, 0x28}}},
        {"tap volume with phase", {0x57, 0x80, 0x21, 0xE4}, {{kLive + 28, 0xFF, 0xE4}}},
        {"rev time", {0x57, 0x2E, 0x18, 0x24}, {{kLive + pr::kRevTime, 0xFF, 0x24}}},
        {"sub tap delay 4", {0x57, 0x80, 0x2B, 0x33}, {{kLive + 38, 0xFF, 0x33}}},
        {"sub tap fine 5", {0x57, 0x80, 0x35, 0x44}, {{kLive + 46, 0xFF, 0x44}}},
        {"echo output", {0x53, 0x45, 0x02, 0x9E}, {{kLive + pr::kEchoOut, 0xFF, 0x9E}}},
        {"reverb output", {0x53, 0x45, 0x03, 0x1E}, {{kLive + pr::kRevOut, 0xFF, 0x1E}}},
        {"direct output", {0x53, 0x45, 0x01, 0x1F}, {{kLive + pr::kDirOut, 0xFF, 0x1F}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the loop at the first bad exchange, so later cases do not run on a confused
        // line.
        ASSERT_EQ(Command(c.payload, 1), kAck);
        const Bytes state = ReadCurrentState();
        ASSERT_EQ(state.size(), 150u);
        for (const auto& check : c.checks)
            EXPECT_EQ(state[check.offset] & check.mask, check.value) << "byte " << check.offset;
    }
}

// Requires both no answer to execute and a state equal to the earlier snapshot.
TEST_F(CommandTest, UnknownEffectParameterCodeIsNotCarriedOut) {
    const auto before = sim_.State();
    CommandWithoutReply({0x57, 0x20, 0x16, 0x01});
    EXPECT_EQ(sim_.State(), before);
}

// The logo is exactly 40 bytes, padded with spaces, and must read back unchanged.
TEST_F(CommandTest, LogoChangesAndReadsBack) {
    const Bytes logo = Text("HAPPY HOUR KARAOKE  ROOM 7              ");
    ASSERT_EQ(logo.size(), 40u);
    EXPECT_EQ(Command(Concat({0x56, 0x27}, logo), 1), kAck);
    EXPECT_EQ(Command({0x56, 0x29}, 40), logo);
}

// The 48 returned bytes must equal the live record's head in the current-state record.
// ExpectNothingPending then shows that nothing followed them.
TEST_F(CommandTest, EffectSelectionRepliesWithTheLiveRecordHead) {
    const Bytes record = Command({0x57, 0x20, 0x00, 0x06}, 48);
    ASSERT_EQ(record.size(), 48u);
    EXPECT_EQ(record[pr::kType], 0x06);
    EXPECT_EQ(record[pr::kRatio], 20);  // reverb only
    const Bytes state = ReadCurrentState();
    EXPECT_TRUE(std::equal(record.begin(), record.end(), state.begin() + kLive));
    ExpectNothingPending();
}

// After the acknowledge, one write carries the slot number, the 64-byte record and the 10-byte
// name, and the unit acknowledges again.
TEST_F(CommandTest, ProgramStoreRefreshAndRead) {
    const Bytes record = PatternRecord(0x11, 64);
    const Bytes name = Text("Karaoke 7 ");
    EXPECT_EQ(Command({0x51, 0xD6}, 1), kAck);
    port().Write(Concat(Concat({7}, record), name));
    EXPECT_EQ(port().Read(1), kAck);

    // The name list streams 30 entries of 12 bytes: slot number, used flag and the 10-byte name.
    // Only the first comes with the command; the rest follow one execute each.
    Bytes first = Command({0x50, 0x31}, 12);
    std::vector<Bytes> names{first};
    for (int k = 1; k < 30; ++k) names.push_back(Next(12));
    EXPECT_EQ(Next(1), kAck);
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(names[k].size(), 12u);
        EXPECT_EQ(names[k][0], k);
    }
    EXPECT_EQ(names[7], Concat({7, 1}, name));
    // An empty slot lists with used flag 0 and ten spaces as its name.
    EXPECT_EQ(names[10], Concat({10, 0}, Text("          ")));
    EXPECT_EQ(names[0][1], 1);  // a factory program

    // Reading slot 7 returns its 64 bytes and makes it live. Only the first 58 bytes are compared
    // with the live record, and balance is also copied to its own current-state byte.
    EXPECT_EQ(Command({0x50, 0x2A, 0x07}, 64), record);
    const Bytes state = ReadCurrentState();
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 58, state.begin() + kLive));
    EXPECT_EQ(state[cs::kMusicBalance], record[pr::kMusicBalance]);

    // Slots 0x14 and 0x63 both get the same three-byte reply instead of a record.
    EXPECT_EQ(Command({0x50, 0x2A, 0x14}, 3), (Bytes{0xE0, 0x62, 0x00}));
    EXPECT_EQ(Command({0x50, 0x2A, 0x63}, 3), (Bytes{0xE0, 0x62, 0x00}));
}

// With slots 0 to 29, slot 30 is one past the end. The store is neither acknowledged nor carried
// out.
TEST_F(CommandTest, StoreIntoMissingSlotIsRefused) {
    const auto before = sim_.State();
    EXPECT_EQ(Command({0x51, 0xD6}, 1), kAck);
    port().Write(Concat(Concat({30}, PatternRecord(1, 64)), Text("Nowhere   ")));
    ExpectNothingPending();
    EXPECT_EQ(sim_.State(), before);
}

// Erasing slot 2 must leave its neighbour in slot 1 used, and erasing all must clear every slot.
TEST_F(CommandTest, EraseOneAndAll) {
    ASSERT_TRUE(sim_.State().programs[2].used);
    CommandWithoutReply({0x52, 0xD2, 0x02});
    auto state = sim_.State();
    EXPECT_FALSE(state.programs[2].used);
    EXPECT_TRUE(state.programs[1].used);

    CommandWithoutReply({0x52, 0xB0});
    for (const auto& p : sim_.State().programs) EXPECT_FALSE(p.used);
}

TEST_F(CommandTest, MemorySaveSendsShortBlocksForEmptySlots) {
    const auto state = sim_.State();
    // A used slot streams 1 + 1 + 64 + 10 = 76 bytes, an empty one only its number and a 0 flag.
    // Read sizes come from the snapshot, so a block of the wrong kind shows up as a mismatch.
    std::vector<Bytes> blocks{Command({0x58, 0x3C}, state.programs[0].used ? 76 : 2)};
    for (int k = 1; k < 30; ++k) blocks.push_back(Next(state.programs[k].used ? 76 : 2));
    EXPECT_EQ(Next(1), kAck);
    int used = 0;
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        const auto& p = state.programs[k];
        Bytes expected{static_cast<uint8_t>(k), static_cast<uint8_t>(p.used ? 1 : 0)};
        if (p.used) {
            ++used;
            expected = Concat(Concat(expected, Bytes(p.record.begin(), p.record.end())),
                              Bytes(p.name.begin(), p.name.end()));
        }
        EXPECT_EQ(blocks[k], expected);
    }
    // Between 1 and 29 used slots proves that both block kinds were exercised.
    EXPECT_GT(used, 0);
    EXPECT_LT(used, 30);
    ExpectNothingPending();
}

// After the three-byte block-ready, each of the 30 slot blocks is acknowledged; an empty slot's
// block is just its number and 0.
TEST_F(CommandTest, MemoryLoadReplacesProgramMemory) {
    EXPECT_EQ(Command({0x58, 0x35}, 3), kBlockReady);
    const Bytes rec0 = PatternRecord(0x40, 64), rec29 = PatternRecord(0x90, 64);
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        if (k == 0)
            port().Write(Concat(Concat({0, 1}, rec0), Text("First     ")));
        else if (k == 29)
            port().Write(Concat(Concat({29, 1}, rec29), Text("Last      ")));
        else
            port().Write({static_cast<uint8_t>(k), 0});
        ASSERT_EQ(port().Read(1), kAck);
    }
    ExpectNothingPending();
    const auto state = sim_.State();
    EXPECT_TRUE(state.programs[0].used);
    EXPECT_EQ(Bytes(state.programs[0].record.begin(), state.programs[0].record.end()), rec0);
    EXPECT_EQ(Bytes(state.programs[0].name.begin(), state.programs[0].name.end()),
              Text("First     "));
    // Every slot between the two loaded ones ends up unused, so loading replaces program memory
    // instead of merging into it.
    for (int k = 1; k < 29; ++k) EXPECT_FALSE(state.programs[k].used) << k;
    EXPECT_TRUE(state.programs[29].used);
    EXPECT_EQ(Bytes(state.programs[29].record.begin(), state.programs[29].record.end()), rec29);
}

TEST_F(CommandTest, PresetsReadAsSevenRecords) {
    const auto state = sim_.State();
    // Each of the 7 records is an index byte followed by the 80-byte preset, 81 in all.
    std::vector<Bytes> records{Command({0x58, 0x2A}, 81)};
    for (int k = 1; k < 7; ++k) records.push_back(Next(81));
    EXPECT_EQ(Next(1), kAck);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(records[k], Concat({static_cast<uint8_t>(k)},
                                     Bytes(state.presets[k].begin(), state.presets[k].end())));
    }
    // From byte 1 + 64 = 65 to the end, 81 - 65 = 16 bytes hold the space-padded preset name.
    EXPECT_EQ(Bytes(records[0].begin() + 65, records[0].end()), Text("Studio Echo     "));
    EXPECT_EQ(Bytes(records[1].begin() + 65, records[1].end()), Text("Warm Hall       "));
}

// Seven blocks of index plus 80 bytes, each acknowledged, must replace every preset exactly.
TEST_F(CommandTest, PresetsWriteReplacesAllSeven) {
    EXPECT_EQ(Command({0x58, 0x17}, 3), kBlockReady);
    std::vector<Bytes> sent;
    for (int k = 0; k < 7; ++k) {
        sent.push_back(PatternRecord(static_cast<uint8_t>(0x20 * k), 80));
        port().Write(Concat({static_cast<uint8_t>(k)}, sent.back()));
        ASSERT_EQ(port().Read(1), kAck) << k;
    }
    ExpectNothingPending();
    const auto state = sim_.State();
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(Bytes(state.presets[k].begin(), state.presets[k].end()), sent[k]) << k;
}

TEST_F(CommandTest, PresetStoreKeepsOnlyTheUnitsSevenSlots) {
    const Bytes record = PatternRecord(0x33, 80);
    EXPECT_EQ(Command({0x58, 0x15}, 1), kAck);
    port().Write(Concat({3}, record));
    EXPECT_EQ(port().Read(1), kAck);
    const auto stored = sim_.State().presets[3];
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), record);

    // Index 9 lies beyond the seven presets. It gets no acknowledge and leaves the state
    // unchanged.
    const auto before = sim_.State();
    EXPECT_EQ(Command({0x58, 0x15}, 1), kAck);
    port().Write(Concat({9}, record));
    ExpectNothingPending();
    EXPECT_EQ(sim_.State(), before);
}

TEST_F(CommandTest, RecallPresetMakesItLive) {
    const auto preset = sim_.State().presets[2];
    // The reply is the preset index followed by the preset's first 64 bytes. The first 58 become
    // live, and music EQ frequency 2 is also copied to its current-state byte.
    const Bytes reply = Command({0x58, 0x12, 0x02, 0x00}, 65);
    EXPECT_EQ(reply, Concat({2}, Bytes(preset.begin(), preset.begin() + 64)));
    const Bytes state = ReadCurrentState();
    EXPECT_TRUE(std::equal(preset.begin(), preset.begin() + 58, state.begin() + kLive));
    EXPECT_EQ(state[cs::kMusicEqFreq2], preset[pr::kMusicEqFreq2]);

    // Index 9 is refused without any reply to execute.
    CommandWithoutReply({0x58, 0x12, 0x09, 0x00});
}

// Saving copies the live record, including the 0x0F just set, into the power-on record. Loading
// after a change returns those 64 saved bytes and restores 0x0F to the live record.
TEST_F(CommandTest, PowerOnEffectSaveAndLoad) {
    EXPECT_EQ(Command({0x53, 0x15, 0x01, 0x0F}, 1), kAck);
    EXPECT_EQ(Command({0x58, 0x0E}, 1), kAck);
    const auto saved = sim_.State();
    EXPECT_TRUE(std::equal(saved.power_on.begin(), saved.power_on.end(), saved.Live()));
    EXPECT_EQ(saved.power_on[pr::kMicEqGain1], 0x0F);

    EXPECT_EQ(Command({0x53, 0x15, 0x01, 0x03}, 1), kAck);
    EXPECT_EQ(Command({0x58, 0x06}, 64), Bytes(saved.power_on.begin(), saved.power_on.end()));
    EXPECT_EQ(sim_.State().Live()[pr::kMicEqGain1], 0x0F);
}

// Slots 0 to 8 are filled with 0x77 and slot 6 is marked unused. Each 48-byte block replaces the
// head of a used slot only: byte 48 onward keeps 0x77, and slot 6 stays untouched although its
// block is still acknowledged.
TEST_F(CommandTest, NineProgramBlocksReplaceTheEffectPartOfStoredPrograms) {
    auto state = sim_.State();
    for (int k = 0; k < 9; ++k) {
        state.programs[k].used = k != 6;
        state.programs[k].record.fill(0x77);
    }
    sim_.SetState(state);
    EXPECT_EQ(Command({0x58}, 3), kBlockReady);
    for (int k = 0; k < 9; ++k) {
        port().Write(PatternRecord(static_cast<uint8_t>(k), 48));
        ASSERT_EQ(port().Read(1), kAck) << k;
    }
    const auto after = sim_.State();
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const auto& rec = after.programs[k].record;
        if (k == 6) {
            EXPECT_EQ(rec[0], 0x77);
            continue;
        }
        EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 48), PatternRecord(static_cast<uint8_t>(k), 48));
        EXPECT_EQ(rec[48], 0x77);
    }
}

// The IR table is 48 bytes and the other table 64. Each is written in a separate write after the
// command's acknowledge, and both must read back what was sent.
TEST_F(CommandTest, CodeTablesReadAndWrite) {
    const auto state = sim_.State();
    EXPECT_EQ(Command({0x58, 0x52}, 48), Bytes(state.ir_codes.begin(), state.ir_codes.end()));
    EXPECT_EQ(Command({0x58, 0x65}, 64), Bytes(state.rs232_codes.begin(), state.rs232_codes.end()));

    const Bytes ir = PatternRecord(0x80, 48), rs = PatternRecord(0x05, 64);
    EXPECT_EQ(Command({0x58, 0x59}, 1), kAck);
    port().Write(ir);
    EXPECT_EQ(port().Read(1), kAck);
    EXPECT_EQ(Command({0x58, 0x68}, 1), kAck);
    port().Write(rs);
    EXPECT_EQ(port().Read(1), kAck);
    EXPECT_EQ(Command({0x58, 0x52}, 48), ir);
    EXPECT_EQ(Command({0x58, 0x65}, 64), rs);
}

// A first reply byte of 0x57 is treated as accepted. .at(0) throws on an empty reply, which gtest
// reports as a failure.
TEST_F(CommandTest, AdminPasswordCheckAndChange) {
    EXPECT_EQ(Command(Concat({0x56, 0x3A, 0, 0}, Text("0000")), 2).at(0), 0x57);
    const Bytes wrong = Command(Concat({0x56, 0x3A, 0, 0}, Text("1234")), 2);
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_NE(wrong[0], 0x57);

    // A change with the wrong old password is refused and the stored password stays "0000".
    const Bytes refused =
        Command(Concat(Concat({0x56, 0x3E, 0, 0}, Text("9999")), Text("4321")), 2);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0], 0x57);
    EXPECT_EQ(sim_.State().admin_password, (std::array<uint8_t, 4>{'0', '0', '0', '0'}));

    // After a change with the right old password, the old one fails and the new one, "43  " with
    // its padding, succeeds.
    EXPECT_EQ(Command(Concat(Concat({0x56, 0x3E, 0, 0}, Text("0000")), Text("43  ")), 2).at(0),
              0x57);
    EXPECT_NE(Command(Concat({0x56, 0x3A, 0, 0}, Text("0000")), 2).at(0), 0x57);
    EXPECT_EQ(Command(Concat({0x56, 0x3A, 0, 0}, Text("43  ")), 2).at(0), 0x57);
}

TEST_F(CommandTest, PanelLockAndUnlock) {
    // Locks with masks 3 and 1 and the code "ab12". The lock bit and both masks must show in the
    // current-state record.
    EXPECT_EQ(Command(Concat({0x54, 0x7A, 0x03, 0x01}, Text("ab12")), 1), kAck);
    Bytes state = ReadCurrentState();
    EXPECT_EQ(state[cs::kFlags1] & cs::kFlags1Locked, cs::kFlags1Locked);
    EXPECT_EQ(state[cs::kLockMask0], 3);
    EXPECT_EQ(state[cs::kLockMask1], 1);

    // A connect exchange run by hand: the sixth of the seven reply bytes must report the lock.
    port().Write({0xF3});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x30, 0x51}));
    ASSERT_EQ(port().Read(1), kAck);
    port().Write({0x86});
    EXPECT_EQ(port().Read(7).at(5), 1);  // the connect status shows the lock

    // The wrong code gets no answer and the panel stays locked. The right code answers 0x57 and
    // clears the lock bit.
    CommandWithoutReply(Concat({0x54, 0x9C, 0x03, 0x01}, Text("zzzz")));
    EXPECT_TRUE(sim_.State().PanelLocked());

    EXPECT_EQ(Command(Concat({0x54, 0x9C, 0x03, 0x01}, Text("ab12")), 1), (Bytes{0x57}));
    state = ReadCurrentState();
    EXPECT_EQ(state[cs::kFlags1] & cs::kFlags1Locked, 0);
}

// Key blocks are built from the unit's own 64-byte code table, so the tests follow whatever table
// the simulator holds.
class KeyTest : public CommandTest {
protected:
    // The raw key block the PC builds from the extension bytes.
    Bytes KeyBlock(const std::array<uint8_t, 64>& t, uint8_t key) {
        // Table bytes 3 to 6, then 0x31 and the key. A repeat of key + 0x31 is added when bit 0x80
        // of byte 0 is set, then bytes 7 to 10. That is 10 bytes, or 11 with the repeat.
        Bytes b(t.begin() + 3, t.begin() + 7);
        b.push_back(0x31);
        b.push_back(key);
        if (t[0] & 0x80) b.push_back(static_cast<uint8_t>(key + 0x31));
        b.insert(b.end(), t.begin() + 7, t.begin() + 11);
        return b;
    }
    // Table byte 1 opens the exchange and must be answered with 0x7A. The block's one-byte answer
    // is returned for the caller to check.
    Bytes SendKey(const std::array<uint8_t, 64>& t, const Bytes& block) {
        port().Write({t[1]});
        EXPECT_EQ(port().Read(1), (Bytes{0x7A}));
        port().Write(block);
        return port().Read(1);
    }
};

// mic_up and pitch_b7 are table entries 17 and 32. Their effects must show in the current state,
// and ReceivedKeys must list both keys in the order sent.
TEST_F(KeyTest, ExtendedKeyCodeIsAcceptedAndActedOn) {
    const auto t = sim_.State().rs232_codes;
    const uint8_t mic_up = t[16 + 1], pitch_b7 = t[16 + 16];
    EXPECT_EQ(SendKey(t, KeyBlock(t, mic_up)), (Bytes{0x7A}));
    EXPECT_EQ(sim_.State().current[cs::kMicVol], 27);
    EXPECT_EQ(SendKey(t, KeyBlock(t, pitch_b7)), (Bytes{0x7A}));
    EXPECT_EQ(sim_.State().current[cs::kPitch], 0);
    EXPECT_EQ(sim_.ReceivedKeys(), (Bytes{mic_up, pitch_b7}));
}

TEST_F(KeyTest, RepeatedKeyNumberIsChecked) {
    auto state = sim_.State();
    // Setting bit 0x80 of byte 0 makes KeyBlock add the repeat byte.
    state.rs232_codes[0] |= 0x80;
    sim_.SetState(state);
    const auto& t = state.rs232_codes;
    const uint8_t program2 = t[16 + 34];
    Bytes block = KeyBlock(t, program2);
    // Index 6 holds the repeat only in the 11-byte form, after four table bytes, 0x31 and the key.
    ASSERT_EQ(block.size(), 11u);
    // Flipping the low bit makes the repeat differ from key + 0x31. The block must get no answer
    // and leave nothing pending.
    block[6] ^= 0x01;
    port().Write({t[1]});
    EXPECT_EQ(port().Read(1), (Bytes{0x7A}));
    SendAndSettle(block);
    ExpectNothingPending();
    // The intact block is accepted, and slot 1's first 58 record bytes must then be live.
    EXPECT_EQ(SendKey(t, KeyBlock(t, program2)), (Bytes{0x7A}));
    const auto after = sim_.State();
    EXPECT_TRUE(std::equal(after.programs[1].record.begin(), after.programs[1].record.begin() + 58,
                           after.Live()));
}

}  // namespace
}  // namespace unitsim_test
