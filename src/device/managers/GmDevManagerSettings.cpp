// Interfaces and options of a key that takes the maker's APDUs: each write
// is one configuration APDU; no applet is selected first.
#include <vector>

#include "device/DevConvert.h"
#include "device/managers/GmDevManager.h"
#include "device/managers/SettingsCommon.h"
#include "runtime/KaLog.h"

uint32_t GmDevManager::WriteConfig(DevRecord* h, uint8_t item, uint8_t value) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t apdu[CONFIG_APDU_LEN];
    BuildConfigApdu(item, value, apdu);
    std::vector<uint8_t> reply(1024);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t r = Transmit(h, apdu, sizeof(apdu), reply.data(), &replyLen);
    if (r != 0) return r;  // logged by the driver
    // A refusal in the status word is a failure like any other.
    r = StatusWordToResult(reply.data(), replyLen);
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t GmDevManager::FidoSetInterfaces(DevRecord* h, uint8_t disableMask) {
    const uint32_t r = CheckDisableMask(disableMask);
    if (r != 0) return r;
    return WriteConfig(h, CONFIG_ITEM_INTERFACES, disableMask);
}

uint32_t GmDevManager::FidoEnableAutoEnter(DevRecord* h, uint32_t on) {
    uint32_t r = WriteConfig(h, CONFIG_ITEM_AUTO_ENTER, AutoEnterValue(on));
    KA_LOG(LOG_LEVEL_TRACE, "FidoEnableAutoEnter leave, u4Result=%08X", r);
    return r;
}

uint32_t GmDevManager::FidoSetNumericKeypad(DevRecord* h, uint8_t on) {
    return WriteConfig(h, CONFIG_ITEM_NUMERIC_KEYPAD, NumericKeypadValue(on));
}
