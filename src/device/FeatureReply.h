// The receiving side of one feature-report exchange, without I/O: each
// report the key gives goes in, the verdict says what the channel does
// next, and the message data grows until its last frame.
//
// Report (65 bytes): report id, mark 0x21, PCB, LEN, 61 data bytes. PCB
// 0x0n: last data frame, sequence n; 0x2n: more follow; 0xC3: the key
// works (data[0] is its status); 0xC4 with LEN 0: send the command again.
#pragma once
#include <cstdint>

#include "device/SecureBytes.h"

constexpr uint32_t FEATURE_REPORT = 65;
constexpr uint8_t FEATURE_MARK = 0x21;
constexpr uint32_t FEATURE_DATA = 61;
// A poll request (a null command) is answered with at most this much.
constexpr uint32_t FEATURE_POLL_DATA = 40;

enum class FeatureVerdict {
    Unmarked,  // not a frame of this protocol: poll again
    Wait,      // the key works or waits for a touch: Status() holds its byte
    Resend,    // the key lost the command: send it again
    Continue,  // a data frame; more follow
    Complete,  // Data() holds the whole message
    BadFrame,  // bad LEN, sequence or PCB
    TooLong,   // the message does not fit the caller's buffer
};

class FeatureReply {
  public:
    // poll: the command was the null poll request. capacity: the most
    // message bytes the caller takes.
    FeatureReply(bool poll, uint32_t capacity) : m_poll(poll), m_capacity(capacity) {}

    // report: FEATURE_REPORT bytes, report id first.
    FeatureVerdict Take(const uint8_t* report);
    const SecureBytes& Data() const { return m_data; }
    uint8_t Status() const { return m_status; }
    // Starts over for a new sending of the command.
    void Restart() {
        m_data.Clear();
        m_first = true;
        m_prevPcb = 0;
    }

  private:
    bool m_poll;
    uint32_t m_capacity;
    bool m_first = true;
    uint8_t m_prevPcb = 0;
    uint8_t m_status = 0;
    SecureBytes m_data;
};
