/*
 * Rebuilds one CTAPHID reply from 64-byte input packets, each read as a full 64-byte buffer. Take
 * sends packets to TakeFirst until one is accepted, and every packet after that to
 * TakeContinuation. Both of these pass a CTAPHID_ERROR on our channel to TakeError. The frame
 * keeps the 7-byte header and the data, and is sized by the byte count of the first packet;
 * m_remaining counts the continuations still to come. Packets from other channels, for other
 * commands or with a wrong INIT nonce change nothing.
 */
#include "device/CtapHidReply.h"

#include <cstring>

#include "device/HidChannel.h"

namespace {

// Reads the big-endian channel id from the first four bytes of a packet.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// Ceiling of (bcnt - 57) / 59, written as (bcnt + 1) / 59. Example: 58 data bytes give 1
// continuation, 116 give 1, and 117 give 2.
uint32_t CtapHidContinuations(uint32_t bcnt) {
    return bcnt <= CTAPHID_INIT_DATA ? 0 : (bcnt + 1) / CTAPHID_CONT_DATA;
}

CtapHidReply::CtapHidReply(uint32_t cid, uint8_t command, const uint8_t* nonce)
    : m_cid(cid), m_command(command), m_init(nonce != nullptr) {
    if (nonce != nullptr) std::memcpy(m_nonce, nonce, sizeof(m_nonce));
}

CtapHidVerdict CtapHidReply::Take(const uint8_t* packet) {
    return m_started ? TakeContinuation(packet) : TakeFirst(packet);
}

CtapHidVerdict CtapHidReply::TakeFirst(const uint8_t* packet) {
    // The channel is checked first, so another channel's error or keep-alive is skipped.
    if (Be32(packet) != m_cid) return CtapHidVerdict::Skip;
    const uint8_t command = packet[4];
    const uint32_t bcnt = static_cast<uint32_t>(packet[5]) << 8 | packet[6];
    if (command == CTAPHID_ERROR) return TakeError(packet, false);
    // A keep-alive only records its status; m_started stays false, so the next packet is again
    // treated as a first packet.
    if (command == CTAPHID_KEEPALIVE && bcnt == 1) {
        m_status = packet[7];
        return CtapHidVerdict::KeepAlive;
    }
    if (command != m_command) return CtapHidVerdict::Skip;
    if (m_init && std::memcmp(packet + 7, m_nonce, sizeof(m_nonce)) != 0)
        return CtapHidVerdict::Skip;
    // A byte count that is too large is refused without starting, so a later first packet can
    // still be accepted.
    if (bcnt > CTAPHID_MAX_MESSAGE) return CtapHidVerdict::BadFrame;
    m_started = true;
    // Example: bcnt 100 gives m_total 107. The first packet adds 64 bytes, and its one
    // continuation adds min(43, 59) = 43.
    m_total = bcnt + 7;
    m_remaining = CtapHidContinuations(bcnt);
    // This drops an error frame that an earlier Take may have left.
    m_frame.Clear();
    m_frame.Append(packet, m_total < CTAPHID_PACKET ? m_total : CTAPHID_PACKET);
    return m_remaining == 0 ? CtapHidVerdict::Complete : CtapHidVerdict::Continue;
}

CtapHidVerdict CtapHidReply::TakeContinuation(const uint8_t* packet) {
    // Once the reply is complete, further packets return Complete and are not read.
    if (m_remaining == 0) return CtapHidVerdict::Complete;
    if (Be32(packet) != m_cid) return CtapHidVerdict::Skip;
    if (packet[4] == CTAPHID_ERROR) return TakeError(packet, true);
    // Sequence numbers count up from 0. A gap or a repeat returns BadFrame and leaves the state
    // unchanged.
    if (packet[4] != m_nextSeq) return CtapHidVerdict::BadFrame;
    // The last continuation adds only the bytes still owed, so its padding stays out of the frame.
    uint32_t chunk = m_total - m_frame.size32();
    if (chunk > CTAPHID_CONT_DATA) chunk = CTAPHID_CONT_DATA;
    m_frame.Append(packet + 5, chunk);
    ++m_nextSeq;
    --m_remaining;
    return m_remaining == 0 ? CtapHidVerdict::Complete : CtapHidVerdict::Continue;
}

CtapHidVerdict CtapHidReply::TakeError(const uint8_t* packet, bool inContinuation) {
    const uint32_t bcnt = static_cast<uint32_t>(packet[5]) << 8 | packet[6];
    // A busy answer leaves the frame and state as they were, because the caller sends the whole
    // command again.
    if (bcnt == 1 && packet[7] == CTAPHID_ERR_CHANNEL_BUSY) return CtapHidVerdict::Busy;
    // The error is the whole reply: its header (with the one code byte the
    // command carries) and the code.
    m_frame.Clear();
    m_frame.Append(packet, 8);
    // Bytes 5 and 6 hold the big-endian byte count. It is forced to 1 here, so the header matches
    // the 8 bytes kept, whatever count the packet claimed.
    m_frame[5] = 0;
    m_frame[6] = 1;
    // m_started keeps its value, so after an error in a continuation, later packets still go to
    // TakeContinuation.
    m_errorInContinuation = inContinuation;
    return CtapHidVerdict::ErrorReply;
}
