#include "device/ApduChain.h"

#include "device/DevTypes.h"

uint32_t ApduChain::Take(const uint8_t* reply, uint32_t len, bool* more, uint8_t* le) {
    *more = false;
    if (len < 2) return DEV_ERR_FRAME;  // no status word: nothing to read before
    const bool answersGetResponse = !m_reply.empty();
    const bool saysMore = reply[len - 2] == 0x61;
    // Only the command's own answer may be a bare 61 xx; a part that adds
    // nothing would never end the chain.
    if (answersGetResponse && saysMore && len == 2) return DEV_ERR_FRAME;
    if (saysMore && m_rounds >= APDU_CHAIN_MAX_PARTS) return DEV_ERR_FRAME;
    // The status word of the part before is replaced by this part.
    const uint32_t kept = answersGetResponse ? m_reply.size32() - 2 : 0;
    if (kept + len > m_limit) return DEV_ERR_BUFFER_TOO_SMALL;
    m_reply.Resize(kept);
    m_reply.Append(reply, len);
    if (saysMore) {
        ++m_rounds;
        *more = true;
        *le = reply[len - 1];
    }
    return 0;
}

uint16_t ApduChain::StatusWord() const {
    if (m_reply.size() < 2) return 0;
    return static_cast<uint16_t>(m_reply[m_reply.size() - 2] << 8 | m_reply[m_reply.size() - 1]);
}

void BuildGetResponse(uint8_t le, uint8_t out[5]) {
    out[0] = 0x80;
    out[1] = 0xC0;
    out[2] = 0x00;
    out[3] = 0x00;
    out[4] = le;
}
