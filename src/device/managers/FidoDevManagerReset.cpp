// Reset on a CTAPHID key: authenticatorReset on a caller-framed channel,
// and the applet resets in vendor messages the channel wraps itself.
#include "device/ctap/AppletReset.h"
#include "device/ctap/CtapReset.h"
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

uint32_t FidoDevManager::FidoReset(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    UserWaitScope wait(*m_driver, h);
    uint32_t r = WithCtapLink(h, MarksBusy::Yes, [](CtapLink& link) { return CtapResetKey(link); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoReset leave, u4Result=%08X", r);
    return r;
}

uint32_t FidoDevManager::FidoResetApplets(DevRecord* h) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    WrappedLink link(*this, h);
    return ResetApplets(link);
}
