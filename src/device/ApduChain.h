// Gathering a card's reply across GET RESPONSE, without I/O: each reply the
// card gives goes in; while it ends 61 xx the next GET RESPONSE asks for xx
// bytes; the parts are joined over their status words.
#pragma once
#include <cstdint>

#include "device/SecureBytes.h"

class ApduChain {
  public:
    // limit: the most bytes the whole reply (status word included) may take.
    explicit ApduChain(uint32_t limit) : m_limit(limit) {}

    // One reply from the card. 0 with *more set (and *le the length to ask
    // for) while the card has more; DEV_ERR_FRAME for a reply without a
    // status word; DEV_ERR_BUFFER_TOO_SMALL past the limit.
    uint32_t Take(const uint8_t* reply, uint32_t len, bool* more, uint8_t* le);
    const SecureBytes& Reply() const { return m_reply; }
    uint16_t StatusWord() const;
    void Clear() { m_reply.Clear(); }

  private:
    uint32_t m_limit;
    SecureBytes m_reply;
};

// GET RESPONSE with the class byte this program uses: 80 C0 00 00 le.
void BuildGetResponse(uint8_t le, uint8_t out[5]);
