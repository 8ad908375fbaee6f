// Senlink: serial link, command protocol and device-state record of the
// karaoke processor. This header is the library's whole exported interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(SENLINK_BUILD)
#define SENLINK_API __declspec(dllexport)
#else
#define SENLINK_API __declspec(dllimport)
#endif
#else
#define SENLINK_API __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------
// Port record and link functions

struct tagTTYINFO {
    intptr_t port_handle;        // open port, or -1
    uint8_t port_number;         // COM number, copied from rs232_port at open
    std::atomic<int> connected;  // 1 while open; the receive thread runs while it is 1
    uint8_t byte_size;
    uint8_t flow_control;  // bit 0 DTR/DSR, bit 1 RTS/CTS, bit 2 XON/XOFF
    uint8_t parity;
    uint8_t stop_bits;
    uint32_t baud_rate;
    void* thread_handle;              // the receive thread while it runs
    std::atomic<uint32_t> thread_id;  // non-zero while the receive thread runs
    // Not part of the Win32 record: why the last open failed and whether the
    // device went away while open, so callers can say what went wrong.
    int open_error;  // OS error number of the last failed open, 0 otherwise
    std::atomic<int> port_lost;
    void* backend;  // platform-private state
    // OS error number with which the open port went away (port_lost 1); 0 for
    // a plain hang-up or end of file.
    std::atomic<int> lost_error;
};

typedef enum { APPLANG_CHINESE = 0, APPLANG_ENGLISH = 1 } APPLANG;

