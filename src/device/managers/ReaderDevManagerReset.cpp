// Reset on a card in a reader: authenticatorReset in NFCCTAP_MSG to the
// FIDO applet, and the applet resets as bare APDUs.
#include "device/ctap/AppletReset.h"
#include "device/ctap/CtapReset.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"

uint32_t ReaderDevManager::FidoReset(DevRecord* h) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t r = WithCtapLink(h, MarksBusy::Yes, [](CtapLink& link) { return CtapResetKey(link); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoReset leave, u4Result=%08X", r);
    return r;
}

uint32_t ReaderDevManager::FidoResetApplets(DevRecord* h) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    Link link(*this, h);
    return ResetApplets(link);
}
