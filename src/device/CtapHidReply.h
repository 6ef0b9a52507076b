// The receiving side of one CTAPHID transaction, without I/O: input
// packets go in one at a time, the verdict says what the channel does next,
// and the reply frame (header and data) grows until it is complete.
#pragma once
#include <cstdint>

#include "device/SecureBytes.h"

constexpr uint32_t CTAPHID_PACKET = 64;
constexpr uint32_t CTAPHID_INIT_DATA = 57;
constexpr uint32_t CTAPHID_CONT_DATA = 59;

enum class CtapHidVerdict {
    Skip,        // another channel's packet, or not what we wait for: read on
    KeepAlive,   // our keep-alive: its status byte is Status(); read on
    Continue,    // part of our reply; more packets follow
    Complete,    // Frame() holds the whole reply
    ErrorReply,  // our channel answered CTAPHID_ERROR: Frame() is that error frame
    Busy,        // our channel is busy: the whole command goes out again
    BadFrame,    // a length beyond any message or a continuation out of sequence
};

class CtapHidReply {
  public:
    // cid and command: what the reply must carry. nonce: the 8 bytes an
    // INIT reply must echo (null for other commands).
    CtapHidReply(uint32_t cid, uint8_t command, const uint8_t* nonce);

    CtapHidVerdict Take(const uint8_t* packet);
    const SecureBytes& Frame() const { return m_frame; }
    uint8_t Status() const { return m_status; }
    // True when the error came in place of a continuation packet.
    bool ErrorInContinuation() const { return m_errorInContinuation; }

  private:
    CtapHidVerdict TakeFirst(const uint8_t* packet);
    CtapHidVerdict TakeContinuation(const uint8_t* packet);
    CtapHidVerdict TakeError(const uint8_t* packet, bool inContinuation);

    uint32_t m_cid;
    uint8_t m_command;
    bool m_init;
    uint8_t m_nonce[8] = {};
    bool m_started = false;
    uint32_t m_total = 0;      // header + data bytes of the reply
    uint32_t m_nextSeq = 0;    // next continuation's sequence number
    uint32_t m_remaining = 0;  // continuation packets still to come
    uint8_t m_status = 0;
    bool m_errorInContinuation = false;
    SecureBytes m_frame;
};

// Continuation packets behind the initialisation packet for bcnt data bytes.
uint32_t CtapHidContinuations(uint32_t bcnt);
