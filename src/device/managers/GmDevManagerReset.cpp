// Reset on a key that takes the maker's APDUs: authenticatorReset in the
// pass-through APDU (the key waits for the touch with wait frames), and the
// applet resets as bare APDUs.
#include "device/ctap/AppletReset.h"
#include "device/ctap/CtapReset.h"
#include "device/managers/GmDevManager.h"
#include "runtime/KaLog.h"

uint32_t GmDevManager::FidoReset(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    uint32_t r = WithCtapLink(h, MarksBusy::Yes, [](CtapLink& link) { return CtapResetKey(link); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoReset leave, u4Result=%08X", r);
    return r;
}

uint32_t GmDevManager::FidoResetApplets(DevRecord* h) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    Link link(*this, h);
    return ResetApplets(link);
}
