// The reply recognisers as pure functions: no port, no thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "senlink/protocol/recognisers.h"
#include "senlink/senlink.h"

using senlink::FindRecogniser;
using senlink::Recognise;
using senlink::Recogniser;
using senlink::RecogniseResult;
using senlink::RxBuffer;
using Bytes = std::vector<uint8_t>;

namespace {

// What Feed reports: the state reached, whether the awaited reply completed, how many bytes the
// buffer still holds after the recognisers took theirs, and whether the reply was refused.
struct FeedOutcome {
    int state;
    bool complete;
    int left;  // bytes still in the buffer
    bool rejected = false;
};

// Hands `bytes` to the recognisers the way the link does: append a chunk,
// recognise, next chunk; stops once the awaited reply is complete or
// refused. After the last chunk the line goes quiet, which a whole record
// waits for.
FeedOutcome Feed(int state, const Bytes& bytes, size_t chunk, CQVDATA& image,
                 senlink::RecogniseContext context = {}) {
    // Each call starts from an empty buffer, so no bytes are left over from an earlier call in the
    // same test.
    RxBuffer rx;
    RecogniseResult r{state, false};
    // The chunk size must be at least 1, or `at` never moves. A chunk equal to bytes.size() gives
    // a single Append.
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        // The last chunk takes whatever is left. For example, 81 bytes in chunks of 7 give eleven
        // chunks of 7 (77 bytes) and then one of 4.
        size_t n = std::min(chunk, bytes.size() - at);
        // The count that Append returns is not checked here. The RxBuffer test further down shows
        // that it keeps at most 200 bytes.
        rx.Append(bytes.data() + at, static_cast<int>(n));
        // Every chunk is checked again, with the state the last call returned and a context whose
        // quiet flag is still false.
        r = Recognise(state, rx, image, context);
        state = r.state;
        // Bytes after a completed or refused reply are never appended, so `left` counts only what
        // the recogniser kept of the chunks seen so far.
        if (r.complete || r.rejected) return {state, r.complete, rx.count, r.rejected};
    }
    // Only one more call is made, and only if the recogniser asked for quiet. `context` is a copy,
    // so the caller's context keeps quiet false.
    if (r.needs_quiet) {
        context.quiet = true;
        r = Recognise(state, rx, image, context);
        state = r.state;
    }
    return {state, r.complete, rx.count, r.rejected};
}

// Byte i is `first + i`, cut to 8 bits. For example, Filled(3, 0x02) is 02 03 04, so each position
// of a record can be told apart from the others.
Bytes Filled(size_t n, uint8_t first = 0x01) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// `a` is taken by value so that braced lists and temporaries can be joined without extra copies at
// the call site.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// One reply fed in a single chunk: the state it starts in, whether it must complete, the state
// after it, and how many bytes must stay in the buffer.
struct ScanCase {
    const char* name;
    int state;
    Bytes bytes;
    bool complete;
    int state_after;
    int left;
};

class ScanningRecognisers : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanningRecognisers, AcceptOrWaitAsTheReplyShapeSays) {
    const ScanCase& c = GetParam();
    CQVDATA image;
    // The whole reply goes in one chunk, so each case checks one Recognise call, plus the quiet
    // call if one is asked for.
    FeedOutcome out = Feed(c.state, c.bytes, c.bytes.size(), image);
    EXPECT_EQ(out.complete, c.complete);
    EXPECT_EQ(out.state, c.state_after);
    EXPECT_EQ(out.left, c.left);
}

