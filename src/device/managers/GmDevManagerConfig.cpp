// Configuration of a key that takes the maker's APDUs: the configuration
// items as bare APDUs (after selecting the OTP applet on a card).
#include "device/DevConvert.h"
#include "device/ctap/AuthnrConfig.h"
#include "device/managers/GmDevManager.h"
#include "runtime/KaLog.h"

// A failed selection returns its own code and nothing is written. A refusal of the write itself
// maps to DEV_ERR_CONFIG_REFUSED.
uint32_t GmDevManager::WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) {
    uint32_t r = SelectForConfig(h);
    if (r != 0) return r;
    Link link(*this, h);
    return WriteConfigItem(link, apdu.data(), apdu.size32(), DEV_ERR_CONFIG_REFUSED);
}

uint32_t GmDevManager::KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) {
    // A null record gives DEV_ERR_BAD_PARAM before any APDU is sent.
    uint32_t r = h == nullptr ? DEV_ERR_BAD_PARAM : SelectForConfig(h);
    if (r != 0) return r;
    uint8_t apdu[6];
    // Any non-zero value is written as 1, so 5 and 1 set the same state.
    BuildConfigItem(CONFIG_ITEM_COMPLEX_PIN, value != 0 ? 1 : 0, apdu);
    Link link(*this, h);
    return WriteConfigItem(link, apdu, sizeof(apdu), DEV_ERR_COMPLEX_PIN_REFUSED);
}

uint32_t GmDevManager::KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02, int32_t item06) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    Link link(*this, h);
    ConfigItemWrite items[3];
    // KaFidoConfigItems decides how many of the three items become writes, at most the three slots
    // of items. If n is 0, the method returns 0 without any exchange.
    const size_t n = KaFidoConfigItems(item04, item02, item06, items);
    uint32_t r = 0;
    // Writes go out in order and stop at the first transport or status failure. Items already
    // written stay written on the key.
    for (size_t i = 0; i < n; ++i) {
        uint8_t apdu[6];
        BuildConfigItem(items[i].item, items[i].value, apdu);
        SecureBytes reply;
        r = link.Apdu(apdu, sizeof(apdu), false, &reply);
        if (r == 0) r = StatusWordToResult(reply.data(), reply.size32());
        if (r != 0) break;
    }
    KA_LOG(LOG_LEVEL_TRACE, "KaFidoConfig leave, u4Result=%08X", r);
    return r;
}

uint32_t GmDevManager::FidoSetConfigItem09(DevRecord* h, uint32_t value) {
    uint32_t r = h == nullptr ? DEV_ERR_BAD_PARAM : SelectForConfig(h);
    if (r != 0) return r;
    uint8_t apdu[6];
    // Only the low byte of value is sent, so 0x1FF is written as 0xFF.
    BuildConfigItem(CONFIG_ITEM_09, static_cast<uint8_t>(value), apdu);
    Link link(*this, h);
    SecureBytes reply;
    r = link.Apdu(apdu, sizeof(apdu), false, &reply);
    return r != 0 ? r : StatusWordToResult(reply.data(), reply.size32());
}

uint32_t GmDevManager::FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                             uint32_t arg) {
    // Bad data or length is rejected before the applet is selected.
    uint32_t r =
        h == nullptr || !BytesArgumentOk(data, len) ? DEV_ERR_BAD_PARAM : SelectForConfig(h);
    if (r != 0) return r;
    // This key is asked for 32 challenge bytes; the first 16 are answered.
    Link link(*this, h);
    return WriteItemSeven(link, 32, data, len, arg);
}
