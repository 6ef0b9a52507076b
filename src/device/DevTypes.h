// Types and result codes shared by the whole device layer.
#pragma once
#include <cstdint>

// Result codes of the device layer. Win32 and PC/SC codes pass through
// unchanged beside these.
constexpr uint32_t DEV_OK = 0;
// Result 1 has three meanings, each with its name; the value is the same,
// because callers, and the texts shown for results, go by the value.
// The device API: the handle is not open (not in the handle map).
constexpr uint32_t DEV_ERR_UNKNOWN_HANDLE = 1;
// The key's reply cannot be read: too short, wrong shape, or no INIT echo.
constexpr uint32_t DEV_ERR_BAD_REPLY = 1;
// The key refused (a status other than 0) where any refusal gives one result.
constexpr uint32_t DEV_ERR_KEY_REFUSED = 1;
constexpr uint32_t DEV_ERR_NOT_SUPPORTED = 2;
constexpr uint32_t DEV_ERR_BUFFER_TOO_SMALL = 0x1000;
constexpr uint32_t DEV_ERR_BAD_PARAM = 0x1001;
constexpr uint32_t DEV_ERR_RESET_TIMEOUT = 0x1010;
constexpr uint32_t DEV_ERR_RESET_NOT_ALLOWED = 0x1011;
// The key's lock (the per-device lock around every exchange) stayed held by
// another process, or another thread, past the calling thread's bound
// (device/KeyLockWait.h): the call stopped at the exchange it could not
// make. Only a thread that bounds its waits meets it; the same call works
// once the key is free. (Not the shared objects lock held too long, which
// an open answers with 0xE060000B.)
constexpr uint32_t DEV_ERR_KEY_LOCK_HELD = 0x1020;
// The caller asked the call to stop: a long read (the passkey list, between
// its steps), whose output holds what was read before it stopped, or a wait
// for the key's lock (device/KeyLockWait.h), which sent nothing to the key.
constexpr uint32_t DEV_ERR_STOPPED = 0x1021;
constexpr uint32_t DEV_ERR_FP_BAD_INDEX = 0x2001;
constexpr uint32_t DEV_ERR_FP_MISMATCH = 0x2002;
constexpr uint32_t DEV_ERR_CONFIG_REFUSED = 0x3001;
constexpr uint32_t DEV_ERR_COMPLEX_PIN_REFUSED = 0x3002;
constexpr uint32_t DEV_ERR_PIN_INVALID = 0x3003;
constexpr uint32_t DEV_ERR_PIN_BLOCKED = 0x3004;
// setPIN refused because the key has a PIN already.
constexpr uint32_t DEV_ERR_PIN_ALREADY_SET = 0x3005;
constexpr uint32_t SW_USER_TIMEOUT = 0x6FF9;
constexpr uint32_t DEV_ERR_BAD_TOKEN = 0x8001;
constexpr uint32_t DEV_ERR_FRAME = 0x80619FFB;
constexpr uint32_t DEV_ERR_CARD_SW = 0xE0610000;
constexpr uint32_t DEV_ERR_REPLY_MISMATCH = 0xFFFFFFFF;

// Transport kind of a device, decided from its path or by the PC/SC connect.
enum DevKind : uint32_t {
    DEV_KIND_HID_FEATURE = 0x101,
    DEV_KIND_CTAPHID = 0x102,
    DEV_KIND_CCID = 0x200,
    DEV_KIND_CCID_READER = 0x204,
};
constexpr uint32_t DEV_KIND_BIT_HID = 0x100;
constexpr uint32_t DEV_KIND_BIT_PCSC = 0x200;
constexpr uint32_t DEV_KIND_BIT_FEATURE = 0x001;
constexpr uint32_t DEV_KIND_BIT_CTAPHID = 0x002;
constexpr uint32_t DEV_KIND_BIT_READER = 0x004;

// Manager types; also the type argument of a connect.
enum DevManagerType : uint32_t {
    DEV_TYPE_GM_HID = 1,
    DEV_TYPE_FIDO = 2,
    DEV_TYPE_GM_CCID = 3,
    DEV_TYPE_READER = 4,
};

// The maker's USB vendor id (also the high half of the ids read from the
// maker's reader names).
constexpr uint16_t DEV_MAKER_VID = 0x3A5B;

// 32 pairs {value, mask}; an id (VID << 16 | PID) passes when id & mask ==
// value for some pair before the first pair whose value is 0.
struct DevFilterPair {
    uint32_t value;
    uint32_t mask;
};
struct DevFilterTable {
    DevFilterPair pairs[32];
};
static_assert(sizeof(DevFilterTable) == 256, "filter table size");

// Enumeration flag word: every PC/SC reader is listed without the filter.
constexpr uint32_t ENUM_ALL_READERS = 0x80010001;

// Largest path or reader name a device record holds, NUL included.
constexpr uint32_t DEV_PATH_CAPACITY = 260;
