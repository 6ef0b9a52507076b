// What a key says about itself when it is connected: the device-information
// record and the fingerprint list it carries. Both are plain records of a
// fixed layout, owned and zeroed by the caller.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t FP_LIST_MAX = 30;
constexpr uint32_t FP_NAME_MAX = 32;
// The longest fingerprint name a key keeps, in UTF-8 bytes: the maker's
// fingerprint commands carry a 16-byte field, CTAP 2.1 bio enrolment names
// fill the list's whole field.
constexpr uint32_t FP_VENDOR_NAME_MAX = 16;
constexpr uint32_t FpKeyNameMax(bool ctap21) {
    return ctap21 ? FP_NAME_MAX : FP_VENDOR_NAME_MAX;
}

struct FpEntry {
    uint8_t templateId;
    char name[FP_NAME_MAX + 1];  // UTF-8, NUL-terminated
};

struct FpList {
    uint8_t count;  // valid entries, at most FP_LIST_MAX
    FpEntry entries[FP_LIST_MAX];
};

static_assert(sizeof(FpEntry) == 34, "FpEntry layout");
static_assert(sizeof(FpList) == 1021, "FpList layout");

constexpr uint32_t DEV_INFO_PATH_CAPACITY = 262;
constexpr uint32_t DEV_INFO_SN_CAPACITY = 32;

// Bits of m_u1EnabledIf.
constexpr uint8_t DEV_IF_FIDO = 0x01;
constexpr uint8_t DEV_IF_OTP = 0x02;
constexpr uint8_t DEV_IF_CCID = 0x04;

struct DevInfoBlock {
    uint8_t m_u1ConnType;   // 1 HID feature reports, 2 CTAPHID, 3 PC/SC
    uint8_t m_u1EnabledIf;  // DEV_IF_* bits of the interfaces switched on
    uint16_t m_u2Vid;
    uint16_t m_u2Pid;
    char m_szDevPath[DEV_INFO_PATH_CAPACITY];  // not NUL-terminated: see the length
    uint32_t m_u4DevPathLen;                   // 0: no device
    char m_szDevSn[DEV_INFO_SN_CAPACITY];
    uint32_t m_u4DevSnLen;
    uint32_t m_u4FwVersion;  // major << 16 | minor << 8 | patch
    uint32_t m_u4Appearance;
    uint8_t m_u1FidoEnabled;
    uint8_t m_u1OtpEnabled;
    uint8_t m_u1CcidEnabled;  // low bits: on; 0x80: the key offers the switch
    uint8_t m_u1FpSensor;
    uint8_t m_u1Ctap21Bio;
    uint8_t m_u1FpEnrolled;
    uint8_t m_u1NumericKeypad;
    uint8_t m_u1ProVariant;
    uint8_t m_u1VendorFlagA;
    uint8_t m_u1VendorFlagB;
    uint8_t m_u1HotpConfigured;
    uint8_t m_u1VendorFlagC;
    uint8_t m_u1VendorOptionD;
    uint8_t m_u1PinSet;
    uint8_t m_u1PinBlocked;
    uint8_t m_u1AlwaysUv;  // 0x80: alwaysUv listed; 0x01 added when true
    uint32_t m_u4Fido21;   // 1 FIDO_2_1 listed, 2 not listed, 0 not probed
    ::FpList FpList;
    // The record is 1376 bytes on the wire to the pages; the tail is unused.
    uint8_t m_u1Reserved[19];
};

static_assert(offsetof(DevInfoBlock, m_u2Vid) == 2, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u2Pid) == 4, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_szDevPath) == 6, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u4DevPathLen) == 268, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_szDevSn) == 272, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u4DevSnLen) == 304, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u4FwVersion) == 308, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u4Appearance) == 312, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u1FidoEnabled) == 316, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u1AlwaysUv) == 331, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, m_u4Fido21) == 332, "DevInfoBlock layout");
static_assert(offsetof(DevInfoBlock, FpList) == 336, "DevInfoBlock layout");
static_assert(sizeof(DevInfoBlock) == 1376, "DevInfoBlock size");
