// Configuration of a CTAPHID key: authenticatorConfig in CTAPHID_CBOR
// messages and the maker's configuration items in vendor messages, on a
// caller-framed channel of the operation's own.
#include <cstring>

#include "device/DevConvert.h"
#include "device/ctap/AuthnrConfig.h"
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

uint32_t FidoDevManager::WriteItem(RawLink& link, const uint8_t* apdu, uint32_t len) {
    SecureBytes reply;
    // Item writes are logged whole, as non-secret.
    uint32_t r = link.Apdu(apdu, len, false, &reply);
    if (r != 0) return r;
    // The item's own status byte comes first; the key refused unless it is
    // 0 and the status word 90 00.
    if (reply[0] != 0 || ReplyStatusWord(reply) != 0x9000) {
        // reply[0] is always present because Apdu has already demanded at least 2 bytes, and the
        // whole reply is dumped on refusal.
        KA_LOG_HEX(LOG_LEVEL_FAILURE, reply.data(), reply.size());
        KA_LOG_RESULT(DEV_ERR_CONFIG_REFUSED);
        return DEV_ERR_CONFIG_REFUSED;
    }
    return 0;
}

uint32_t FidoDevManager::FidoToggleAlwaysUv(DevRecord* h) {
    // Without a token, the null pointer and zero length go on to the authenticated variant.
    return FidoToggleAlwaysUvAuth(h, nullptr, 0);
}

uint32_t FidoDevManager::FidoToggleAlwaysUvAuth(DevRecord* h, const uint8_t* token,
                                                uint32_t tokenLen) {
    return SendAuthnrConfig(
        h, [&](SecureBytes* request) { return BuildToggleAlwaysUv(token, tokenLen, request); });
}

uint32_t FidoDevManager::WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) {
    // The caller supplies the finished APDU; this method only adds a fresh channel and WriteItem's
    // status check.
    return WithRawLink(h, DEV_ERR_BAD_REPLY,
                       [&](RawLink& link) { return WriteItem(link, apdu.data(), apdu.size32()); });
}

uint32_t FidoDevManager::KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t apdu[6];
    // Any nonzero value is written as 1.
    BuildConfigItem(CONFIG_ITEM_COMPLEX_PIN, value != 0 ? 1 : 0, apdu);
    return WithRawLink(h, DEV_ERR_BAD_REPLY,
                       [&](RawLink& link) { return WriteItem(link, apdu, sizeof(apdu)); });
}

uint32_t FidoDevManager::KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02,
                                      int32_t item06) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    // All the items go on one channel, and the loop stops at the first failure; items already
    // written stay written.
    uint32_t r = WithRawLink(h, DEV_ERR_BAD_REPLY, [&](RawLink& link) {
        ConfigItemWrite items[3];
        // items has room for three entries, and only the first n are sent.
        const size_t n = KaFidoConfigItems(item04, item02, item06, items);
        for (size_t i = 0; i < n; ++i) {
            uint8_t apdu[6];
            BuildConfigItem(items[i].item, items[i].value, apdu);
            uint32_t e = WriteItem(link, apdu, sizeof(apdu));
            // The extra log line marks only the key's refusal, not transport errors.
            if (e == DEV_ERR_CONFIG_REFUSED) KA_LOG(LOG_LEVEL_FAILURE, "COS return fail!");
            if (e != 0) return e;
        }
        return 0u;
    });
    KA_LOG(LOG_LEVEL_TRACE, "KaFidoConfig leave, u4Result=%08X", r);
    return r;
}

uint32_t FidoDevManager::FidoSetConfigItem09(DevRecord* h, uint32_t value) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t apdu[6];
    // Only the low byte of value is sent; 0x1FF, for example, becomes 0xFF.
    BuildConfigItem(CONFIG_ITEM_09, static_cast<uint8_t>(value), apdu);
    // Unlike WriteItem, only the status word is turned into the result, and a bad INIT reply gives
    // DEV_ERR_REPLY_MISMATCH.
    return WithRawLink(h, DEV_ERR_REPLY_MISMATCH, [&](RawLink& link) {
        SecureBytes reply;
        uint32_t r = link.Apdu(apdu, sizeof(apdu), false, &reply);
        return r != 0 ? r : StatusWordToResult(reply.data(), reply.size32());
    });
}

uint32_t FidoDevManager::FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                               uint32_t arg) {
    // The data is checked with BytesArgumentOk before a channel is opened.
    if (h == nullptr || !BytesArgumentOk(data, len)) return DEV_ERR_BAD_PARAM;
    return WithRawLink(h, DEV_ERR_BAD_REPLY,
                       [&](RawLink& link) { return WriteItemSeven(link, 16, data, len, arg); });
}
