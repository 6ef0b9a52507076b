// Fingerprints of a CTAPHID key: the maker's 80 57 APDUs in wrapped vendor
// messages, CTAP 2.1 bio enrollment in CBOR frames on a channel of the
// operation's own. Each frame takes the device lock for itself, so a
// cancel reaches the key while an enrolment runs.
#include <cstring>
#include <vector>

#include "device/HidChannel.h"
#include "device/fingerprint/FpOps.h"
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint32_t kReplyCapacity = 8192;
constexpr uint32_t kCancelMode = 2;
// A secret CBOR frame shows its header and command byte, not the reply.
constexpr ExchangeLog kSecretCbor{7 + 1, 7};

}  // namespace

uint32_t FidoDevManager::VendorFrame(DevRecord* h, const uint8_t cid[4],
                                     const std::vector<uint8_t>& apdu, SecureBytes* reply,
                                     bool secret) {
    SecureBytes frame(kReplyCapacity);
    uint32_t frameLen = kReplyCapacity;
    uint32_t r =
        RawExchange(h, cid, CTAPHID_VENDOR_APDU, apdu.data(), static_cast<uint32_t>(apdu.size()),
                    frame.data(), &frameLen, secret ? kLogSecretVendorFrame : kLogWhole);
    // The APDU reply is the data of a vendor frame.
    if (r == 0 && (frameLen < 7 + 2 || frame[4] != CTAPHID_VENDOR_APDU)) {
        r = DEV_ERR_BAD_REPLY;
        KA_LOG_RESULT(r);
    }
    reply->Clear();
    if (r == 0) reply->Append(frame.data() + 7, frameLen - 7);
    return r;
}

uint32_t FidoDevManager::CborFrame(DevRecord* h, uint8_t cid[4], bool* haveCid,
                                   const SecureBytes& message, uint8_t* status, SecureBytes* cbor,
                                   bool secret) {
    return InCallerFramedMode(h, [&]() -> uint32_t {
        if (!*haveCid) {
            uint32_t r = OpenRawChannel(h, cid);
            if (r != 0) return r == DEV_ERR_REPLY_MISMATCH ? DEV_ERR_BAD_REPLY : r;
            *haveCid = true;
        }
        SecureBytes reply(kReplyCapacity);
        uint32_t replyLen = kReplyCapacity;
        uint32_t r = RawExchange(h, cid, CTAPHID_CBOR, message.data(), message.size32(),
                                 reply.data(), &replyLen, secret ? kSecretCbor : kLogWhole);
        // A CBOR frame with its CTAP status; anything else (an error frame)
        // is an unexpected reply.
        if (r == 0 && (replyLen < 8 || reply[4] != CTAPHID_CBOR)) {
            r = DEV_ERR_BAD_REPLY;
            KA_LOG_RESULT(r);
        }
        cbor->Clear();
        if (r == 0) {
            *status = reply[7];
            cbor->Append(reply.data() + 8, replyLen - 8);
        }
        return r;
    });
}

FpCallbackPort FidoDevManager::FingerprintPort(DevRecord* h, const uint8_t* framedCid,
                                               FpChannel* channel) {
    return FpCallbackPort(
        [this, h, framedCid](const std::vector<uint8_t>& apdu, SecureBytes* reply, bool secret) {
            // Inside an operation that frames its own messages, the APDU goes
            // out as a vendor frame on that operation's channel.
            if (framedCid != nullptr) return VendorFrame(h, framedCid, apdu, reply, secret);
            return ExchangeApdu(h, apdu, reply, secret);
        },
        [this, h, channel](const SecureBytes& message, uint8_t* status, SecureBytes* cbor,
                           bool secret) {
            return CborFrame(h, channel->cid, &channel->open, message, status, cbor, secret);
        },
        [this, h](uint8_t* out) { return GetDeviceRandom(h, out, 32); });
}

uint32_t FidoDevManager::FidoFpEnroll(DevRecord* h, int8_t templateIndex, const char* name,
                                      const uint8_t* token, uint32_t tokenLen) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    // The progress the poll reads, and a cancel, are this enrolment's.
    UserWaitScope wait(*m_driver, h);
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    return FpEnroll(port, m_fp, m_u4Ctap21 != 0, templateIndex, name, token, tokenLen, true);
}

uint32_t FidoDevManager::FidoFpEnrollNoAuth(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    return FpEnrollNoAuth(port, m_fp, true);
}

uint32_t FidoDevManager::FidoFpGetEnrollState(DevRecord* h, uint8_t* stateOut) {
    return FpEnrollProgress(h, m_fp, m_u4Ctap21 != 0, stateOut);
}

uint32_t FidoDevManager::FidoFpDelete(DevRecord* h, uint8_t templateId, const uint8_t* token,
                                      uint32_t tokenLen) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    return FpDelete(port, m_u4Ctap21 != 0, templateId, token, tokenLen);
}

uint32_t FidoDevManager::FidoFpRename(DevRecord* h, uint8_t templateId, const char* name,
                                      const uint8_t* token, uint32_t tokenLen) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    return FpRename(port, m_u4Ctap21 != 0, templateId, name, token, tokenLen);
}

uint32_t FidoDevManager::FidoFpEnum(DevRecord* h, FpList* out, const uint8_t* token,
                                    uint32_t tokenLen) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    return FpEnum(port, m_u4Ctap21 != 0, out, token, tokenLen);
}

uint32_t FidoDevManager::EnumFingerprintsOn(DevRecord* h, const uint8_t cid[4], FpList* out) {
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, cid, &channel);
    return FpEnum(port, false, out, nullptr, 0);
}

uint32_t FidoDevManager::FidoFpGetInfo(DevRecord* h, uint32_t* info, uint32_t* retriesLeft,
                                       uint32_t* flag) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    return FpGetInfo(port, m_u4Ctap21 != 0, info, retriesLeft, flag);
}

uint32_t FidoDevManager::FidoCancel(DevRecord* h, uint32_t mode) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    if (m_u4Ctap21 == 0) return m_driver->CancelSend(h, mode);
    // The running exchange sends CTAPHID_CANCEL; an enrolment then also
    // tells the key to drop what it has captured.
    static const uint8_t kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    m_driver->SetCancel(h, kAll, sizeof(kAll));
    if (mode == kCancelMode) m_fp.m_u1CancelPending.store(1);
    return 0;
}

uint32_t FidoDevManager::FidoFpVerify(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                                      uint32_t* retriesLeftOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    FpChannel channel;
    FpCallbackPort port = FingerprintPort(h, nullptr, &channel);
    if (m_u4Ctap21 == 0) return FpVerifyVendor(port, retriesLeftOut);
    return FpVerifyResult(port, HandOutUvToken(h, tokenOut, tokenLenOut), retriesLeftOut);
}
