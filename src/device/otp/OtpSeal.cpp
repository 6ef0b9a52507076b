/*
 * Encrypts one OTP or HOTP write and sends it. OtpSealedWrite runs three steps in order: it
 * selects the applet, runs a key agreement through OtpAgree, and seals the payload through
 * OtpSealApdu. OtpSession carries the host point, the shared X and the derived key from the
 * agreement to the sealing, and wipes the X and the key when the write ends. The sealed APDU holds
 * the host point followed by the PKCS#7-padded AES-256 ciphertext.
 */
#include "device/otp/OtpSeal.h"

#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/ctap/PinProtocol.h"
#include "device/otp/OtpWire.h"
#include "runtime/KaAlg.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/crypto/KaCrypto.h"

namespace {

const uint8_t kAccountIv[16] = {0x3f, 0x7e, 0x0b, 0x9c, 0x52, 0xa1, 0xd8, 0x46,
                                0xe0, 0xc5, 0x7b, 0x93, 0xa1, 0xf2, 0x84, 0x6d};
const uint8_t kKeyAgreementApdu[5] = {0x80, 0xC5, 0x01, 0x00, 0x00};
constexpr uint32_t kPointLen = 64;
constexpr uint32_t kBlock = 16;

// One key agreement's host point and shared secret, wiped at its end.
struct OtpSession {
    uint8_t hostPoint[64];
    uint8_t sharedX[32];  // X of the shared point
    uint8_t key[32];      // SHA-256 of X
    // Copying is deleted, so the shared X and the key live only in the object that the destructor
    // wipes.
    OtpSession() = default;
    OtpSession(const OtpSession&) = delete;
    OtpSession& operator=(const OtpSession&) = delete;
    ~OtpSession() {
        KaSecureZero(sharedX, sizeof(sharedX));
        KaSecureZero(key, sizeof(key));
    }
};

uint32_t OtpAgree(OtpPort& port, OtpSession* session) {
    SecureBytes reply;
    uint32_t r = port.Exchange(std::vector<uint8_t>(kKeyAgreementApdu, kKeyAgreementApdu + 5),
                               &reply, false);
    if (r != 0) return r;
    r = StatusWordToResult(reply.data(), reply.size32());
    // The reply must be the 64-byte point plus a status word. The status is checked first, so a
    // refusal returns its own code rather than the length error.
    if (r == 0 && reply.size() != kPointLen + 2) r = DEV_ERR_BAD_REPLY;
    if (r == 0)
        r = DeriveSharedSecret(reply.data(), session->hostPoint, session->key, session->sharedX);
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t OtpSealApdu(const OtpSession& session, const uint8_t head[4], const uint8_t iv[16],
                     const uint8_t* plain, uint32_t len, std::vector<uint8_t>* apdu) {
    // Example: 20 plaintext bytes give 96 data bytes, of which cipherLen is 32.
    std::vector<uint8_t> data(OtpSealedDataLen(len));
    const uint32_t cipherLen = static_cast<uint32_t>(data.size()) - kPointLen;
    std::vector<uint8_t> padded(cipherLen);
    uint32_t paddedLen = cipherLen;
    uint32_t r = KaPadding(plain, len, KA_PAD_PKCS7, kBlock, padded.data(), &paddedLen);
    // Any other padded length would leave the ciphertext out of step with the data length that the
    // Lc announces.
    if (r == 0 && paddedLen != cipherLen) r = KA_E_FAIL;
    uint32_t outLen = cipherLen;
    if (r == 0)
        r = KaAlgEncryptIv(KA_CIPHER_AES256, session.key, iv, padded.data(), cipherLen,
                           data.data() + kPointLen, &outLen);
    // The padded copy holds the plaintext, so it is wiped whether or not encryption succeeded.
    KaSecureZero(padded.data(), padded.size());
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    std::memcpy(data.data(), session.hostPoint, kPointLen);
    *apdu = BuildApdu(head, data.data(), static_cast<uint32_t>(data.size()), data.size() > 0xFF);
    return 0;
}

}  // namespace

uint32_t OtpSealedDataLen(uint32_t plainLen) {
    // PKCS#7 always adds padding: 32 bytes grow to 48, giving 112 data bytes in all.
    return kPointLen + (plainLen / kBlock + 1) * kBlock;
}

uint32_t OtpSealedWrite(OtpPort& port, const uint8_t head[4], OtpSealIv iv, const uint8_t* plain,
                        uint32_t len) {
    OtpSession session;
    std::vector<uint8_t> apdu;
    uint32_t r = port.Select();
    if (r == 0) r = OtpAgree(port, &session);
    if (r == 0)
        r = OtpSealApdu(session, head, iv == OtpSealIv::Account ? kAccountIv : session.sharedX,
                        plain, len, &apdu);
    // The failing step has already logged these failures.
    if (r != 0) return r;
    SecureBytes reply;
    r = port.Exchange(apdu, &reply, false);
    if (r != 0) return r;
    r = StatusWordToResult(reply.data(), reply.size32());
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}
