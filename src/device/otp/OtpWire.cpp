/*
 * Encodes and decodes the key's OTP entry. Each entry has six fixed bytes, then the issuer and the
 * name, each behind a length byte, then a code or a secret behind a length byte. A listing's parts
 * are gathered by AppendPart, and Parse then walks them through OTPParseAccount, copying each
 * record into the table. Argument checks come before OtpBuildEntry and OtpBuildDeleteEntry write
 * the plaintext that an encrypted write carries, and BuildApdu frames it.
 */
#include "device/otp/OtpWire.h"

#include <string.h>

#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"

namespace {

// The fixed bytes are the kind, the algorithm, the period in two big-endian bytes, the digits and
// the press flag.
constexpr uint32_t kFixedBytes = 6;

// Copies a text of len bytes into a field of max bytes and its NUL.
void CopyText(char* field, uint32_t max, const uint8_t* text, uint32_t len) {
    // The field needs max plus one bytes, because the NUL is written at field[n], and n can be as
    // large as max.
    const uint32_t n = Utf8CutLength(text, len, max);
    if (n != 0) std::memcpy(field, text, n);
    field[n] = '\0';
}

uint32_t ParseEntry(const uint8_t* data, uint32_t len, OtpAccountRecord* rec, bool alwaysCode,
                    uint32_t* consumed) {
    if (data == nullptr || rec == nullptr || consumed == nullptr) return DEV_ERR_BAD_PARAM;
    // Fixed bytes, then the issuer's length byte.
    if (len < kFixedBytes + 1) return DEV_ERR_BAD_REPLY;
    const uint8_t kind = data[0];
    rec->isTotp = kind == OTP_KIND_TOTP ? 1 : 0;
    // Any algorithm byte other than the SHA-1 one reads as SHA-256.
    rec->algorithm = data[1] == OTP_WIRE_SHA1 ? OTP_ALG_SHA1 : OTP_ALG_SHA256;
    rec->period = static_cast<uint32_t>(data[2]) << 8 | data[3];
    rec->digits = data[4];
    rec->buttonRequired = data[5];
    uint32_t at = kFixedBytes;
    const uint32_t issuerLen = data[at++];
    // len is at least 7 here, so len - at cannot wrap. The +1 keeps room for the name's length
    // byte.
    if (len - at < issuerLen + 1) return DEV_ERR_BAD_REPLY;
    CopyText(rec->issuer, OTP_TEXT_MAX, data + at, issuerLen);
    at += issuerLen;
    const uint32_t nameLen = data[at++];
    if (len - at < nameLen) return DEV_ERR_BAD_REPLY;
    CopyText(rec->name, OTP_TEXT_MAX, data + at, nameLen);
    at += nameLen;
    // Emptied first, so an entry without a code field leaves no stale code.
    rec->code[0] = '\0';
    // Example: a time-based entry with press flag 1 has no code field in list form, and a
    // counter-based entry never has one.
    if (alwaysCode || (kind == OTP_KIND_TOTP && data[5] != 1)) {
        if (len - at < 1) return DEV_ERR_BAD_REPLY;
        const uint32_t codeLen = data[at++];
        if (len - at < codeLen) return DEV_ERR_BAD_REPLY;
        CopyText(rec->code, OTP_CODE_MAX, data + at, codeLen);
        at += codeLen;
    }
    *consumed = at;
    return 0;
}

uint32_t TextLength(const char* text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(strnlen(text, OTP_TEXT_MAX + 1));
}

}  // namespace

uint32_t OTPParseAccount(const uint8_t* data, uint32_t len, OtpAccountRecord* rec,
                         uint32_t* consumed) {
    return ParseEntry(data, len, rec, false, consumed);
}

uint32_t OTPParseAccountToken(const uint8_t* data, uint32_t len, OtpAccountRecord* rec,
                              uint32_t* consumed) {
    return ParseEntry(data, len, rec, true, consumed);
}

void OTPCopyAccount(OtpAccountTable* table, uint32_t index, const OtpAccountRecord& rec) {
    // A null table or an index past the table is ignored without error.
    if (table == nullptr || index >= OTP_TABLE_MAX) return;
    OtpAccountRecord& slot = table->records[index];
    // The page's own words stay as they are.
    std::memcpy(slot.name, rec.name, sizeof(slot.name));
    std::memcpy(slot.issuer, rec.issuer, sizeof(slot.issuer));
    std::memcpy(slot.code, rec.code, sizeof(slot.code));
    slot.isTotp = rec.isTotp;
    slot.algorithm = rec.algorithm;
    slot.period = rec.period;
    slot.digits = rec.digits;
    slot.buttonRequired = rec.buttonRequired;
}

OtpListAccumulator::~OtpListAccumulator() {
    // The whole buffer is wiped, not just m_len bytes.
    explicit_bzero(m_bytes, sizeof(m_bytes));
}

void OtpListAccumulator::Clear() {
    // Every written byte lies below m_len, because parts are appended contiguously from it.
    explicit_bzero(m_bytes, m_len);
    m_len = 0;
    m_parts = 0;
}

uint32_t OtpListAccumulator::AppendPart(const uint8_t* data, uint32_t len, bool* more) {
    *more = false;
    // An empty part is not counted and leaves *more false.
    if (len == 0) return 0;  // nothing more to say
    // The count grows before the check, so the 257th non-empty part fails. Comparing against
    // kCapacity - m_len keeps m_len at or below kCapacity without overflowing.
    if (++m_parts > kMaxParts || len > kCapacity - m_len) return DEV_ERR_BUFFER_TOO_SMALL;
    std::memcpy(m_bytes + m_len, data, len);
    *more = (m_bytes[m_len] & OTP_MORE_DATA) != 0;
    m_bytes[m_len] &= static_cast<uint8_t>(~OTP_MORE_DATA);
    m_len += len;
    return 0;
}