// Completed replies move to state+1 and leave nothing. ack_after_noise skips leading noise, but
// noise before a block ready empties the buffer without completing. States 0, 4 and 83 have no
// table entry, and all of their bytes count as a complete reply with the state unchanged. The
// generator uses each case name as the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScanningRecognisers,
    testing::Values(
        ScanCase{"ready", 1, {0x9E, 0x51}, true, 2, 0},
        ScanCase{"ready_after_noise", 1, {0x00, 0x33, 0x9E, 0x51}, true, 2, 0},
        ScanCase{"ready_first_9e_wrong", 1, {0x9E, 0x00, 0x9E, 0x51}, false, 1, 4},
        ScanCase{"ready_one_byte", 16, {0x9E}, false, 16, 1},
        ScanCase{"ready_ack_alone", 512, {0x51}, false, 512, 1},
        ScanCase{"ack", 2, {0x51}, true, 3, 0},
        ScanCase{"ack_after_noise", 705, {0x00, 0x12, 0x51}, true, 706, 0},
        ScanCase{"ack_missing", 3, {0x00, 0x12}, false, 3, 2},
        // A ready or a block ready is the answer of another step, not this one's.
        ScanCase{"ready_is_no_ack", 2, {0x9E, 0x51}, false, 2, 2},
        ScanCase{"block_ready_is_no_ack", 17, {0x55, 0xAA, 0x51}, false, 17, 3},
        ScanCase{"ack_after_a_ready", 2, {0x9E, 0x51, 0x51}, true, 3, 0},
        ScanCase{"block_ready", 162, {0x55, 0xAA, 0x51}, true, 163, 0},
        ScanCase{
            "block_ready_after_noise_is_dropped", 706, {0x00, 0x55, 0xAA, 0x51}, false, 706, 0},
        ScanCase{"block_ready_partial", 178, {0x55, 0xAA}, false, 178, 2},
        ScanCase{"code_accepted", 320, {0x00, 0x7A}, true, 321, 0},
        ScanCase{"unlock_accepted", 114, {0x01, 0x57}, true, 115, 0},
        ScanCase{"unlock_refused_empties", 114, {0x01, 0x02}, false, 114, 0},
        ScanCase{"connect_status", 18, {0x15, 1, 2, 3, 4, 5, 0x51}, true, 19, 0},
        ScanCase{"connect_status_after_noise", 18, {0x00, 0x15, 1, 2, 3, 4, 5, 0x51}, true, 19, 0},
        ScanCase{"connect_status_bad_end", 18, {0x15, 1, 2, 3, 4, 5, 0x00}, false, 18, 7},
        ScanCase{"connect_status_short", 18, {0x15, 1, 2, 0x51}, false, 18, 4},
        ScanCase{"admin_accepted", 306, {0x57, 0x00}, true, 307, 0},
        ScanCase{"idle_state_zero", 0, {0x51, 0x9E}, true, 0, 0},
        ScanCase{"idle_after_table_write", 83, {0x33}, true, 83, 0},
        ScanCase{"idle_after_send_data", 4, {0x51}, true, 4, 0}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// A fixed-length record awaited in `state`. Its `length` bytes must all arrive, and no more.
struct RecordCase {
    const char* name;
    int state;
    int length;
    int slot;       // the slot byte 0 must carry, or -1
    int marker_at;  // where 0xAA must be, or -1
};

// A record of `c` that passes every check, with bytes that differ from one
// position to the next.
Bytes GoodRecord(const RecordCase& c) {
    // Starting at 0x02 means that, when no slot is given, byte 0 is not the value 0 an empty slot
    // would use.
    Bytes record = Filled(static_cast<size_t>(c.length), 0x02);
    if (c.slot >= 0) record[0] = static_cast<uint8_t>(c.slot);
    if (c.marker_at >= 0) record[c.marker_at] = 0xAA;
    // States 770 to 799 await memory blocks, and byte 1 is their used flag. A 2-byte record is an
    // empty block (flag 0), and any longer one is used (flag 1). For example, 775 with 76 bytes
    // gets record[1] = 1.
    if (c.state >= 770 && c.state <= 799) record[1] = c.length == 2 ? 0 : 1;  // used flag
    return record;
}

class FixedRecords : public testing::TestWithParam<RecordCase> {};

// Feed also makes the quiet call, so the short record being neither complete nor refused shows
// that quiet alone never finishes a record that lacks its last byte.
TEST_P(FixedRecords, CompleteOnlyWithTheWholeRecord) {
    const RecordCase& c = GetParam();
    CQVDATA image;
    Bytes record = GoodRecord(c);

    // For example, the logo is fed as 39 of its 40 bytes.
    Bytes short_by_one(record.begin(), record.end() - 1);
    FeedOutcome partial = Feed(c.state, short_by_one, short_by_one.size(), image);
    EXPECT_FALSE(partial.complete);
    EXPECT_FALSE(partial.rejected);
    EXPECT_EQ(partial.state, c.state);

    FeedOutcome whole = Feed(c.state, record, record.size(), image);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.state, c.state + 1);
    EXPECT_EQ(whole.left, 0);
}

