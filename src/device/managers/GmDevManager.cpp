#include "device/managers/GmDevManager.h"

#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/managers/AppletIds.h"
#include "runtime/KaLog.h"

namespace {

const uint8_t kPassThrough[4] = {0x80, 0xC5, 0x03, 0x00};

}  // namespace

GmDevManager::Link::Link(GmDevManager& manager, DevRecord* h)
    : ApduCtapLink(manager, h, kPassThrough, false) {}

uint32_t GmDevManager::SelectOtpApplet(DevRecord* h) {
    std::vector<uint8_t> reply(1024);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t r = Transmit(h, SELECT_OTP_APPLET, sizeof(SELECT_OTP_APPLET), reply.data(), &replyLen);
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t GmDevManager::SelectForConfig(DevRecord* h) {
    return m_u4Type == DEV_TYPE_GM_CCID ? SelectOtpApplet(h) : 0;
}
