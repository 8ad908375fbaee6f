// Senlink's table of the wire: the frame headers of the unit models, every
// command the PC frames, and for every live-parameter code the record member
// it carries, how its value byte is made and its index byte. SendParam builds
// its payloads from this table; programs that name, decode or log what goes
// on the line read it instead of keeping copies of their own.
#pragma once

#include <cstdint>

#include "senlink/senlink.h"

extern "C" {

constexpr int kSenlinkModels = 7;

// The three header bytes (repeated as the trailer) of frames to unit model
// `model`; null for a model outside 0-6.
SENLINK_API const uint8_t* SenlinkFrameHeader(int model);

// What a command's arguments are, after its two code bytes.
enum SenlinkCommandArgs {
    SENLINK_ARGS_NONE = 0,
    SENLINK_ARGS_SLOT = 1,      // one byte: the program slot
    SENLINK_ARGS_PRESET = 2,    // the preset number and one more byte
    SENLINK_ARGS_PASSWORD = 3,  // 00 00, then the password bytes
    SENLINK_ARGS_MASKS = 4,     // the two lock mask bytes, then the password bytes
};

struct SenlinkCommand {
    uint8_t code0;
    uint8_t code1;
    int length;        // payload bytes, the code included
    const char* name;  // the operation that sends it
    int args;          // SenlinkCommandArgs
    int base_state;    // the transaction state the operation starts in
};

// The unit's commands besides the live parameters (and the lone 58 of
// UpdatePreset, which has no second code byte: code1 0, length 1).
SENLINK_API const SenlinkCommand* SenlinkCommands(int* count);
// The command with these code bytes; null when none (a live parameter).
SENLINK_API const SenlinkCommand* SenlinkFindCommand(uint8_t code0, uint8_t code1);

// How SendParam lays out the payload of a live-parameter code.
enum SenlinkParamForm {
    SENLINK_FORM_VALUE = 0,       // code, value                           (3 bytes)
    SENLINK_FORM_INDEXED = 1,     // code, index, value                    (4 bytes)
    SENLINK_FORM_TWO_VALUES = 2,  // code, value, the next member's value  (4 bytes)
    SENLINK_FORM_EFFECT = 3,      // 57, eff_type, second code byte, value (4 bytes)
    SENLINK_FORM_EFFECT_SUB = 4,  // the effect sub-parameter effsub_sel (SenlinkEffectSubPair)
    SENLINK_FORM_TEXT = 5,        // code, 40 bytes of the member and the one after it
};

// How the value byte comes from the member.
enum SenlinkValueRule {
    SENLINK_VALUE_PLAIN = 0,         // the low 8 bits
    SENLINK_VALUE_PLUS_30 = 1,       // the member + 30
    SENLINK_VALUE_FF_WHEN_ZERO = 2,  // 0xFF when the member is 0, else 0x00
    SENLINK_VALUE_FF_WHEN_BIT = 3,   // 0xFF when the member's bit `bit` is set, else 0x00
};

struct SenlinkParamCode {
    uint16_t code;       // as SendParam takes it: 0x57FF for the effect sub-parameters
    uint8_t index;       // SENLINK_FORM_INDEXED: the index byte this entry is for
    uint8_t any_index;   // SENLINK_FORM_INDEXED: the entry for every index no other names
    uint8_t form;        // SenlinkParamForm
    uint8_t rule;        // SenlinkValueRule
    uint8_t bit;         // SENLINK_VALUE_FF_WHEN_BIT: the member's bit
    uint8_t size;        // bytes of the member: 4 (int32_t) or 1; for a text, its length
    uint16_t offset;     // of the member in CQVDATA; an array's first element for 0x57FF
    const char* member;  // "mic_vol", "mic_eq_gain[2]", "sys_flags1", "effsub_val"
    // SENLINK_FORM_TWO_VALUES and SENLINK_FORM_TEXT: the member of the rest.
    uint16_t offset2;
    const char* member2;
};

// Every live-parameter code SendParam sends, in code order.
SENLINK_API const SenlinkParamCode* SenlinkParamCodes(int* count);
// The entry SendParam uses for `code` and `index` (the index matters only
// for indexed codes); null for a code it does not send.
SENLINK_API const SenlinkParamCode* SenlinkFindParamCode(int code, int index);

// Effect sub-parameter `sub` (0-50) and the one whose value travels in the
// same byte: a tap or output volume in bits 0-6 with its phase in bit 7.
// Returns the partner, or -1 when `sub` travels alone (or is out of range).
// *phase (if not null): 1 when `sub` is the phase. *output: 1 when the
// command goes out in the 0x53 group instead of under the effect type.
SENLINK_API int SenlinkEffectSubPair(int sub, int* phase, int* output);

}  // extern "C"