// A whole record on its own does not complete until quiet is reported. Until then it stays in the
// buffer and the state does not move.
TEST_P(FixedRecords, CountOnlyOnceTheLineIsQuiet) {
    const RecordCase& c = GetParam();
    CQVDATA image;
    RxBuffer rx;
    Bytes record = GoodRecord(c);
    rx.Append(record.data(), static_cast<int>(record.size()));
    // No context is passed here, so quiet is not reported and the record must wait.
    RecogniseResult r = Recognise(c.state, rx, image);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.needs_quiet);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(rx.count, c.length);

    // More bytes before the line went quiet: the record was not alone. (An
    // effect selection may be 48 or 64 bytes long.)
    const Bytes late(c.state == 146 ? 17 : 1, 0x00);
    // For state 146, 48 + 17 = 65 bytes is one more than the longer 64-byte form. One extra byte
    // (49) could still be the start of a 64-byte record.
    rx.Append(late.data(), static_cast<int>(late.size()));
    senlink::RecogniseContext quiet;
    quiet.quiet = true;
    // With quiet reported and the extra bytes there, the record is refused and the whole buffer is
    // cleared.
    r = Recognise(c.state, rx, image, quiet);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(rx.count, 0);
}

// Preset slots follow the state: 194 + slot, so 197 carries 3 and 200 carries 6. The empty memory
// block at 770 carries slot 0.
INSTANTIATE_TEST_SUITE_P(
    Records, FixedRecords,
    testing::Values(
        RecordCase{"infrared", 66, 48, -1, -1}, RecordCase{"rs232", 98, 64, -1, -1},
        RecordCase{"effect_select", 146, 48, -1, -1}, RecordCase{"preset", 194, 81, 0, 49},
        RecordCase{"fourth_preset", 197, 81, 3, 49}, RecordCase{"last_preset", 200, 81, 6, 49},
        RecordCase{"recalled_preset", 258, 65, 2, -1},
        RecordCase{"power_on_effect", 274, 64, -1, -1}, RecordCase{"logo", 290, 40, -1, -1},
        RecordCase{"current_state", 642, 150, -1, -1}, RecordCase{"admin_reply", 306, 2, -1, -1},
        RecordCase{"program_name", 514, 12, -1, -1},
        RecordCase{"last_program_name", 543, 12, -1, -1},
        RecordCase{"empty_memory_block", 770, 2, 0, -1}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Bytes that arrive with a record, before or after it: the record is refused
// and the image keeps what it had.
struct StrayCase {
    // A record case padded with `before` zero bytes in front and `after` zero bytes behind.
    const char* name;
    RecordCase record;
    size_t before;
    size_t after;
};

class StrayBytes : public testing::TestWithParam<StrayCase> {};

TEST_P(StrayBytes, AroundARecordRefuseItAndLeaveTheImageAlone) {
    const StrayCase& c = GetParam();
    // For example, state_2_before gives 00 00 and then the 150 current-state bytes, 152 in all.
    Bytes reply = Concat(Concat(Bytes(c.before, 0x00), GoodRecord(c.record)), Bytes(c.after, 0x00));
    // Three ways in: all at once, byte by byte, and chunks of 7. Each gets a new image.
    for (size_t chunk : {reply.size(), size_t{1}, size_t{7}}) {
        CQVDATA image;
        // Comparing every byte of the image with a copy shows any write, even a partial one, from
        // a refused record.
        const CQVDATA untouched = image;
        FeedOutcome out = Feed(c.record.state, reply, chunk, image);
        EXPECT_FALSE(out.complete) << "chunk " << chunk;
        EXPECT_TRUE(out.rejected) << "chunk " << chunk;
        EXPECT_EQ(out.state, c.record.state);
        // Refusal clears the buffer, so no stray byte is carried into the next reply.
        EXPECT_EQ(out.left, 0);
        EXPECT_EQ(0, std::memcmp(&image, &untouched, sizeof image)) << "chunk " << chunk;
    }
}

namespace {
// Shared shapes for the stray and wrong-byte cases. The memory block at 775 carries slot 5 (775 −
// 770) and a used flag, so it is 76 bytes long.
const RecordCase kCurrentState{"current_state", 642, 150, -1, -1};
const RecordCase kProgramName{"program_name", 520, 12, -1, -1};
const RecordCase kPreset{"preset", 196, 81, 2, 49};
const RecordCase kInfrared{"infrared", 66, 48, -1, -1};
const RecordCase kRs232{"rs232", 98, 64, -1, -1};
const RecordCase kLogo{"logo", 290, 40, -1, -1};
const RecordCase kMemoryBlock{"memory_block", 775, 76, 5, -1};
const RecordCase kProgram{"program", 274, 64, -1, -1};
const RecordCase kRecalled{"recalled", 258, 65, 3, -1};
}  // namespace

// Cases with bytes before a record check refusal when the record starts late. Cases with bytes
// after it check refusal when more arrives than the record's length.
INSTANTIATE_TEST_SUITE_P(
    Records, StrayBytes,
    testing::Values(
        StrayCase{"state_1_before", kCurrentState, 1, 0},
        StrayCase{"state_2_before", kCurrentState, 2, 0},
        StrayCase{"state_5_before", kCurrentState, 5, 0},
        StrayCase{"state_1_after", kCurrentState, 0, 1},
        StrayCase{"name_1_before", kProgramName, 1, 0},
        StrayCase{"name_2_before", kProgramName, 2, 0},
        StrayCase{"name_5_before", kProgramName, 5, 0},
        StrayCase{"name_1_after", kProgramName, 0, 1}, StrayCase{"preset_1_before", kPreset, 1, 0},
        StrayCase{"preset_2_before", kPreset, 2, 0}, StrayCase{"preset_5_before", kPreset, 5, 0},
        StrayCase{"preset_1_after", kPreset, 0, 1}, StrayCase{"infrared_1_before", kInfrared, 1, 0},
        StrayCase{"infrared_2_before", kInfrared, 2, 0},
        StrayCase{"infrared_5_before", kInfrared, 5, 0}, StrayCase{"rs232_1_before", kRs232, 1, 0},
        StrayCase{"rs232_2_before", kRs232, 2, 0}, StrayCase{"rs232_5_before", kRs232, 5, 0},
        StrayCase{"rs232_2_after", kRs232, 0, 2}, StrayCase{"logo_1_before", kLogo, 1, 0},
        StrayCase{"logo_2_before", kLogo, 2, 0}, StrayCase{"logo_5_before", kLogo, 5, 0},
        StrayCase{"logo_5_after", kLogo, 0, 5},
        StrayCase{"memory_block_1_before", kMemoryBlock, 1, 0},
        StrayCase{"memory_block_1_after", kMemoryBlock, 0, 1},
        StrayCase{"program_2_before", kProgram, 2, 0},
        StrayCase{"recalled_preset_1_before", kRecalled, 1, 0}),
    [](const testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

TEST(FixedRecords, MustStartAtTheFirstByte) {
    CQVDATA image;
    // txbuf is filled first, so the test can tell that no byte of the refused logo was written.
    std::memset(image.txbuf, 0x33, sizeof image.txbuf);
    // 41 bytes: one 0x00, then 'A' onward, so the logo would start one byte late.
    Bytes logo = Concat({0x00}, Filled(40, 'A'));
    FeedOutcome out = Feed(290, logo, logo.size(), image);
    EXPECT_FALSE(out.complete);
    EXPECT_TRUE(out.rejected);
    // The noise byte would have shifted the logo: nothing of it is kept.
    EXPECT_EQ(image.txbuf[0], 0x33);
    EXPECT_EQ(image.txbuf[39], 0x33);
}

// One byte of a good record is replaced: `at` is its index, `value` is what it becomes, and
// `expected_slot` is copied into the context.
struct WrongByteCase {
    const char* name;
    RecordCase record;
    int at;
    uint8_t value;
    int expected_slot;
};

class WrongRecordBytes : public testing::TestWithParam<WrongByteCase> {};

TEST_P(WrongRecordBytes, RefuseTheRecordAtOnce) {
    const WrongByteCase& c = GetParam();
    Bytes record = GoodRecord(c.record);
    senlink::RecogniseContext context;
    context.expected_slot = c.expected_slot;
    CQVDATA image;
    // The record before the change must complete under the same context, so any refusal below
    // comes only from the changed byte.
    ASSERT_TRUE(Feed(c.record.state, record, record.size(), image, context).complete);

    record[c.at] = c.value;
    CQVDATA fresh;
    const CQVDATA untouched = fresh;
    // Refused as soon as the byte is there, not only when the record is whole.
    Bytes head(record.begin(), record.begin() + c.at + 1);
    FeedOutcome early = Feed(c.record.state, head, head.size(), fresh, context);
    EXPECT_TRUE(early.rejected);
    // `fresh` is reused, so the image must be left untouched by both the short feed and this
    // byte-by-byte feed.
    FeedOutcome out = Feed(c.record.state, record, 1, fresh, context);
    EXPECT_TRUE(out.rejected);
    EXPECT_FALSE(out.complete);
    EXPECT_EQ(0, std::memcmp(&fresh, &untouched, sizeof fresh));
}

// recalled_preset_not_asked_for puts 4 where the context expects 3. The memory block cases change
// the slot (6 in state 775) or set the used flag to 2, which is neither 0 nor 1.
INSTANTIATE_TEST_SUITE_P(
    Records, WrongRecordBytes,
    testing::Values(WrongByteCase{"preset_of_another_slot", kPreset, 0, 3, -1},
                    WrongByteCase{"preset_without_marker", kPreset, 49, 0xAB, -1},
                    WrongByteCase{"memory_block_of_another_slot", kMemoryBlock, 0, 6, -1},
                    WrongByteCase{"memory_block_used_flag_2", kMemoryBlock, 1, 2, -1},
                    WrongByteCase{"recalled_preset_not_asked_for", kRecalled, 0, 4, 3},
                    WrongByteCase{"recalled_preset_beyond_the_slots", kRecalled, 0, 50, -1}),
    [](const testing::TestParamInfo<WrongByteCase>& info) { return std::string(info.param.name); });

TEST(FixedRecords, EffectSelectionTakesTheWholeProgramRecordToo) {
    CQVDATA image;
    Bytes whole = Filled(64, 0x10);
    // Fed byte by byte, the recogniser passes the 48-byte length without completing and completes
    // at 64, moving to 147. Byte 0 goes to eff_type.
    FeedOutcome out = Feed(146, whole, 1, image);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.state, 147);
    EXPECT_EQ(image.eff_type, 0x10);
    // Neither 48 nor 64 bytes: refused once more bytes show it is neither.
    EXPECT_TRUE(Feed(146, Filled(65, 0x10), 65, image).rejected);
    // 50 bytes lie between the two lengths and could still become 64, so the reply only waits.
    EXPECT_FALSE(Feed(146, Filled(50, 0x10), 50, image).complete);
}

// The same image is used for all three records. Each check covers only the fields that its record
// fills.
TEST(FixedRecords, DecodeIntoTheImage) {
    CQVDATA image;
    Bytes ir = Filled(48, 0x40);
    ASSERT_TRUE(Feed(66, ir, ir.size(), image).complete);
    EXPECT_EQ(0, std::memcmp(image.ir_code, ir.data(), 48));

    Bytes crs = Filled(64, 0x80);
    ASSERT_TRUE(Feed(98, crs, crs.size(), image).complete);
    // The 64-byte record is split: bytes 0–15 go to crs_ext and bytes 16–63 go to crs_code.
    EXPECT_EQ(0, std::memcmp(image.crs_ext, crs.data(), 16));
    EXPECT_EQ(0, std::memcmp(image.crs_code, crs.data() + 16, 48));

    Bytes logo = Filled(40, 'A');
    ASSERT_TRUE(Feed(290, logo, logo.size(), image).complete);
    EXPECT_EQ(0, std::memcmp(image.txbuf, logo.data(), 40));
}

// The three-byte reply completes and moves from 50 to 51. Without its last byte it does not
// complete.
TEST(ProgramRecordRecogniser, EmptySlotGoesToBasePlusThree) {
    CQVDATA image;
    FeedOutcome out = Feed(50, {0xE0, 0x62, 0x00}, 3, image);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.state, 51);
    EXPECT_FALSE(Feed(50, {0xE0, 0x62}, 2, image).complete);
}

TEST(ProgramRecordRecogniser, RecordDecodesAndEndsInStateZero) {
    CQVDATA image;
    Bytes record(64, 0);
    record[0] = 0x46;  // echo kind 2 with reverb 6
    record[1] = 12;    // ratio
    FeedOutcome out = Feed(50, record, record.size(), image);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.state, 0);
    EXPECT_EQ(image.eff_type, 0x46);
    EXPECT_EQ(image.eff_ratio, 12);
    // One byte short of 64 does not complete.
    EXPECT_FALSE(Feed(50, Bytes(63, 0), 63, image).complete);
}

// The state is 514 plus the slot. Byte 0 is the slot, byte 1 is the used flag, and bytes 2–11 are
// a 10-character name.
TEST(ProgramNameRecogniser, StoresUsedFlagAndNameOfItsSlot) {
    CQVDATA image;
    Bytes used = {7, 1, 'B', 'a', 'l', 'l', 'a', 'd', ' ', ' ', ' ', ' '};
    FeedOutcome out = Feed(514 + 7, used, used.size(), image);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.state, 522);
    EXPECT_NE(image.prog_used[7], 0);
    EXPECT_EQ(0, std::memcmp(image.prog_name[7], "Ballad    ", 10));
    // Byte 16 of the name stays 0 after a 10-character name is stored.
    EXPECT_EQ(image.prog_name[7][16], 0);

    // With the used flag 0, the name bytes are ignored and the stored name is empty.
    Bytes empty = {8, 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    ASSERT_TRUE(Feed(514 + 8, empty, empty.size(), image).complete);
    EXPECT_EQ(image.prog_used[8], 0);
    EXPECT_STREQ(image.prog_name[8], "");
}

TEST(MemoryBlockRecogniser, EmptyBlockIsTwoBytesUsedBlockIsSeventySix) {
    CQVDATA image;
    // Slot 3 in state 773 (770 + 3) with used flag 0 is a whole 2-byte block. It goes to txbuf.
    EXPECT_TRUE(Feed(773, {3, 0}, 2, image).complete);
    EXPECT_EQ(image.txbuf[0], 3);

    Bytes used = Filled(76, 0x10);
    used[0] = 4;
    used[1] = 1;
    // Twenty bytes of a used block are not enough, even after the quiet call that Feed makes.
    Bytes head(used.begin(), used.begin() + 20);
    EXPECT_FALSE(Feed(774, head, head.size(), image).complete);
    FeedOutcome out = Feed(774, used, used.size(), image);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.state, 775);
    EXPECT_EQ(0, std::memcmp(image.txbuf, used.data(), 76));

    // A used flag of 2 does not complete in state 775.
    EXPECT_FALSE(Feed(775, {5, 2, 0, 0}, 4, image).complete);
}

