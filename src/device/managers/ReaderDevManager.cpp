#include "device/managers/ReaderDevManager.h"

#include <vector>

#include "device/DevConvert.h"
#include "device/managers/AppletIds.h"
#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"

namespace {

constexpr uint32_t kSelectRetryPauseMs = 50;
constexpr uint32_t kReplyCapacity = 4096;
const uint8_t kNfcCtapMsg[4] = {0x80, 0x10, 0x00, 0x00};
constexpr uint32_t kShortLcMax = 0xFF;

}  // namespace

uint32_t ReaderDevManager::Link::Ctap(const uint8_t* request, uint32_t len, bool secret,
                                      SecureBytes* reply) {
    if (len == 0 || len > 0xFFFF) return DEV_ERR_BAD_PARAM;
    SecureBytes apdu;
    apdu.Append(kNfcCtapMsg, sizeof(kNfcCtapMsg));
    if (len <= kShortLcMax) {
        apdu.Push(static_cast<uint8_t>(len));
    } else {
        // Extended Lc: 00 and two length bytes.
        const uint8_t lc[3] = {0x00, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
        apdu.Append(lc, sizeof(lc));
    }
    const uint32_t head = apdu.size32() + 1;  // the header and the CTAP command byte
    apdu.Append(request, len);
    SecureBytes buffer(kReplyCapacity);
    uint32_t replyLen = buffer.size32();
    uint32_t r = m_manager.Transmit(m_h, apdu.data(), apdu.size32(), buffer.data(), &replyLen,
                                    secret ? ExchangeLog{head, 1} : kLogWhole);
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

uint32_t ReaderDevManager::Link::Apdu(const uint8_t* apdu, uint32_t len, SecureBytes* reply) {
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

uint32_t ReaderDevManager::SelectApplet(DevRecord* h, uint32_t which) {
    const uint8_t* select = which != 0 ? SELECT_FIDO_APPLET : SELECT_OTP_APPLET;
    std::vector<uint8_t> reply(2048);
    uint32_t r = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt != 0) KaSleep(kSelectRetryPauseMs);
        uint32_t replyLen = static_cast<uint32_t>(reply.size());
        r = Transmit(h, select, sizeof(SELECT_FIDO_APPLET), reply.data(), &replyLen);
        if (r == 0) r = StatusWordToResult(reply.data(), replyLen);
        if (r == 0) return 0;
    }
    KA_LOG_RESULT(r);
    return r;
}