extern "C" {

SENLINK_API extern int rs232_port;
SENLINK_API extern int rs232_rate;
SENLINK_API extern int rs232_revstatus;
SENLINK_API extern tagTTYINFO* npTTYInfo;
SENLINK_API extern APPLANG ver_lang;
SENLINK_API extern int ver_midi;
SENLINK_API extern int bisrevlevel;
SENLINK_API extern short chanlevel;
SENLINK_API extern int eqvol[16];

// Returns 1, or -1 when the record cannot be created.
SENLINK_API int CreateTTYInfo(void);
// Opens the port numbered rs232_port; nonzero on success.
SENLINK_API int OpenConnection(void);
SENLINK_API int SetupConnection(void);
// Stops the receive thread and closes the port; always 1.
SENLINK_API int CloseConnection(void);

// Nonzero when the open port went away (cable pulled, adapter unplugged,
// device gone); *os_error (if not null) gets the OS error number, 0 for a
// plain hang-up or end of file. From then on every operation fails at once
// with its no-reply status until the port is opened again.
SENLINK_API int GetPortLost(int* os_error);

// Device path used for COM `number` (1-based). Without a call, COM n is
// "/dev/ttyS" followed by n-1 (on Windows "\\.\COMn"). A null or empty
// path restores that default.
SENLINK_API void SetPortDevice(int number, const char* path);
// The device path that OpenConnection would use for COM `number`.
SENLINK_API const char* GetPortDevice(int number);

// Called on the waiting thread about every 20 ms while an operation waits
// for the unit. Pass a null hook to remove it.
SENLINK_API void SetWaitHook(void (*hook)(void*), void* context);

// While a multi-block transfer runs (program names and the memory image: 30
// blocks; effect presets either way: 7; UpdatePreset: 9): returns 1 and sets
// *done to the blocks done so far and *total to the transfer's block count.
// Otherwise returns 0 with both 0. Either pointer may be null. Safe from any
// thread, for example from the wait hook.
SENLINK_API int GetTransferProgress(int* done, int* total);

// Ends the running operation early, as if the unit had stopped answering:
// with `on` nonzero the reply wait in progress ends with its failure, and
// every later one fails at once, until AbortWaits(0). The operation sends the
// cancel byte where a missed reply calls for one and returns its failure
// value. Meant for the wait hook, after which the wait ends at once; from
// another thread the wait ends when it next looks (the next hook call, a
// reply or its deadline). Not from a signal handler.
SENLINK_API void AbortWaits(int on);

// After a multi-block transfer has ended, successfully or not, and until the
// next operation begins: returns 1 and sets *done to the blocks the unit
// acknowledged (or sent) and *total to the transfer's block count. Returns 0
// with both 0 when the last operation was no such transfer or ended before
// its blocks began. Either pointer may be null.
SENLINK_API int GetLastTransferProgress(int* done, int* total);

// Traffic trace, for a traffic log: every byte written to the port (TX, just
// before the write) and every byte received (RX, as it is handed to the reply
// recognisers), from whichever thread, with a steady-clock time and the
// transaction state at that moment. Off by default; while off it costs one
// flag test per block of bytes. Events wait in a queue of 2048; when it is
// full, new bytes are dropped and counted, so a slow reader never holds up
// the link.
// RX bytes that are no reply to the running transaction come as their own
// kinds: DROPPED arrived while nothing was awaited (before a transaction's
// attention, or after its end) and were thrown away; LATE were recognised as
// the late reply to a step given up earlier (their state is that step's).
enum {
    SENLINK_TRACE_TX = 0,
    SENLINK_TRACE_RX = 1,
    SENLINK_TRACE_DROPPED = 2,
    SENLINK_TRACE_LATE = 3
};
struct SenlinkTraceEvent {
    uint64_t time_ns;  // std::chrono::steady_clock, nanoseconds
    int direction;     // SENLINK_TRACE_TX, _RX, _DROPPED or _LATE
    int state;         // sendstat at that moment (SenlinkExpectedReply names it)
    int length;        // bytes used in `bytes`, 1-64; longer blocks take several events
    uint8_t bytes[64];
};
// Turning the trace on empties the queue; turning it off keeps what is queued
// for reading.
SENLINK_API void SenlinkTraceEnable(int on);
// Moves up to `max` queued events, oldest first, into `out` and returns how
// many. *dropped_bytes (if not null) gets the number of bytes lost just before
// the first event returned, or, when none is returned, since the last one read:
// print "... N bytes not shown" before the events. Any thread.
SENLINK_API int SenlinkTraceRead(SenlinkTraceEvent* out, int max, uint64_t* dropped_bytes);
// How the last transaction of the calling thread's link ended, so that a
// message can say what the unit did, and where that cannot be known, say so.
enum SenlinkEnd {
    SENLINK_END_DONE = 0,         // every reply it needed came
    SENLINK_END_NO_READY = 1,     // the attention went unanswered: the unit was told nothing
    SENLINK_END_NOT_TAKEN = 2,    // the frame was not acknowledged: nothing was carried out
    SENLINK_END_UNCONFIRMED = 3,  // a reply after the execute byte (or to a block) did not
                                  // come: the unit may or may not have acted
};
struct SenlinkOutcome {
    int end;                 // SenlinkEnd
    int executed;            // the execute byte went out
    int heard;               // for a missed reply: bytes came, but no such reply (noise, a record
                             // of the wrong length); 0 when nothing came at all
    int block;               // a transfer's block or record that went missing (0-based), else -1
    int confirmed;           // every reply awaited came, including those whose absence changes
                             // nothing (the last acknowledge of SendData, the connect status)
    uint32_t dropped_bytes;  // thrown away: they came while nothing was awaited
    uint32_t late_bytes;     // late replies to steps given up before
};
// Returns 1 and fills *outcome once the link has run a transaction, else 0.
SENLINK_API int SenlinkLastOutcome(SenlinkOutcome* outcome);

// What the recogniser of transaction state `state` waits for: "ready",
// "acknowledge", "current-state record", "program name", "memory block",
// "idle" and so on. A static text.
SENLINK_API const char* SenlinkExpectedReply(int state);

// ---------------------------------------------------------------------------
// Links: several units at once
//
// A link is everything one unit needs: its port and receive thread, the
// transaction state, the receive image, the wait hook, the progress of a
// transfer, the trace and the report of a lost port. The CQVDATA device
// operations and the calls above that take no link (SetWaitHook, AbortWaits,
// GetPortLost, the progress and trace calls) work on the calling thread's
// link: the default link, unless SenlinkUseLink chose another for that
// thread. The port calls (CreateTTYInfo, OpenConnection, SetupConnection,
// CloseConnection, SetPortDevice) and the globals rs232_port, npTTYInfo,
// sendstat and bwait always belong to the default link. One thread at a time
// runs operations on a link; several links run side by side, each on its
// own thread.
typedef struct SenlinkLink SenlinkLink;

SENLINK_API SenlinkLink* SenlinkDefaultLink(void);
// A new link with no port open; null when out of memory.
SENLINK_API SenlinkLink* SenlinkLinkCreate(void);
// Closes the link's port and frees the link, which no thread may still use.
// The default link is only closed.
SENLINK_API void SenlinkLinkDestroy(SenlinkLink* link);
// Makes `link` the calling thread's link (null: the default link) and
// returns the one before, for putting back.
SENLINK_API SenlinkLink* SenlinkUseLink(SenlinkLink* link);
SENLINK_API SenlinkLink* SenlinkCurrentLink(void);

// Opens the port `name` on the link (closing what it had open) at 38400 8N1
// and starts its receive thread: a device path, as SetPortDevice maps COM
// numbers to. Nonzero on success.
SENLINK_API int SenlinkLinkOpen(SenlinkLink* link, const char* name);
// Stops the receive thread and closes the port; always 1.
SENLINK_API int SenlinkLinkClose(SenlinkLink* link);
SENLINK_API int SenlinkLinkIsOpen(SenlinkLink* link);
// The OS error number of the link's last failed open (0 after a successful
// one). With `detail` and `size`, also a text for the user that says more
// where the error number alone does not (empty otherwise), cut to size - 1
// bytes.
SENLINK_API int SenlinkLinkOpenError(SenlinkLink* link, char* detail, int size);
// The link's port record (npTTYInfo for the default link).
SENLINK_API tagTTYINFO* SenlinkLinkInfo(SenlinkLink* link);

// As GetPortLost, SetWaitHook, AbortWaits, GetTransferProgress,
// GetLastTransferProgress, SenlinkTraceEnable and SenlinkTraceRead, for the
// given link from any thread.
SENLINK_API int SenlinkLinkGetPortLost(SenlinkLink* link, int* os_error);
SENLINK_API void SenlinkLinkSetWaitHook(SenlinkLink* link, void (*hook)(void*), void* context);
SENLINK_API void SenlinkLinkAbortWaits(SenlinkLink* link, int on);
SENLINK_API int SenlinkLinkGetTransferProgress(SenlinkLink* link, int* done, int* total);
SENLINK_API int SenlinkLinkGetLastTransferProgress(SenlinkLink* link, int* done, int* total);
SENLINK_API void SenlinkLinkTraceEnable(SenlinkLink* link, int on);
SENLINK_API int SenlinkLinkTraceRead(SenlinkLink* link, SenlinkTraceEvent* out, int max,
                                     uint64_t* dropped_bytes);
SENLINK_API int SenlinkLinkLastOutcome(SenlinkLink* link, SenlinkOutcome* outcome);

// Localised texts. The program registers its table once; ids not in it load
// as an empty text. The result is one shared 512-byte buffer.
struct OrvelString {
    int id;
    const char* text;  // GBK bytes
};
SENLINK_API void OrvelSetStringTable(const OrvelString* table, int count);
SENLINK_API char* OrvelLoadRCStr(int id);

}  // extern "C"