// Both replies complete. Only byte 0 decides sysman_ok, and the second byte plays no part.
TEST(AdminReplyRecogniser, OnlyFirstByteW0x57Accepts) {
    CQVDATA image;
    ASSERT_TRUE(Feed(306, {0x57, 0x57}, 2, image).complete);
    EXPECT_EQ(image.sysman_ok, 1);
    // The image is reused, so the 0 here shows that a refusal clears a sysman_ok set earlier.
    ASSERT_TRUE(Feed(306, {0x4E, 0x57}, 2, image).complete);
    EXPECT_EQ(image.sysman_ok, 0);
}

// A reply gives the same result whether it comes at once, byte by byte or in
// odd chunks.
TEST(Recognisers, ChunkingDoesNotChangeTheOutcome) {
    Bytes current(150);
    // `i * 7 + 3`, cut to 8 bits, gives the 150-byte record varied values.
    for (size_t i = 0; i < current.size(); ++i) current[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Reply {
        int state;
        Bytes bytes;
    };
    std::vector<Reply> replies = {
        {1, {0x00, 0x33, 0x9E, 0x51}},
        {18, {0x00, 0x15, 9, 9, 9, 9, 9, 0x51}},
        {50, Concat({0x46, 12}, Bytes(62, 5))},
        {178, {0x55, 0xAA, 0x51}},
        {197, Concat({3}, Filled(80, 0x21))},
        {514, {0, 1, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}},
        {640 + 2, current},
        {306, {0x57, 0x00}},
    };
    // replies[4] is the preset for state 197. Byte 0 is its slot 3, and index 49 is where
    // GoodRecord puts the marker.
    replies[4].bytes[49] = 0xAA;  // the effect record's marker
    for (const Reply& reply : replies) {
        CQVDATA whole_image;
        FeedOutcome whole = Feed(reply.state, reply.bytes, reply.bytes.size(), whole_image);
        ASSERT_TRUE(whole.complete) << "state " << reply.state;
        // Chunk sizes 2, 3 and 7 split records at different points, such as inside a connect
        // status or across the preset's marker.
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
            CQVDATA image;
            FeedOutcome out = Feed(reply.state, reply.bytes, chunk, image);
            EXPECT_EQ(out.complete, whole.complete)
                << "state " << reply.state << " chunk " << chunk;
            EXPECT_EQ(out.state, whole.state) << "state " << reply.state << " chunk " << chunk;
            // Only these fields are compared, not the whole image.
            EXPECT_EQ(0, std::memcmp(&image.eff_type, &whole_image.eff_type, 1));
            EXPECT_EQ(
                0, std::memcmp(image.effsub_val, whole_image.effsub_val, sizeof image.effsub_val));
            EXPECT_EQ(0,
                      std::memcmp(image.prog_name, whole_image.prog_name, sizeof image.prog_name));
            EXPECT_EQ(
                0, std::memcmp(image.preset_val, whole_image.preset_val, sizeof image.preset_val));
            EXPECT_EQ(image.mic_vol, whole_image.mic_vol);
        }
    }
}

