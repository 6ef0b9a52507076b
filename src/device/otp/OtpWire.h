// The wire format of the key's OTP accounts: the entry as the key lists it
// and as the host writes it inside an encrypted payload, the bounded
// gathering of a listing that arrives in parts, the argument rules of an
// account and the APDUs that carry them. No I/O here.
#pragma once
#include <cstdint>
#include <vector>

#include "device/OtpAccount.h"

constexpr uint8_t OTP_KIND_TOTP = 1;
constexpr uint8_t OTP_WIRE_SHA1 = 0xC1;
constexpr uint8_t OTP_WIRE_SHA256 = 0xC2;
// Bit 7 of the first byte of a list part: another part follows.
constexpr uint8_t OTP_MORE_DATA = 0x80;
// Fixed bytes, issuer, name and the longest secret, each with its length.
constexpr uint32_t OTP_ENTRY_MAX = 6 + 1 + OTP_TEXT_MAX + 1 + OTP_TEXT_MAX + 1 + OTP_SECRET_MAX;

// One entry at data. The list form carries a code only for a time-based
// account that needs no press; the refresh form always carries the code
// field. Texts longer than their field are cut to it on a character
// boundary. Returns 0 with *consumed, or DEV_ERR_BAD_REPLY when the
// entry runs past len (a truncated reply).
uint32_t OTPParseAccount(const uint8_t* data, uint32_t len, OtpAccountRecord* rec,
                         uint32_t* consumed);
uint32_t OTPParseAccountToken(const uint8_t* data, uint32_t len, OtpAccountRecord* rec,
                              uint32_t* consumed);
// Copies the five numbers and three texts of rec into the table's slot.
void OTPCopyAccount(OtpAccountTable* table, uint32_t index, const OtpAccountRecord& rec);

// A listing gathered across its parts, bounded: large enough for 100
// entries of the longest name, issuer and code, an error beyond that,
// never a silent cut. The codes in it are live: wiped on Clear and at the
// end of its life.
class OtpListAccumulator {
  public:
    static constexpr uint32_t kCapacity = 16384;
    static constexpr uint32_t kMaxParts = 256;

    OtpListAccumulator() = default;
    ~OtpListAccumulator();
    OtpListAccumulator(const OtpListAccumulator&) = delete;
    OtpListAccumulator& operator=(const OtpListAccumulator&) = delete;

    // One list part's data (the reply without its status word). *more says
    // whether the key has another part; an empty part ends the listing.
    // DEV_ERR_BUFFER_TOO_SMALL when the listing outgrows the accumulator or
    // runs past kMaxParts parts.
    uint32_t AppendPart(const uint8_t* data, uint32_t len, bool* more);
    void Clear();
    uint32_t Size() const { return m_len; }
    // Entries into the table (the first 100; the others are parsed and
    // dropped); *count is what was stored. DEV_ERR_BAD_REPLY when the
    // last entry is cut short (the whole entries before it are stored).
    uint32_t Parse(OtpAccountTable* table, uint32_t* count) const;

  private:
    uint8_t m_bytes[kCapacity] = {};
    uint32_t m_len = 0;
    uint32_t m_parts = 0;
};

// What an account is, checked: name 1..64 bytes, issuer (null allowed) up
// to 64, algorithm 1 or 2, period below 65536 and, for a time-based
// account, not 0; digits 4..10; buttonRequired 0 or 1.
struct OtpAccountSpec {
    const char* name;
    const char* issuer;
    uint32_t isTotp;
    uint32_t algorithm;
    uint32_t period;
    uint32_t digits;
    uint32_t buttonRequired;
};
uint32_t OtpCheckAccount(const OtpAccountSpec& spec);
// Name and issuer of a delete or a refresh: name 1..64 bytes, issuer (null
// allowed) up to 64.
uint32_t OtpCheckNames(const char* name, const char* issuer);

// The plaintext entry of an add (with its secret) or of a delete (an
// entry of zeros with the names and an empty secret). out holds
// OTP_ENTRY_MAX bytes; the length is returned.
uint32_t OtpBuildEntry(const OtpAccountSpec& spec, const uint8_t* secret, uint32_t secretLen,
                       uint8_t* out);
uint32_t OtpBuildDeleteEntry(const char* name, const char* issuer, uint8_t* out);

// CLA INS P1 P2, then Lc and data: a one-byte Lc, or the three-byte form
// 00 HH LL when extended is set. Data longer than the one-byte form holds
// needs extended.
std::vector<uint8_t> BuildApdu(const uint8_t head[4], const uint8_t* data, uint32_t len,
                               bool extended);
// The time as the key takes it: 8 bytes big-endian, the upper four zero.
void OtpPutTime(uint32_t t, uint8_t out[8]);
// Issuer and name, each behind its one-byte length, appended to out.
void OtpAppendNames(const char* issuer, const char* name, std::vector<uint8_t>* out);
