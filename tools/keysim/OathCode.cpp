/*
 * Computes an HOTP-style code: the 8-byte big-endian counter is MACed with HMAC-SHA-1 or
 * HMAC-SHA-256, four bytes are taken by dynamic truncation, and the 31-bit value is cut to the
 * requested digits.
 */
#include "OathCode.h"

#include "SimCrypto.h"

namespace keysim {

std::string OathCode(const std::vector<uint8_t>& secret, bool sha256, uint64_t counter,
                     unsigned digits) {
    if (digits == 0 || digits > 10) return {};
    crypto::Bytes message(8);
    for (int i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
    crypto::Bytes mac =
        sha256 ? crypto::HmacSha256(secret, message) : crypto::HmacSha1(secret, message);
    if (mac.size() < 20) return {};
    // Dynamic truncation: four bytes at the offset the last nibble names.
    const size_t offset = mac.back() & 0x0F;
    const uint64_t binary = (static_cast<uint64_t>(mac[offset] & 0x7F) << 24) |
                            (static_cast<uint64_t>(mac[offset + 1]) << 16) |
                            (static_cast<uint64_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    crypto::Wipe(&mac);
    uint64_t modulus = 1;
    // 10^10, the largest modulus, still fits in 64 bits.
    for (unsigned i = 0; i < digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // Zero-padded to the digit count, e.g. 4321 with 6 digits gives "004321".
    return std::string(digits - code.size(), '0') + code;
}

}  // namespace keysim
