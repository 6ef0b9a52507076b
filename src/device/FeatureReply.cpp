/*
 * Classifies one feature report and appends its data to the message, after checking the mark, the
 * LEN byte, the sequence and the frame kind.
 */
#include "device/FeatureReply.h"

FeatureVerdict FeatureReply::Take(const uint8_t* report) {
    const uint8_t* frame = report + 1;  // without the report id
    if (frame[0] != FEATURE_MARK) return FeatureVerdict::Unmarked;
    const uint8_t pcb = frame[1];
    const uint32_t len = frame[2];
    const uint8_t* data = frame + 3;
    if (pcb == 0xC4 && len == 0) return FeatureVerdict::Resend;
    if (pcb == 0xC3) {
        m_status = data[0];
        return FeatureVerdict::Wait;
    }
    // A poll reply is held to FEATURE_POLL_DATA bytes, even though a report carries 61.
    if (len > FEATURE_DATA || (m_poll && len > FEATURE_POLL_DATA)) return FeatureVerdict::BadFrame;
    // A message starts at sequence 0 and counts up by one, modulo 16.
    const uint8_t expected = m_first ? 0 : static_cast<uint8_t>((m_prevPcb + 1) & 0x0F);
    // Example: after PCB 0x2F the next PCB must end in 0, since (0x2F + 1) & 0x0F is 0.
    if ((pcb & 0x0F) != expected) return FeatureVerdict::BadFrame;
    const uint8_t kind = pcb >> 4;
    if (kind != 0 && kind != 2) return FeatureVerdict::BadFrame;
    // Written as a subtraction so it cannot overflow. The size never exceeds the capacity, because
    // every append passes this test first.
    if (len > m_capacity - m_data.size()) return FeatureVerdict::TooLong;
    m_data.Append(data, len);
    m_prevPcb = pcb;
    m_first = false;
    return kind == 0 ? FeatureVerdict::Complete : FeatureVerdict::Continue;
}