// The buffer takes bytes up to 200. Append returns how many it took.
TEST(RxBuffer, KeepsTheFirstTwoHundredBytesAndDropsTheRest) {
    // `after` follows `rx` in the struct, so a write past the buffer would change its 0xCC bytes.
    struct Guarded {
        RxBuffer rx;
        uint8_t after[16];
    } g;
    std::memset(g.after, 0xCC, sizeof g.after);
    Bytes noise(300, 0x42);
    EXPECT_EQ(g.rx.Append(noise.data(), 150), 150);
    // Only 200 − 150 = 50 of the second 150 bytes are taken.
    EXPECT_EQ(g.rx.Append(noise.data(), 150), 50);
    EXPECT_EQ(g.rx.count, 200);
    // A full buffer takes nothing.
    EXPECT_EQ(g.rx.Append(noise.data(), 10), 0);
    EXPECT_EQ(g.rx.data[200], 0);  // the spare byte stays clear
    for (uint8_t b : g.after) EXPECT_EQ(b, 0xCC);
}

// Listed states map to their recogniser kind. The states in the second loop, such as 4 after 3 and
// 801 after 800, have no entry. The scan cases show that Recognise treats such states as complete
// without moving.
TEST(RecogniserTable, EveryTransactionStateHasItsRecogniser) {
    struct Expect {
        int state;
        Recogniser kind;
    };
    const Expect expected[] = {
        {1, Recogniser::Ready},          {3, Recogniser::Acknowledge},
        {16, Recogniser::Ready},         {18, Recogniser::ConnectStatus},
        {34, Recogniser::Acknowledge},   {50, Recogniser::ProgramRecord},
        {66, Recogniser::FixedRecord},   {82, Recogniser::Acknowledge},
        {98, Recogniser::FixedRecord},   {114, Recogniser::UnlockAccepted},
        {130, Recogniser::Acknowledge},  {146, Recogniser::FixedRecord},
        {162, Recogniser::BlockReady},   {171, Recogniser::Acknowledge},
        {178, Recogniser::BlockReady},   {185, Recogniser::Acknowledge},
        {194, Recogniser::FixedRecord},  {200, Recogniser::FixedRecord},
        {201, Recogniser::Acknowledge},  {243, Recogniser::Acknowledge},
        {258, Recogniser::FixedRecord},  {274, Recogniser::FixedRecord},
        {290, Recogniser::FixedRecord},  {306, Recogniser::AdminReply},
        {320, Recogniser::CodeAccepted}, {514, Recogniser::ProgramName},
        {543, Recogniser::ProgramName},  {544, Recogniser::Acknowledge},
        {579, Recogniser::Acknowledge},  {642, Recogniser::FixedRecord},
        {706, Recogniser::BlockReady},   {736, Recogniser::Acknowledge},
        {770, Recogniser::MemoryBlock},  {799, Recogniser::MemoryBlock},
        {800, Recogniser::Acknowledge},
    };
    for (const Expect& e : expected) {
        const senlink::RecogniserEntry* entry = FindRecogniser(e.state);
        ASSERT_NE(entry, nullptr) << "state " << e.state;
        EXPECT_EQ(entry->kind, e.kind) << "state " << e.state;
    }
    // Each of these comes just after the last step of a transaction, except 0.
    for (int idle : {0, 4, 19, 35, 51, 67, 83, 172, 186, 202, 244, 321, 545, 580, 643, 737, 801}) {
        EXPECT_EQ(FindRecogniser(idle), nullptr) << "state " << idle;
    }
}

