// Device information of a key that takes the maker's APDUs directly, over
// feature reports or as a card.
#include <vector>

#include "device/DevConvert.h"
#include "device/managers/DevInfoCommon.h"
#include "device/managers/GmDevManager.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint32_t kReplyCapacity = 2048;

}  // namespace

uint32_t GmDevManager::FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) {
    if (h == nullptr || out == nullptr) {
        KA_LOG_PARAM_FAIL("FidoGetDevInfo", "null argument");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r;
    if (m_u4Type == DEV_TYPE_GM_CCID && (r = SelectOtpApplet(h)) != 0) return r;
    DevInfoCopyPath(*h, out);
    out->m_u2Vid = h->vid;
    out->m_u2Pid = h->pid;

    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    // The driver logs a failed exchange; the reply's checks log theirs.
    r = Transmit(h, APDU_CONFIG_READ_INFO, sizeof(APDU_CONFIG_READ_INFO), reply.data(), &replyLen);
    if (r != 0) return r;
    r = StatusWordToResult(reply.data(), replyLen);
    if (r == 0 && replyLen < VENDOR_INFO_LEN + 2) r = DEV_ERR_BAD_REPLY;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    DevInfoMapVendorInfo(reply.data(), out);

    if (m_u4Type == DEV_TYPE_GM_CCID) {
        // The card's CTAP side is woken here; its answer is not needed.
        replyLen = kReplyCapacity;
        r = Transmit(h, APDU_CTAP_GET_INFO, sizeof(APDU_CTAP_GET_INFO), reply.data(), &replyLen);
        if (r != 0) return r;
    }

    replyLen = kReplyCapacity;
    r = Transmit(h, APDU_GET_SERIAL, sizeof(APDU_GET_SERIAL), reply.data(), &replyLen);
    if (r != 0) return r;
    // The serial's own check logs its refusal.
    r = StatusWordToResult(reply.data(), replyLen);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    r = DevInfoTakeSerial(reply.data(), replyLen - 2, out);
    if (r != 0) return r;

    out->m_u1ConnType = static_cast<uint8_t>(m_u4Type);
    out->m_u4Fido21 = h->fido21;
    m_u4Ctap21 = out->m_u1Ctap21Bio;
    r = DevInfoFingerprints(out, [&](FpList* list) { return FidoFpEnum(h, list, nullptr, 0); });
    DevInfoFinish(out);
    return r;
}

uint32_t GmDevManager::KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) {
    if (h == nullptr || statusOut == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t r;
    if (m_u4Type == DEV_TYPE_GM_CCID && (r = SelectOtpApplet(h)) != 0) return r;
    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    r = Transmit(h, APDU_CONFIG_READ_COMPLEX_PIN, sizeof(APDU_CONFIG_READ_COMPLEX_PIN),
                 reply.data(), &replyLen);
    if (r != 0) return r;  // logged by the driver
    r = StatusWordToResult(reply.data(), replyLen);
    if (r == 0 && replyLen < 3) r = DEV_ERR_BAD_REPLY;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    *statusOut = reply[0];
    return 0;
}
