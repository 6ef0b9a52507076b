#include "device/managers/GmDevManager.h"

#include <vector>

#include "device/managers/AppletIds.h"
#include "runtime/KaLog.h"

uint32_t GmDevManager::SelectOtpApplet(DevRecord* h) {
    std::vector<uint8_t> reply(1024);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t r = Transmit(h, SELECT_OTP_APPLET, sizeof(SELECT_OTP_APPLET), reply.data(), &replyLen);
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}