struct StateProgressCase {
    int state;
    bool running;
    int done;
    int total;
};

class TransferProgressByState : public testing::TestWithParam<StateProgressCase> {};

// TransferProgress reports whether a state belongs to a block transfer and, if it does, the blocks
// done and the total.
TEST_P(TransferProgressByState, CountsTheBlocksOfTheRunningTransfer) {
    const StateProgressCase& c = GetParam();
    // Set to -1 so that a value left unwritten would show. They are checked only when a transfer
    // is running.
    int done = -1, total = -1;
    EXPECT_EQ(senlink::TransferProgress(c.state, &done, &total), c.running);
    if (c.running) {
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(total, c.total);
    }
}

// done is the state minus the first state of its transfer. For example, names from 514 give 543 →
// 29 of 30, and presets read from 194 give 201 → 7 of 7. The state just before each first state is
// not running.
INSTANTIATE_TEST_SUITE_P(
    States, TransferProgressByState,
    testing::Values(StateProgressCase{0, false, 0, 0}, StateProgressCase{1, false, 0, 0},
                    StateProgressCase{642, false, 0, 0},
                    // program names
                    StateProgressCase{513, false, 0, 0}, StateProgressCase{514, true, 0, 30},
                    StateProgressCase{543, true, 29, 30}, StateProgressCase{544, true, 30, 30},
                    StateProgressCase{545, false, 0, 0},
                    // memory image, unit to PC and PC to unit
                    StateProgressCase{769, false, 0, 0}, StateProgressCase{770, true, 0, 30},
                    StateProgressCase{800, true, 30, 30}, StateProgressCase{706, false, 0, 0},
                    StateProgressCase{707, true, 0, 30}, StateProgressCase{737, true, 30, 30},
                    // effect presets both ways
                    StateProgressCase{194, true, 0, 7}, StateProgressCase{201, true, 7, 7},
                    StateProgressCase{178, false, 0, 0}, StateProgressCase{179, true, 0, 7},
                    StateProgressCase{186, true, 7, 7},
                    // the nine blocks of UpdatePreset
                    StateProgressCase{162, false, 0, 0}, StateProgressCase{163, true, 0, 9},
                    StateProgressCase{172, true, 9, 9}),
    [](const testing::TestParamInfo<StateProgressCase>& info) {
        // The states are distinct, so "state_N" names are unique.
        return "state_" + std::to_string(info.param.state);
    });