// Transaction state and wait flag of the default link, shared with its
// receive thread.
SENLINK_API extern std::atomic<int> sendstat;
SENLINK_API extern std::atomic<int> bwait;

// Runs the device operations of the thread that made it on `link` until it
// goes out of scope.
class SenlinkLinkScope {
public:
    explicit SenlinkLinkScope(SenlinkLink* link) : previous_(SenlinkUseLink(link)) {}
    ~SenlinkLinkScope() { SenlinkUseLink(previous_); }
    SenlinkLinkScope(const SenlinkLinkScope&) = delete;
    SenlinkLinkScope& operator=(const SenlinkLinkScope&) = delete;

private:
    SenlinkLink* previous_;
};

// ---------------------------------------------------------------------------
// Status values of the device operations

enum LinkStatus {
    LINK_OK = 0,
    LINK_NOT_CONNECTED = 1,
    LINK_NO_READY = 2,
    LINK_NO_ACK = 3,
    LINK_BLOCK_MISSING = 4,
    LINK_UNLOCK_NOT_CONFIRMED = 10,
    LINK_PROGRAM_EMPTY = 11,
    LINK_PRESETS_NOT_STORED = 12,
    // SendParam: a code the unit does not know, a microphone EQ band above 4
    // or an effect sub-parameter outside 0-50. Nothing was sent.
    LINK_UNKNOWN_PARAMETER = 13,
};

