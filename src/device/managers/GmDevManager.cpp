#include "device/managers/GmDevManager.h"

#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/managers/AppletIds.h"
#include "runtime/KaLog.h"

namespace {

constexpr uint32_t kReplyCapacity = 4096;
const uint8_t kPassThrough[4] = {0x80, 0xC5, 0x03, 0x00};
// A secret exchange's log shows the APDU header with the CTAP command
// byte, and the reply's status byte.
constexpr ExchangeLog kSecretCtap{sizeof(kPassThrough) + 2, 1};

}  // namespace

uint32_t GmDevManager::Link::Ctap(const uint8_t* request, uint32_t len, bool secret,
                                  SecureBytes* reply) {
    if (len == 0 || len > 0xFF) return DEV_ERR_BAD_PARAM;
    SecureBytes apdu;
    apdu.Append(kPassThrough, sizeof(kPassThrough));
    apdu.Push(static_cast<uint8_t>(len));
    apdu.Append(request, len);
    SecureBytes buffer(kReplyCapacity);
    uint32_t replyLen = buffer.size32();
    uint32_t r = m_manager.Transmit(m_h, apdu.data(), apdu.size32(), buffer.data(), &replyLen,
                                    secret ? kSecretCtap : kLogWhole);
    // The CTAP status and CBOR come before a status word of 90 00.
    if (r == 0) r = StatusWordToResult(buffer.data(), replyLen);
    if (r == 0 && replyLen < 3) r = DEV_ERR_UNKNOWN_HANDLE;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    reply->Clear();
    reply->Append(buffer.data(), replyLen - 2);
    return 0;
}

uint32_t GmDevManager::Link::Apdu(const uint8_t* apdu, uint32_t len, SecureBytes* reply) {
    SecureBytes buffer(kReplyCapacity);
    uint32_t replyLen = buffer.size32();
    uint32_t r = m_manager.Transmit(m_h, apdu, len, buffer.data(), &replyLen);
    if (r == 0 && replyLen < 2) r = DEV_ERR_UNKNOWN_HANDLE;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    reply->Clear();
    reply->Append(buffer.data(), replyLen);
    return 0;
}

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
