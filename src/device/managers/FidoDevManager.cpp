/*
 * Builds CTAPHID frames by hand for a key whose channel normally frames messages itself. Under the
 * device lock, InCallerFramedMode switches the channel to caller-framed mode, OpenRawChannel sends
 * INIT on the broadcast channel and reads the new channel id, and a RawLink on that id sends CBOR
 * and vendor-APDU messages through RawExchange. Each reply must carry the link's channel id and
 * the command that was sent. WrappedLink instead passes whole APDUs to TransmitApdu and leaves the
 * framing to the channel.
 */
#include "device/managers/FidoDevManager.h"

#include <cstring>
#include <vector>

#include "device/HidChannel.h"
#include "runtime/KaLog.h"
#include "runtime/KaWinError.h"

namespace {

// A valid INIT reply starts with the broadcast channel id, the INIT command and a data length of
// 0x0011.
const uint8_t kInitReplyHead[7] = {0xFF, 0xFF, 0xFF, 0xFF, CTAPHID_INIT, 0x00, 0x11};
// Header, nonce, channel id: the reply bytes an INIT needs.
constexpr uint32_t kInitReplyMin = 19;
// Caps both the INIT reply and every Message reply; RawExchange rejects a declared frame longer
// than this.
constexpr uint32_t kInitReplyCapacity = 5120;
constexpr uint32_t kFrameHead = 7;  // channel id, command, length
// A CTAP message's log shows its frame header and its command or status byte.
constexpr ExchangeLog kSecretCtap{kFrameHead + 1, kFrameHead + 1};
// The pass-through APDU header: 80 C5 03 00 Lc.
const uint8_t kPassThrough[5] = {0x80, 0xC5, 0x03, 0x00, sizeof(CTAP_GET_KEY_AGREEMENT)};

}  // namespace

FidoDevManager::RawLink::RawLink(FidoDevManager& manager, DevRecord* h, const uint8_t cid[4])
    : m_manager(manager), m_h(h) {
    // The id is copied, so the link does not depend on the caller's array.
    std::memcpy(m_cid, cid, sizeof(m_cid));
}