// Control bytes written outside frames.
enum : uint8_t {
    LINK_ATTENTION = 0x3F,
    LINK_CONNECT_ATTENTION = 0xF3,
    LINK_EXECUTE = 0x86,
    LINK_CANCEL = 0xF9,
};

constexpr int kProgramSlots = 30;
constexpr int kPresetSlots = 50;
constexpr int kEffSubCount = 51;
constexpr int kProgramRecordSize = 64;
constexpr int kEffectRecordSize = 80;
constexpr int kCurrentStateSize = 150;
constexpr int kMemoryBlockSize = 128;
constexpr int kMemoryImageSize = kProgramSlots * kMemoryBlockSize;  // 3840

// ---------------------------------------------------------------------------
// The device-state record. Members are public and in the unit's order; the
// whole record is copied as one block.

class SENLINK_API CQVDATA {
public:
    CQVDATA();
    ~CQVDATA() = default;
    CQVDATA(const CQVDATA&) = default;
    CQVDATA& operator=(const CQVDATA& other);

    void InitData();

    // Effect catalogue and display
    void InitEff();
    void InitEffBase(int unused);
    void AddEffSub(int index, const char* name, const char* name_cn, uint16_t code, int min,
                   int max, int value);
    void InitEffData(int unused);
    void InitEffectType(uint8_t type, int* pos);
    void mic_SetSubValShow(int unused, int index, char* text, int from_preset);
    int mic_GetSubFix(uint8_t unused, int row);
    int mic_GetPresetSubFix(uint8_t unused, int row);

    // Record codecs
    void PresetDataToBuf(uint8_t* buf, int slot);
    // name_len: how many name bytes follow at offset 64 (16 on the wire, 22 in
    // the presets file, 0 when the record carries no name).
    void BufToPresetData(int slot, const uint8_t* buf, int name_len = 16);
    void SEND_TO_MCU_Effect(uint8_t* buf);
    void EncodeProgramRecord(uint8_t* out) const;
    void DecodeProgramRecord(const uint8_t* in, int len);
    void DecodeCurrentState(const uint8_t* in);
    void ApplyProgramRecord(const CQVDATA& image);

    // Frames
    int SendToMCU(uint8_t* payload, uint8_t n);
    int SendData(uint8_t* payload, int n);

    // Connection and live parameters
    int ConnectDevice();
    int DisConnectDevice();
    int SendParam(int code, uint8_t index);
    int SendMICEffsel();
    int SendCurrentFromMCU();
    int SendApply(uint8_t n);

    // Program memory
    int SendMemoryRefresh();
    int MCUSendToPC();
    int MCUReadFromPC();
    int SendMemoryErase(int which);
    int IsSaveNineProg();
    int RecallPreset();
    int Preset_MCU_TO_PC_EFFECT();
    int START_SAVE();
    int START_LOAD();
    int UpdatePreset(uint8_t* src);
    int MEM_LOAD_FILE_PC_TO_MCU(uint8_t* src);
    int MEM_SAVE_FILE_MCU_TO_PC(uint8_t* dst);

    // Effect presets
    int UpdateDefaultEffectPreset();
    int MCUToPCSaveEffectPreset();
    int PRESET_PC_TO_MCU_EFFECT();

