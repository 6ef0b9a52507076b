// Reading the clientPIN replies: bounded, exact, without I/O or crypto, so
// that the fuzz targets reach them alone.
#include <cstring>

#include "device/ctap/ClientPin.h"

namespace {

// The key's point in a key-agreement reply: status, {1: {1: 2, 3: -25,
// -1: 1, -2: X, -3: Y}}.
const uint8_t kAgreementHead[14] = {0x00, 0xA1, 0x01, 0xA5, 0x01, 0x02, 0x03,
                                    0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
const uint8_t kYHead[3] = {0x22, 0x58, 0x20};
constexpr size_t kAgreementLen = sizeof(kAgreementHead) + 32 + sizeof(kYHead) + 32;  // 81

}  // namespace

bool ParseKeyAgreement(const uint8_t* reply, size_t len, uint8_t point[PIN_POINT_LEN]) {
    if (reply == nullptr || len < kAgreementLen) return false;
    if (std::memcmp(reply, kAgreementHead, sizeof(kAgreementHead)) != 0) return false;
    const uint8_t* x = reply + sizeof(kAgreementHead);
    if (std::memcmp(x + 32, kYHead, sizeof(kYHead)) != 0) return false;
    std::memcpy(point, x, 32);
    std::memcpy(point + 32, x + 32 + sizeof(kYHead), 32);
    return true;
}

bool ParseTokenReply(const uint8_t* reply, size_t len, const uint8_t** enc, uint32_t* encLen) {
    if (reply == nullptr || len < 4 || reply[0] != 0 || reply[1] != 0xA1 || reply[2] != 0x02)
        return false;
    if (reply[3] == 0x50 && len == 4 + 16) {
        *enc = reply + 4;
        *encLen = 16;
        return true;
    }
    if (reply[3] == 0x58 && len == 5 + 32 && reply[4] == 0x20) {
        *enc = reply + 5;
        *encLen = 32;
        return true;
    }
    return false;
}