uint32_t FidoDevManager::RawLink::Message(uint8_t command, const uint8_t* data, uint32_t len,
                                          const ExchangeLog& log, SecureBytes* reply) {
    // Each message gets a fresh reply buffer, and frameLen carries its size in as the capacity.
    SecureBytes frame(kInitReplyCapacity);
    uint32_t frameLen = frame.size32();
    uint32_t r =
        m_manager.RawExchange(m_h, m_cid, command, data, len, frame.data(), &frameLen, log);
    if (r != 0) return r;
    // A reply on our channel with the command we sent and data in it.
    if (frameLen <= kFrameHead || std::memcmp(frame.data(), m_cid, 4) != 0 || frame[4] != command) {
        // A reply on another channel, for another command, or with no data bytes (frameLen exactly
        // 7) counts as a bad reply.
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    reply->Clear();
    // The reply holds only the data after the 7-byte head and replaces any earlier content.
    reply->Append(frame.data() + kFrameHead, frameLen - kFrameHead);
    return 0;
}

uint32_t FidoDevManager::RawLink::Ctap(const uint8_t* request, uint32_t len, bool secret,
                                       SecureBytes* reply) {
    // A secret CTAP message logs only 8 bytes each way: the 7-byte head plus the command or status
    // byte.
    return Message(CTAPHID_CBOR, request, len, secret ? kSecretCtap : kLogWhole, reply);
}

uint32_t FidoDevManager::RawLink::KeyAgreement(SecureBytes* reply) {
    // The Lc byte in kPassThrough is the payload size, so the buffer is exactly the header plus
    // the payload.
    uint8_t apdu[sizeof(kPassThrough) + sizeof(CTAP_GET_KEY_AGREEMENT)];
    std::memcpy(apdu, kPassThrough, sizeof(kPassThrough));
    std::memcpy(apdu + sizeof(kPassThrough), CTAP_GET_KEY_AGREEMENT,
                sizeof(CTAP_GET_KEY_AGREEMENT));
    uint32_t r = Apdu(apdu, sizeof(apdu), false, reply);
    if (r != 0) return r;
    // The CTAP reply without the status word, which must be 90 00.
    if (ReplyStatusWord(*reply) != 0x9000) {
        KA_LOG_RESULT(DEV_ERR_KEY_REFUSED);
        return DEV_ERR_KEY_REFUSED;
    }
    // Apdu has already guaranteed at least 2 bytes, so stripping the status word cannot underflow.
    reply->Resize(reply->size() - 2);
    return 0;
}

uint32_t FidoDevManager::RawLink::Apdu(const uint8_t* apdu, uint32_t len, bool secret,
                                       SecureBytes* reply) {
    uint32_t r =
        Message(CTAPHID_VENDOR_APDU, apdu, len, secret ? kLogSecretVendorFrame : kLogWhole, reply);
    // An APDU reply must hold at least its status word, which KeyAgreement and WriteItem rely on.
    if (r == 0 && reply->size() < 2) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    return r;
}

uint32_t FidoDevManager::WrappedLink::Apdu(const uint8_t* apdu, uint32_t len, bool secret,
                                           SecureBytes* reply) {
    // No channel is opened here; TransmitApdu frames the APDU itself, and secret APDUs use
    // kLogSecretApdu.
    return m_manager.TransmitApdu(m_h, apdu, len, reply, secret ? kLogSecretApdu : kLogWhole);
}

uint32_t FidoDevManager::InCallerFramedMode(DevRecord* h, const std::function<uint32_t()>& body) {
    return WithDeviceLock([&] {
        // The mode is switched on and off inside the lock, so no other sequence on the key ever
        // sees it half-set.
        SetCallerFramed(h, true);
        uint32_t r = body();
        SetCallerFramed(h, false);
        return r;
    });
}

uint32_t FidoDevManager::WithRawLink(DevRecord* h, uint32_t badInit,
                                     const std::function<uint32_t(RawLink&)>& body) {
    return InCallerFramedMode(h, [&] {
        uint8_t cid[4];
        uint32_t r = OpenRawChannel(h, cid);
        // An INIT reply with the wrong head becomes the caller's chosen code (for example
        // DEV_ERR_REPLY_MISMATCH for item 09, DEV_ERR_UNKNOWN_HANDLE for passkeys), while
        // transport failures pass through unchanged.
        if (r == DEV_ERR_REPLY_MISMATCH) return badInit;
        if (r != 0) return r;
        // The link and its channel id live only for this body; the next sequence opens a new
        // channel.
        RawLink link(*this, h, cid);
        return body(link);
    });
}

uint32_t FidoDevManager::WithCtapLink(DevRecord* h, MarksBusy,
                                      const std::function<uint32_t(CtapLink&)>& body) {
    // The MarksBusy argument is ignored here, and a bad INIT reply gives DEV_ERR_BAD_REPLY.
    return WithRawLink(h, DEV_ERR_BAD_REPLY, [&](RawLink& link) { return body(link); });
}

uint32_t FidoDevManager::OpenRawChannel(DevRecord* h, uint8_t cid[4]) {
    std::vector<uint8_t> reply(kInitReplyCapacity);
    uint32_t replyLen = static_cast<uint32_t>(reply.size());
    uint32_t r =
        Transmit(h, CTAPHID_INIT_FRAME, sizeof(CTAPHID_INIT_FRAME), reply.data(), &replyLen);
    if (r != 0) return r;  // logged by the driver
    if (replyLen < kInitReplyMin || std::memcmp(reply.data(), kInitReplyHead, 7) != 0) {
        KA_LOG_RESULT(DEV_ERR_REPLY_MISMATCH);
        return DEV_ERR_REPLY_MISMATCH;
    }
    // The channel id sits at bytes 15 to 18, after the 7-byte head and an 8-byte nonce; the nonce
    // is not compared with the one that was sent.
    std::memcpy(cid, reply.data() + 15, 4);
    return 0;
}

uint32_t FidoDevManager::RawExchange(DevRecord* h, const uint8_t cid[4], uint8_t command,
                                     const uint8_t* data, uint32_t len, uint8_t* reply,
                                     uint32_t* replyLen, const ExchangeLog& log) {
    // Longer payloads are refused before any frame is built.
    if (len > CTAPHID_MAX_MESSAGE) return DEV_ERR_BAD_PARAM;
    SecureBytes frame(kFrameHead + static_cast<size_t>(len));
    std::memcpy(frame.data(), cid, 4);
    frame[4] = command;
    // The length goes big-endian in two bytes; len 300, for example, gives 0x01 then 0x2C.
    frame[5] = static_cast<uint8_t>(len >> 8);
    frame[6] = static_cast<uint8_t>(len);
    if (len != 0) std::memcpy(frame.data() + kFrameHead, data, len);
    // The capacity is saved because Transmit overwrites *replyLen with the received size.
    const uint32_t capacity = *replyLen;
    uint32_t r = Transmit(h, frame.data(), frame.size32(), reply, replyLen, log);
    if (r != 0) {
        // Logged by the driver.
        *replyLen = 0;
        return r;
    }
    // The channel adds a status word behind the frame; keep the frame only,
    // and only as much of it as really arrived.
    if (*replyLen < kFrameHead) {
        *replyLen = 0;
        // A reply shorter than a head counts as success with *replyLen 0; Message then rejects it
        // through its own length check.
        return 0;
    }
    // The frame length comes from the reply's own length field; a 12-byte arrival declaring 3 data
    // bytes gives 10, and the trailing status word is dropped.
    const uint32_t frameLen = kFrameHead + (static_cast<uint32_t>(reply[5]) << 8 | reply[6]);
    // A declared length beyond what arrived or beyond the buffer is a framing error and clears
    // *replyLen.
    if (frameLen > *replyLen || frameLen > capacity) {
        KA_LOG_RESULT(DEV_ERR_FRAME);
        *replyLen = 0;
        return DEV_ERR_FRAME;
    }
    *replyLen = frameLen;
    return 0;
}
