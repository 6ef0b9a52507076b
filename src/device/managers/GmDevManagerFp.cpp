// Fingerprints of a key that takes the maker's APDUs: the 80 57 APDUs as
// they are, CTAP 2.1 bio enrollment inside the pass-through APDU.
#include <vector>

#include "device/DevConvert.h"
#include "device/fingerprint/FpOps.h"
#include "device/managers/GmDevManager.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint32_t kCancelMode = 2;

}  // namespace

uint32_t GmDevManager::PassThrough(DevRecord* h, const SecureBytes& message, uint8_t* status,
                                   SecureBytes* cbor, bool secret) {
    // 80 C5 03 00, a three-byte Lc, the command byte and the CBOR.
    const uint8_t head[7] = {0x80,
                             0xC5,
                             0x03,
                             0x00,
                             0x00,
                             static_cast<uint8_t>(message.size() >> 8),
                             static_cast<uint8_t>(message.size())};
    SecureBytes apdu;
    apdu.Append(head, sizeof(head));
    apdu.Append(message.data(), message.size());
    const ExchangeLog log = secret ? kLogSecretApdu : kLogWhole;
    SecureBytes reply;
    cbor->Clear();
    uint32_t r = TransmitApdu(h, apdu.data(), apdu.size32(), &reply, log);
    if (r != 0) return r;  // logged by the exchange
    r = StatusWordToResult(reply.data(), reply.size32());
    // The CTAP status byte, then the CBOR.
    if (r == 0 && reply.size() < 3) r = DEV_ERR_BAD_REPLY;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    *status = reply[0];
    cbor->Append(reply.data() + 1, reply.size() - 3);
    return 0;
}

FpCallbackPort GmDevManager::FingerprintPort(DevRecord* h) {
    return FpCallbackPort(
        [this, h](const std::vector<uint8_t>& apdu, SecureBytes* reply, bool secret) {
            return ExchangeApdu(h, apdu, reply, secret);
        },
        [this, h](const SecureBytes& message, uint8_t* status, SecureBytes* cbor, bool secret) {
            return PassThrough(h, message, status, cbor, secret);
        },
        [this, h](uint8_t* out) { return GetDeviceRandom(h, out, 32); });
}

uint32_t GmDevManager::FidoFpEnroll(DevRecord* h, int8_t templateIndex, const char* name,
                                    const uint8_t* token, uint32_t tokenLen) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    // The progress the poll reads, and a cancel, are this enrolment's.
    UserWaitScope wait(*m_driver, h);
    FpCallbackPort port = FingerprintPort(h);
    // The cancel call sends cancelCurrentEnrollment itself.
    return FpEnroll(port, m_fp, m_u4Ctap21 != 0, templateIndex, name, token, tokenLen, false);
}

uint32_t GmDevManager::FidoFpEnrollNoAuth(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    FpCallbackPort port = FingerprintPort(h);
    return FpEnrollNoAuth(port, m_fp, false);
}

uint32_t GmDevManager::FidoFpGetEnrollState(DevRecord* h, uint8_t* stateOut) {
    return FpEnrollProgress(h, m_fp, m_u4Ctap21 != 0, stateOut);
}

uint32_t GmDevManager::FidoFpDelete(DevRecord* h, uint8_t templateId, const uint8_t* token,
                                    uint32_t tokenLen) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    FpCallbackPort port = FingerprintPort(h);
    return FpDelete(port, m_u4Ctap21 != 0, templateId, token, tokenLen);
}

uint32_t GmDevManager::FidoFpRename(DevRecord* h, uint8_t templateId, const char* name,
                                    const uint8_t* token, uint32_t tokenLen) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    FpCallbackPort port = FingerprintPort(h);
    return FpRename(port, m_u4Ctap21 != 0, templateId, name, token, tokenLen);
}

uint32_t GmDevManager::FidoFpEnum(DevRecord* h, FpList* out, const uint8_t* token,
                                  uint32_t tokenLen) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    FpCallbackPort port = FingerprintPort(h);
    return FpEnum(port, m_u4Ctap21 != 0, out, token, tokenLen);
}

uint32_t GmDevManager::FidoFpGetInfo(DevRecord* h, uint32_t* info, uint32_t* retriesLeft,
                                     uint32_t* flag) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    FpCallbackPort port = FingerprintPort(h);
    return FpGetInfo(port, m_u4Ctap21 != 0, info, retriesLeft, flag);
}

uint32_t GmDevManager::FidoCancel(DevRecord* h, uint32_t mode) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    if (mode == kCancelMode && m_u4Ctap21 != 0) m_fp.m_u1CancelPending.store(1);
    // The channel's own cancel goes out beside the running exchange, without
    // the device lock that exchange holds: on a feature-report key the
    // maker's cancel ends the sample the key waits for.
    uint32_t r = m_driver->CancelSend(h, mode);
    if (m_u4Ctap21 == 0) return r;
    // Then the key drops what it captured, once the step that waited has
    // given the device back.
    FpCallbackPort port = FingerprintPort(h);
    return FpSendCancel(port);
}

uint32_t GmDevManager::FidoFpVerify(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                                    uint32_t* retriesLeftOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    FpCallbackPort port = FingerprintPort(h);
    if (m_u4Ctap21 == 0) return FpVerifyVendor(port, retriesLeftOut);
    return FpVerifyResult(port, HandOutUvToken(h, tokenOut, tokenLenOut), retriesLeftOut);
}