// Replies of steps given up on, found where they stand in what came later.
struct LateCase {
    // The byte shape awaited in `state` is used to measure a reply that arrives late.
    const char* name;
    int state;  // the state the reply was awaited in
    Bytes bytes;
    int length;  // LateReplyLength: 0 not there, -1 still coming
};

class LateReplies : public testing::TestWithParam<LateCase> {};

// The length counts from the start of the buffer to the end of the first whole reply of that
// shape, with any noise in front included.
TEST_P(LateReplies, AreMeasuredByTheShapeTheirStepAwaited) {
    const LateCase& c = GetParam();
    senlink::RxBuffer rx;
    rx.Append(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(senlink::LateReplyLength(c.state, rx), c.length);
}

// ready_after_noise counts its noise byte (3). ack_not_in_a_ready skips the 0x51 inside the ready
// and counts 3. A used memory block or a logo with too few bytes gives -1. An empty buffer gives
// 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LateReplies,
    testing::Values(LateCase{"ready", 1, {0x9E, 0x51, 0x9E, 0x51}, 2},
                    LateCase{"ready_after_noise", 1, {0x00, 0x9E, 0x51}, 3},
                    LateCase{"ack_not_in_a_ready", 2, {0x9E, 0x51, 0x51}, 3},
                    LateCase{"ack_missing", 2, {0x9E, 0x51}, 0},
                    LateCase{"connect_status_coming", 18, {0x15, 1, 2}, -1},
                    LateCase{"connect_status", 18, {0x15, 1, 2, 3, 4, 5, 0x51, 0x9E}, 7},
                    LateCase{"logo_coming", 290, Bytes(39, 'a'), -1},
                    LateCase{"logo_then_ready", 290, Bytes(42, 'a'), 40},
                    LateCase{"empty_memory_block", 775, {5, 0, 0x9E, 0x51}, 2},
                    LateCase{"used_memory_block_coming", 775, {5, 1, 0x9E, 0x51}, -1},
                    LateCase{"empty_program", 50, {0xE0, 0x62, 0x00, 0x9E}, 3},
                    LateCase{"any_byte_after_a_table", 83, {0x33}, 1},
                    LateCase{"nothing_yet", 306, {}, 0}),
    [](const testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });
