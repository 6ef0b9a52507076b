// Configuration of a CTAPHID key: authenticatorConfig in CTAPHID_CBOR
// messages and the maker's configuration items in vendor messages, on a
// caller-framed channel of the operation's own.
#include <cstring>

#include "device/DevConvert.h"
#include "device/ctap/AuthnrConfig.h"
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

namespace {

// An authenticatorConfig request: the key's status 0 or a refusal (1).
uint32_t SendConfig(CtapLink& link, const SecureBytes& request) {
    SecureBytes reply;
    uint32_t r = link.Ctap(request.data(), request.size32(), false, &reply);
    if (r == 0 && reply[0] != 0) r = DEV_ERR_UNKNOWN_HANDLE;
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

}  // namespace

uint32_t FidoDevManager::WriteItem(RawLink& link, const uint8_t* apdu, uint32_t len) {
    SecureBytes reply;
    uint32_t r = link.Apdu(apdu, len, &reply);
    if (r != 0) return r;
    // The item's own status byte comes first; the key refused unless it is
    // 0 and the status word 90 00.
    if (reply[0] != 0 || ReplyStatusWord(reply) != 0x9000) {
        KA_LOG_HEX(LOG_LEVEL_FAILURE, reply.data(), reply.size());
        KA_LOG_RESULT(DEV_ERR_CONFIG_REFUSED);
        return DEV_ERR_CONFIG_REFUSED;
    }
    return 0;
}

uint32_t FidoDevManager::FidoToggleAlwaysUv(DevRecord* h) {
    return FidoToggleAlwaysUvAuth(h, nullptr, 0);
}

uint32_t FidoDevManager::FidoToggleAlwaysUvAuth(DevRecord* h, const uint8_t* token,
                                                uint32_t tokenLen) {
    SecureBytes request;
    uint32_t r = h == nullptr ? DEV_ERR_BAD_PARAM : BuildToggleAlwaysUv(token, tokenLen, &request);
    if (r != 0) return r;
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE,
                       [&](RawLink& link) { return SendConfig(link, request); });
}

uint32_t FidoDevManager::FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                             uint32_t tokenLen) {
    SecureBytes request;
    uint32_t r =
        h == nullptr ? DEV_ERR_BAD_PARAM : BuildSetMinPinLength(minLen, token, tokenLen, &request);
    if (r != 0) return r;
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE,
                       [&](RawLink& link) { return SendConfig(link, request); });
}

uint32_t FidoDevManager::FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen,
                                                    const uint8_t* token, uint32_t tokenLen) {
    SecureBytes request, apdu;
    uint32_t r =
        h == nullptr ? DEV_ERR_BAD_PARAM : BuildSetMinPinLength(minLen, token, tokenLen, &request);
    if (r != 0) return r;
    BuildComplexPinItem(request, &apdu);
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE,
                       [&](RawLink& link) { return WriteItem(link, apdu.data(), apdu.size32()); });
}

uint32_t FidoDevManager::KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t apdu[6];
    BuildConfigItem(CONFIG_ITEM_COMPLEX_PIN, value != 0 ? 1 : 0, apdu);
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE,
                       [&](RawLink& link) { return WriteItem(link, apdu, sizeof(apdu)); });
}

uint32_t FidoDevManager::KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02,
                                      int32_t item06) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t r = WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        // Item 02 (auto-enter) is stored inverted.
        struct {
            uint8_t item;
            int32_t arg;
            uint8_t value;
        } const items[] = {
            {CONFIG_ITEM_04, item04, static_cast<uint8_t>(item04)},
            {CONFIG_ITEM_AUTO_ENTER, item02, static_cast<uint8_t>(item02 == 0 ? 1 : 0)},
            {CONFIG_ITEM_NUMERIC_KEYPAD, item06, static_cast<uint8_t>(item06)},
        };
        for (const auto& i : items) {
            if (i.arg == -1) continue;
            uint8_t apdu[6];
            BuildConfigItem(i.item, i.value, apdu);
            uint32_t e = WriteItem(link, apdu, sizeof(apdu));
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
    BuildConfigItem(CONFIG_ITEM_09, static_cast<uint8_t>(value), apdu);
    return WithRawLink(h, DEV_ERR_REPLY_MISMATCH, [&](RawLink& link) {
        SecureBytes reply;
        uint32_t r = link.Apdu(apdu, sizeof(apdu), &reply);
        return r != 0 ? r : StatusWordToResult(reply.data(), reply.size32());
    });
}

uint32_t FidoDevManager::FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                               uint32_t arg) {
    if (h == nullptr || !BytesArgumentOk(data, len)) return DEV_ERR_BAD_PARAM;
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        static const uint8_t kGetChallenge[5] = {0x00, 0x84, 0x00, 0x00, 0x10};
        SecureBytes reply;
        uint32_t r = link.Apdu(kGetChallenge, sizeof(kGetChallenge), &reply);
        if (r != 0) return r;
        if (reply.size() < 16 + 2 || ReplyStatusWord(reply) != 0x9000) {
            KA_LOG_RESULT(DEV_ERR_UNKNOWN_HANDLE);
            return DEV_ERR_UNKNOWN_HANDLE;
        }
        uint8_t response[16];
        ScopedWipe wipe(response, sizeof(response));
        if ((r = ItemSevenResponse(data, len, reply.data(), response)) != 0) return r;
        uint8_t apdu[22];
        BuildItemSeven(response, arg, apdu);
        // The key's refusal of the item is an error, not a success.
        r = link.Apdu(apdu, sizeof(apdu), &reply);
        return r != 0 ? r : StatusWordToResult(reply.data(), reply.size32());
    });
}
