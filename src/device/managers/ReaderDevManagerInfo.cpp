// Device information of a card in a reader: the FIDO applet's serial and
// getInfo; the maker's information APDU is not asked for.
#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/KeyGone.h"
#include "device/managers/DevInfoCommon.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"

namespace {

constexpr uint32_t kReplyCapacity = 4096;
constexpr int kAttempts = 6;
constexpr uint32_t kAttemptPauseMs = 350;
// NFCCTAP_MSG with authenticatorGetInfo: short form for T=0, extended
// form otherwise.
const uint8_t kNfcGetInfoShort[6] = {0x80, 0x10, 0x00, 0x00, 0x01, 0x04};
const uint8_t kNfcGetInfoExtended[8] = {0x80, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x04};

}  // namespace

uint32_t ReaderDevManager::FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) {
    if (h == nullptr || out == nullptr) {
        KA_LOG_PARAM_FAIL("FidoGetDevInfo", "null argument");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt != 0) KaSleep(kAttemptPauseMs);
        // Each attempt starts from a clean block: nothing of a failed one
        // may survive into the answer.
        std::memset(out, 0, sizeof(*out));
        m_u4Busy.store(1);
        r = ReadDevInfoOnce(h, out);
        m_u4Busy.store(0);
        if (r == 0) return 0;
        // A card gone from the reader will not answer another attempt.
        if (KeyGone(r)) break;
    }
    return r;
}

uint32_t ReaderDevManager::ReadDevInfoOnce(DevRecord* h, DevInfoBlock* out) {
    uint32_t r = SelectApplet(h, 1);
    if (r != 0) return r;
    DevInfoCopyPath(*h, out);

    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    // A failed exchange is the driver's to log; a refusal or a bad reply is
    // this step's own.
    r = Transmit(h, APDU_GET_SERIAL, sizeof(APDU_GET_SERIAL), reply.data(), &replyLen);
    if (r != 0) return r;
    r = StatusWordToResult(reply.data(), replyLen);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    // A serial that does not fit is logged where it is read.
    r = DevInfoTakeSerial(reply.data(), replyLen - 2, out);
    if (r != 0) return r;

    replyLen = kReplyCapacity;
    if (CarriesExtendedApdus(h))
        r = Transmit(h, kNfcGetInfoExtended, sizeof(kNfcGetInfoExtended), reply.data(), &replyLen);
    else
        r = Transmit(h, kNfcGetInfoShort, sizeof(kNfcGetInfoShort), reply.data(), &replyLen);
    if (r != 0) return r;
    r = StatusWordToResult(reply.data(), replyLen);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    out->m_u1AlwaysUv = DevInfoFindAlwaysUv(reply.data(), replyLen - 2);
    if (DevInfoFindClientPinSet(reply.data(), replyLen - 2)) out->m_u1PinSet = 1;

    // A reader's card does not say these; the program assumes them.
    out->m_u1FidoEnabled = 1;
    out->m_u1CcidEnabled = 0x81;
    out->m_u1VendorFlagA = 1;
    out->m_u1HotpConfigured = 1;
    out->m_u4Appearance = 0xFFFF1001;
    out->m_u1ConnType = DEV_TYPE_GM_CCID;
    DevInfoFinish(out);
    return 0;
}

uint32_t ReaderDevManager::KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) {
    if (h == nullptr || statusOut == nullptr) return DEV_ERR_BAD_PARAM;
    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    // Only the status word counts; a failed exchange leaves no reply, so its
    // missing status word is the result.
    if (Transmit(h, APDU_CONFIG_READ_COMPLEX_PIN, sizeof(APDU_CONFIG_READ_COMPLEX_PIN),
                 reply.data(), &replyLen) != 0)
        replyLen = 0;
    uint32_t r = StatusWordToResult(reply.data(), replyLen);
    if (r == 0 && replyLen < 3) r = DEV_ERR_BAD_REPLY;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    *statusOut = reply[0];
    return 0;
}
