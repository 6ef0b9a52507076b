/*
 * Carries CTAP sequences for these keys in pass-through APDUs under the device lock, and selects
 * the OTP applet first on PC/SC (type 3) keys only, before configuration writes. Each link is
 * built fresh on the caller's stack around the record `h`, so no link state outlives one call. The
 * four FIDO slots at the end call DevManagerBase's versions directly, which skips anything
 * DevManagerCommon puts between the two.
 */
#include "device/managers/GmDevManager.h"

#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/managers/AppletIds.h"

namespace {

// The APDU header that Link puts in front of each CTAP command and its CBOR.
const uint8_t kPassThrough[4] = {0x80, 0xC5, 0x03, 0x00};

}  // namespace

GmDevManager::Link::Link(GmDevManager& manager, DevRecord* h)
    : ApduCtapLink(manager, h, kPassThrough, false) {}

uint32_t GmDevManager::SelectOtpApplet(DevRecord* h) {
    // Scratch space for the SELECT reply. replyLen goes in as the capacity (1024) and comes back
    // as the received length.
    std::vector<uint8_t> reply(1024);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    // The driver logs a failed exchange; the status word is not looked at.
    return Transmit(h, SELECT_OTP_APPLET, sizeof(SELECT_OTP_APPLET), reply.data(), &replyLen);
}

uint32_t GmDevManager::SelectForConfig(DevRecord* h) {
    // Only a card-type manager sends the SELECT. Any other type returns 0 and exchanges nothing,
    // so callers can always run this before writing.
    return m_u4Type == DEV_TYPE_GM_CCID ? SelectOtpApplet(h) : 0;
}

uint32_t GmDevManager::WithCtapLink(DevRecord* h, MarksBusy,
                                    const std::function<uint32_t(CtapLink&)>& body) {
    // The link is built and used inside the lock, so a multi-step CTAP body runs with no other
    // operation in between. The busy argument is accepted but not used here.
    return WithDeviceLock([&] {
        Link link(*this, h);
        return body(link);
    });
}

uint32_t GmDevManager::FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                                 uint8_t* tokenOut, uint32_t* tokenLenOut) {
    return DevManagerBase::FidoGetPinPermissionToken(h, pin, pinLen, tokenOut, tokenLenOut);
}

uint32_t GmDevManager::FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                           uint32_t tokenLen) {
    return DevManagerBase::FidoSetMinPinLength(h, minLen, token, tokenLen);
}

uint32_t GmDevManager::FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                           CredentialList* out, const std::atomic<bool>* stop) {
    return DevManagerBase::FidoEnumCredentials(h, pin, pinLen, out, stop);
}

uint32_t GmDevManager::FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                            const uint8_t* credId, uint32_t credIdLen) {
    return DevManagerBase::FidoDeleteCredential(h, pin, pinLen, credId, credIdLen);
}
