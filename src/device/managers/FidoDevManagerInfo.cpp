// Device information of a CTAPHID key: the maker's information and serial
// APDUs in vendor frames, getInfo in a CBOR frame, all on a channel this
// operation opens itself.
#include <cstring>
#include <vector>

#include "device/HidChannel.h"
#include "device/managers/DevInfoCommon.h"
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint8_t CTAPHID_VENDOR_APDU_ALT = 0x89;
constexpr uint8_t CTAP_GET_INFO = 0x04;
constexpr uint32_t kReplyCapacity = 5120;

uint32_t FrameDataLen(const std::vector<uint8_t>& reply, uint32_t replyLen) {
    return replyLen < 7 ? 0 : replyLen - 7;
}

}  // namespace

uint32_t FidoDevManager::FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) {
    if (h == nullptr || out == nullptr) {
        KA_LOG_PARAM_FAIL("FidoGetDevInfo", "null argument");
        return DEV_ERR_BAD_PARAM;
    }
    return InCallerFramedMode(h, [&] { return ReadDevInfo(h, out); });
}

uint32_t FidoDevManager::ReadDevInfo(DevRecord* h, DevInfoBlock* out) {
    DevInfoCopyPath(*h, out);
    uint8_t cid[4];
    uint32_t r = OpenRawChannel(h, cid);
    if (r != 0) return r;
    out->m_u2Vid = h->vid;
    out->m_u2Pid = h->pid;

    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    r = RawExchange(h, cid, CTAPHID_VENDOR_APDU, APDU_CONFIG_READ_INFO,
                    sizeof(APDU_CONFIG_READ_INFO), reply.data(), &replyLen);
    if (r != 0) return r;
    // Ten information bytes and a status word in a vendor frame; a key
    // that answers anything else keeps the information fields at zero.
    if (replyLen == 7 + VENDOR_INFO_LEN + 2 && reply[4] == CTAPHID_VENDOR_APDU)
        DevInfoMapVendorInfo(reply.data() + 7, out);

    // The serial: the vendor command first, the older command byte second.
    bool haveSerial = false;
    for (uint8_t command : {CTAPHID_VENDOR_APDU, CTAPHID_VENDOR_APDU_ALT}) {
        replyLen = kReplyCapacity;
        r = RawExchange(h, cid, command, APDU_GET_SERIAL, sizeof(APDU_GET_SERIAL), reply.data(),
                        &replyLen);
        if (r != 0) return r;
        const uint32_t dataLen = FrameDataLen(reply, replyLen);
        if (replyLen < 7 || reply[4] != command || dataLen == 2) continue;
        // Tag, length, text, status word.
        if (dataLen < 4 || !DevInfoStoreSerial(reply.data() + 9, dataLen - 4, out)) {
            KA_LOG_RESULT(DEV_ERR_REPLY_MISMATCH);
            return DEV_ERR_REPLY_MISMATCH;
        }
        haveSerial = true;
        break;
    }
    if (!haveSerial) {
        KA_LOG_RESULT(DEV_ERR_REPLY_MISMATCH);
        return DEV_ERR_REPLY_MISMATCH;
    }

    const uint8_t getInfo = CTAP_GET_INFO;
    replyLen = kReplyCapacity;
    r = RawExchange(h, cid, CTAPHID_CBOR, &getInfo, 1, reply.data(), &replyLen);
    if (r != 0) return r;
    if (replyLen > 7) out->m_u1AlwaysUv = DevInfoFindAlwaysUv(reply.data() + 7, replyLen - 7);

    out->m_u1ConnType = DEV_TYPE_FIDO;
    out->m_u4Fido21 = h->fido21;
    m_u4Ctap21 = out->m_u1Ctap21Bio;

    // The listing goes out on this operation's channel, in its framing.
    r = DevInfoFingerprints(out, [&](FpList* list) { return EnumFingerprintsOn(h, cid, list); });
    DevInfoFinish(out);
    return r;
}

uint32_t FidoDevManager::FidoGetMinPinLen(DevRecord* h, uint32_t* minLenOut) {
    if (h == nullptr || minLenOut == nullptr) return DEV_ERR_BAD_PARAM;
    return InCallerFramedMode(h, [&] { return ReadMinPinLen(h, minLenOut); });
}

uint32_t FidoDevManager::ReadMinPinLen(DevRecord* h, uint32_t* minLenOut) {
    uint8_t cid[4];
    uint32_t r = OpenRawChannel(h, cid);
    if (r == DEV_ERR_REPLY_MISMATCH) r = DEV_ERR_BAD_REPLY;
    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    if (r == 0) {
        const uint8_t getInfo = CTAP_GET_INFO;
        r = RawExchange(h, cid, CTAPHID_CBOR, &getInfo, 1, reply.data(), &replyLen);
    }
    if (r == 0 && (replyLen < 8 || reply[4] != CTAPHID_CBOR)) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        r = DEV_ERR_BAD_REPLY;
    }
    if (r == 0) *minLenOut = DevInfoReadMinPinLen(reply.data() + 7, replyLen - 7);
    return r;
}

uint32_t FidoDevManager::KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) {
    if (h == nullptr || statusOut == nullptr) return DEV_ERR_BAD_PARAM;
    return InCallerFramedMode(h, [&] { return ReadComplexPinStatus(h, statusOut); });
}

uint32_t FidoDevManager::ReadComplexPinStatus(DevRecord* h, uint8_t* statusOut) {
    uint8_t cid[4];
    uint32_t r = OpenRawChannel(h, cid);
    if (r == DEV_ERR_REPLY_MISMATCH) r = DEV_ERR_BAD_REPLY;
    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    if (r == 0)
        r = RawExchange(h, cid, CTAPHID_VENDOR_APDU, APDU_CONFIG_READ_COMPLEX_PIN,
                        sizeof(APDU_CONFIG_READ_COMPLEX_PIN), reply.data(), &replyLen);
    if (r == 0) {
        // A status byte needs at least one data byte; a bare status word
        // (length 2) is a refusal.
        const uint32_t dataLen = FrameDataLen(reply, replyLen);
        if (replyLen < 8 || reply[4] != CTAPHID_VENDOR_APDU)
            r = DEV_ERR_BAD_REPLY;
        else if (dataLen == 2)
            r = DEV_ERR_KEY_REFUSED;
        else
            *statusOut = reply[7];
        if (r != 0) KA_LOG_RESULT(r);
    }
    return r;
}