    // Code tables, logo, passwords, panel lock
    int ReceiveIRDA();
    int SendIRDA(uint8_t* table48);
    int ReceiveCRS();
    int SendCRS(uint8_t* table64);
    int ReadLogo(uint8_t* buf40);
    int SysManLock();
    int SendSysManModify(uint8_t* payload, int n);
    int LockUnit();
    int UNLockUnit();

    // Link and connection
    uint8_t model;
    uint8_t unit_addr;
    int32_t reserved_b;
    int32_t connected;
    uint8_t txbuf[200];
    char lock_pwd[5];
    char unlock_pwd[5];
    char sysman_pwd[6];
    int32_t panel_unlocked;
    int32_t sysman_ok;
    uint8_t spare[12];

    // Program memory
    int32_t prog_used[kProgramSlots];
    uint8_t prog_spare;
    char prog_name[kProgramSlots][17];
    char prog_new_name[17];
    int32_t cur_prog;

    // Microphone and effect live values
    int32_t mic_vol;
    int32_t mic_init_vol;
    int32_t mic_max_vol;
    int32_t mic_gate;
    int32_t eff_vol;
    int32_t eff_init_vol;
    int32_t eff_max_vol;
    int32_t center_vol;
    uint8_t eff_type;
    uint8_t eff_prev_type;
    uint8_t lock_mask[2];
    uint8_t lock_mask_unit[2];
    int32_t effsub_sel;
    int32_t eff_ratio;
    int32_t cur_preset;

    // Effect catalogue
    char echo_name[50][30];
    char rev_name[50][30];
    char echo_name_cn[50][30];
    char rev_name_cn[50][30];
    int32_t echo_count;
    int32_t rev_count;
    char effsub_name[kEffSubCount][80];
    char effsub_name_cn[kEffSubCount][80];
    int32_t effsub_val[kEffSubCount];
    char eff_list_cn[50][30];
    char eff_list[50][30];

    // Effect preset slots
    int32_t preset_val[kPresetSlots][kEffSubCount];
    uint8_t preset_type[kPresetSlots];
    uint8_t preset_ratio[kPresetSlots];
    uint8_t preset_eq_freq[kPresetSlots][4];
    uint8_t preset_eq_gain[kPresetSlots][4];
    uint8_t preset_ext[kPresetSlots][16];
    int32_t preset_effsub_pos[kEffSubCount];
    int32_t effsub_max[kEffSubCount];
    int32_t effsub_min[kEffSubCount];
    uint16_t effsub_cmd[kEffSubCount];
    int32_t effsub_pos[kEffSubCount];

    // Equaliser, enhancer, music, subwoofer and centre
    int32_t mic_eq_gain[5];
    int32_t mic_eq_freq[5];
    int32_t mic_switch;
    int32_t exc_sens;
    int32_t exc_level;
    int32_t exc_gain;
    int32_t exc_attack;
    int32_t exc_release;
    int32_t exc_on;
    int32_t music_vol;
    int32_t music_init_vol;
    int32_t music_max_vol;
    int32_t subw_vol;
    int32_t subw_init_vol;
    int32_t subw_max_vol;
    int32_t music_balance;
    int32_t music_eq_gain1;
    int32_t music_eq_gain2;
    int32_t music_gate;
    int32_t pitch;
    int32_t music_eq_gain3;
    int32_t music_eq_freq3;
    int32_t music_eq_gain3_copy;
    int32_t music_eq_freq1;
    int32_t music_eq_freq2;
    int32_t subw_freq;
    int32_t line_input;
    int32_t center_delay;
    int32_t sing_subw_vol;
    int32_t disc_subw_vol;
    int32_t oper_mode;

    // Display, options and code tables
    char logo_line1[21];
    char logo_line2[21];
    uint8_t sys_flags0;
    uint8_t sys_flags1;
    int32_t center_trim_b;
    int32_t center_trim_a;
    uint8_t ir_code[49];
    char key_name[48][30];
    int32_t crs_mode;
    uint8_t crs_code[49];
    uint8_t crs_ext[16];
    int32_t mic_hpf;
    int32_t music_hpf;
    int32_t center_eff_vol;
};
