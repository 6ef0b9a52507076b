#include "device/managers/ReaderDevManager.h"

#include <vector>

#include "device/DevConvert.h"
#include "device/KeyGone.h"
#include "device/managers/AppletIds.h"
#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"

namespace {

constexpr uint32_t kSelectRetryPauseMs = 50;
const uint8_t kNfcCtapMsg[4] = {0x80, 0x10, 0x00, 0x00};

}  // namespace

// A card on T=0 takes no extended-length APDU: a longer request is refused.
ReaderDevManager::Link::Link(ReaderDevManager& manager, DevRecord* h)
    : ApduCtapLink(manager, h, kNfcCtapMsg, manager.CarriesExtendedApdus(h)) {}

bool ReaderDevManager::CarriesExtendedApdus(DevRecord* h) {
    return m_driver->GetProtocol(h) != DEV_PROTOCOL_T0;
}

uint32_t ReaderDevManager::SelectApplet(DevRecord* h, uint32_t which) {
    const uint8_t* select = which != 0 ? SELECT_FIDO_APPLET : SELECT_OTP_APPLET;
    std::vector<uint8_t> reply(2048);
    uint32_t r = 0;
    bool refused = false;  // by the card (a status word), not the exchange
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt != 0) KaSleep(kSelectRetryPauseMs);
        uint32_t replyLen = static_cast<uint32_t>(reply.size());
        r = Transmit(h, select, sizeof(SELECT_FIDO_APPLET), reply.data(), &replyLen);
        // A failed exchange is the driver's to log; a card gone from the
        // reader will not come back under this handle.
        if (KeyGone(r)) return r;
        refused = r == 0;
        if (r != 0) continue;
        r = StatusWordToResult(reply.data(), replyLen);
        if (r == 0) return 0;
    }
    if (refused) KA_LOG_RESULT(r);
    return r;
}

uint32_t ReaderDevManager::WithFidoApplet(DevRecord* h, MarksBusy busy,
                                          const std::function<uint32_t(Link&)>& body) {
    if (busy == MarksBusy::Yes) m_u4Busy.store(1);
    uint32_t r = WithDeviceLock([&] {
        uint32_t e = SelectApplet(h, 1);
        if (e != 0) return e;
        Link link(*this, h);
        return body(link);
    });
    if (busy == MarksBusy::Yes) m_u4Busy.store(0);
    return r;
}

uint32_t ReaderDevManager::WithCtapLink(DevRecord* h, MarksBusy busy,
                                        const std::function<uint32_t(CtapLink&)>& body) {
    return WithFidoApplet(h, busy, [&](Link& link) { return body(link); });
}
