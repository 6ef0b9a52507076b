// Interfaces and options of a CTAPHID key: the interface mask and the
// keypad option in vendor frames on a channel of their own, auto-enter as
// a wrapped vendor APDU.
#include <vector>

#include "device/DevConvert.h"
#include "device/HidChannel.h"
#include "device/managers/FidoDevManager.h"
#include "device/managers/SettingsCommon.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint32_t kReplyCapacity = 2048;

}  // namespace

uint32_t FidoDevManager::WriteConfigRaw(DevRecord* h, uint8_t item, uint8_t value,
                                        uint32_t initMismatch) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t apdu[CONFIG_APDU_LEN];
    BuildConfigApdu(item, value, apdu);
    // The channel's opening and the exchange log their own failures.
    return InCallerFramedMode(h, [&] {
        uint8_t cid[4];
        uint32_t r = OpenRawChannel(h, cid);
        if (r == DEV_ERR_REPLY_MISMATCH) return initMismatch;
        if (r != 0) return r;
        std::vector<uint8_t> reply(kReplyCapacity);
        uint32_t replyLen = kReplyCapacity;
        r = RawExchange(h, cid, CTAPHID_VENDOR_APDU, apdu, sizeof(apdu), reply.data(), &replyLen);
        if (r != 0) return r;
        // The key's own status word closes the frame's data.
        if (replyLen < 7 + 2 || reply[4] != CTAPHID_VENDOR_APDU)
            r = DEV_ERR_BAD_REPLY;
        else
            r = StatusWordToResult(reply.data() + 7, replyLen - 7);
        if (r != 0) KA_LOG_RESULT(r);
        return r;
    });
}

uint32_t FidoDevManager::FidoSetInterfaces(DevRecord* h, uint8_t disableMask) {
    const uint32_t r = CheckDisableMask(disableMask);
    if (r != 0) return r;
    return WriteConfigRaw(h, CONFIG_ITEM_INTERFACES, disableMask, DEV_ERR_REPLY_MISMATCH);
}

uint32_t FidoDevManager::FidoSetNumericKeypad(DevRecord* h, uint8_t on) {
    return WriteConfigRaw(h, CONFIG_ITEM_NUMERIC_KEYPAD, NumericKeypadValue(on), DEV_ERR_BAD_REPLY);
}

uint32_t FidoDevManager::FidoEnableAutoEnter(DevRecord* h, uint32_t on) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t apdu[CONFIG_APDU_LEN];
    BuildConfigApdu(CONFIG_ITEM_AUTO_ENTER, AutoEnterValue(on), apdu);
    std::vector<uint8_t> reply(kReplyCapacity);
    uint32_t replyLen = kReplyCapacity;
    // The driver logs a failed exchange; a refusal is logged here.
    uint32_t r = Transmit(h, apdu, sizeof(apdu), reply.data(), &replyLen);
    if (r == 0) {
        r = StatusWordToResult(reply.data(), replyLen);
        if (r != 0) KA_LOG_RESULT(r);
    }
    KA_LOG(LOG_LEVEL_TRACE, "FidoEnableAutoEnter leave, u4Result=%08X", r);
    return r;
}