uint32_t OtpListAccumulator::Parse(OtpAccountTable* table, uint32_t* count) const {
    uint32_t stored = 0;
    uint32_t at = 0;
    uint32_t r = 0;
    while (at < m_len) {
        OtpAccountRecord rec{};
        uint32_t used = 0;
        r = OTPParseAccount(m_bytes + at, m_len - at, &rec, &used);
        // Entries beyond the table are still parsed, so that at advances past them.
        if (r == 0 && stored < OTP_TABLE_MAX) OTPCopyAccount(table, stored++, rec);
        // The local code is wiped on every pass, including the failing one.
        explicit_bzero(rec.code, sizeof(rec.code));
        if (r != 0) break;
        at += used;
    }
    // The count is written even on a parse error, so the whole entries before the error stay
    // usable.
    if (table != nullptr) table->count = stored;
    *count = stored;
    return r;
}

uint32_t OtpCheckNames(const char* name, const char* issuer) {
    const uint32_t nameLen = TextLength(name);
    // strnlen stops at 65, so an overlong name fails without being scanned to its end. A null name
    // fails, while a null issuer counts as length 0.
    if (name == nullptr || nameLen == 0 || nameLen > OTP_TEXT_MAX) return DEV_ERR_BAD_PARAM;
    if (TextLength(issuer) > OTP_TEXT_MAX) return DEV_ERR_BAD_PARAM;
    return 0;
}

uint32_t OtpCheckAccount(const OtpAccountSpec& s) {
    uint32_t r = OtpCheckNames(s.name, s.issuer);
    if (r != 0) return r;
    if (s.algorithm != OTP_ALG_SHA1 && s.algorithm != OTP_ALG_SHA256) return DEV_ERR_BAD_PARAM;
    // A time-based account of period 0 could never be refreshed.
    if (s.period > 0xFFFF || (s.isTotp == 1 && s.period == 0)) return DEV_ERR_BAD_PARAM;
    if (s.digits < 4 || s.digits > 10) return DEV_ERR_BAD_PARAM;
    if (s.buttonRequired > 1) return DEV_ERR_BAD_PARAM;
    return 0;
}

uint32_t OtpBuildEntry(const OtpAccountSpec& s, const uint8_t* secret, uint32_t secretLen,
                       uint8_t* out) {
    uint32_t at = 0;
    out[at++] = s.isTotp == 1 ? OTP_KIND_TOTP : 0;
    out[at++] = s.algorithm == OTP_ALG_SHA1 ? OTP_WIRE_SHA1 : OTP_WIRE_SHA256;
    out[at++] = static_cast<uint8_t>(s.period >> 8);
    out[at++] = static_cast<uint8_t>(s.period);
    out[at++] = static_cast<uint8_t>(s.digits);
    out[at++] = static_cast<uint8_t>(s.buttonRequired);
    // The issuer comes before the name, each without its NUL. A null issuer writes length 0.
    for (const char* text : {s.issuer, s.name}) {
        const uint32_t n = TextLength(text);
        out[at++] = static_cast<uint8_t>(n);
        if (n != 0) std::memcpy(out + at, text, n);
        at += n;
    }
    // The length takes one byte. With both names at most 64 bytes, the entry fits OTP_ENTRY_MAX
    // only when secretLen is at most OTP_SECRET_MAX.
    out[at++] = static_cast<uint8_t>(secretLen);
    if (secretLen != 0) std::memcpy(out + at, secret, secretLen);
    return at + secretLen;
}

uint32_t OtpBuildDeleteEntry(const char* name, const char* issuer, uint8_t* out) {
    uint32_t at = 0;
    std::memset(out, 0, kFixedBytes);
    at += kFixedBytes;
    for (const char* text : {issuer, name}) {
        const uint32_t n = TextLength(text);
        out[at++] = static_cast<uint8_t>(n);
        if (n != 0) std::memcpy(out + at, text, n);
        at += n;
    }
    out[at++] = 0;  // no secret
    return at;
}

std::vector<uint8_t> BuildApdu(const uint8_t head[4], const uint8_t* data, uint32_t len,
                               bool extended) {
    std::vector<uint8_t> apdu(head, head + 4);
    // Example: 336 bytes (0x150) give 00 01 50. Without extended, only the low byte is written, so
    // a longer length is cut.
    if (extended) {
        apdu.push_back(0x00);
        apdu.push_back(static_cast<uint8_t>(len >> 8));
    }
    apdu.push_back(static_cast<uint8_t>(len));
    // No Le byte follows the data.
    if (len != 0) apdu.insert(apdu.end(), data, data + len);
    return apdu;
}

// Example: 0x01020304 becomes 00 00 00 00 01 02 03 04.
void OtpPutTime(uint32_t t, uint8_t out[8]) {
    std::memset(out, 0, 4);
    out[4] = static_cast<uint8_t>(t >> 24);
    out[5] = static_cast<uint8_t>(t >> 16);
    out[6] = static_cast<uint8_t>(t >> 8);
    out[7] = static_cast<uint8_t>(t);
}

void OtpAppendNames(const char* issuer, const char* name, std::vector<uint8_t>* out) {
    for (const char* text : {issuer, name}) {
        const uint32_t n = TextLength(text);
        out->push_back(static_cast<uint8_t>(n));
        if (n != 0) out->insert(out->end(), text, text + n);
    }
}
