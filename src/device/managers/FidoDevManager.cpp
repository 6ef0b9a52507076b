#include "device/managers/FidoDevManager.h"

#include <cstring>
#include <vector>

#include "device/HidChannel.h"
#include "runtime/KaLog.h"
#include "runtime/KaWinError.h"

namespace {

const uint8_t kInitReplyHead[7] = {0xFF, 0xFF, 0xFF, 0xFF, CTAPHID_INIT, 0x00, 0x11};
// Header, nonce, channel id: the reply bytes an INIT needs.
constexpr uint32_t kInitReplyMin = 19;
constexpr uint32_t kInitReplyCapacity = 5120;

}  // namespace

uint32_t FidoDevManager::InCallerFramedMode(DevRecord* h, const std::function<uint32_t()>& body) {
    if (m_driver == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    uint32_t r = m_driver->Lock();
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    SetCallerFramed(h, true);
    r = body();
    SetCallerFramed(h, false);
    m_driver->Unlock();
    return r;
}

uint32_t FidoDevManager::OpenRawChannel(DevRecord* h, uint8_t cid[4]) {
    std::vector<uint8_t> reply(kInitReplyCapacity);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t r =
        Transmit(h, CTAPHID_INIT_FRAME, sizeof(CTAPHID_INIT_FRAME), reply.data(), &replyLen);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    if (replyLen < kInitReplyMin || std::memcmp(reply.data(), kInitReplyHead, 7) != 0) {
        KA_LOG_RESULT(DEV_ERR_REPLY_MISMATCH);
        return DEV_ERR_REPLY_MISMATCH;
    }
    std::memcpy(cid, reply.data() + 15, 4);
    return 0;
}

uint32_t FidoDevManager::RawExchange(DevRecord* h, const uint8_t cid[4], uint8_t command,
                                     const uint8_t* data, uint32_t len, uint8_t* reply,
                                     uint32_t* replyLen) {
    std::vector<uint8_t> frame(7 + static_cast<size_t>(len));
    std::memcpy(frame.data(), cid, 4);
    frame[4] = command;
    frame[5] = static_cast<uint8_t>(len >> 8);
    frame[6] = static_cast<uint8_t>(len);
    if (len != 0) std::memcpy(frame.data() + 7, data, len);
    const uint32_t capacity = *replyLen;
    uint32_t r = Transmit(h, frame.data(), static_cast<uint32_t>(frame.size()), reply, replyLen);
    if (r != 0) {
        KA_LOG_RESULT(r);
        *replyLen = 0;
        return r;
    }
    // The channel adds a status word behind the frame; keep the frame only,
    // and only as much of it as really arrived.
    if (*replyLen < 7) {
        *replyLen = 0;
        return 0;
    }
    const uint32_t frameLen = 7 + (static_cast<uint32_t>(reply[5]) << 8 | reply[6]);
    if (frameLen > *replyLen || frameLen > capacity) {
        KA_LOG_RESULT(DEV_ERR_FRAME);
        *replyLen = 0;
        return DEV_ERR_FRAME;
    }
    *replyLen = frameLen;
    return 0;
}
