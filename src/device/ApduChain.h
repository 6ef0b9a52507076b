// Gathering a card's reply across GET RESPONSE, without I/O: each reply the
// card gives goes in; while it ends 61 xx the next GET RESPONSE asks for xx
// bytes; the parts are joined over their status words.
#pragma once
#include <cstdint>

#include "device/SecureBytes.h"

// The most GET RESPONSE rounds one reply may take: the whole accumulator in
// parts of 64 bytes. A card that hands out less per part is refused early
// rather than holding the device lock for thousands of round trips.
constexpr uint32_t APDU_CHAIN_MAX_PARTS = 256;

class ApduChain {
  public:
    // limit: the most bytes the whole reply (status word included) may take.
    explicit ApduChain(uint32_t limit) : m_limit(limit) {}

    // One reply from the card. 0 with *more set (and *le the length to ask
    // for) while the card has more; DEV_ERR_FRAME for a reply without a
    // status word, for an answer to GET RESPONSE that says 61 xx again
    // without bringing data (it would be asked for for ever), and for a
    // reply that wants more than APDU_CHAIN_MAX_PARTS rounds;
    // DEV_ERR_BUFFER_TOO_SMALL past the limit.
    uint32_t Take(const uint8_t* reply, uint32_t len, bool* more, uint8_t* le);
    const SecureBytes& Reply() const { return m_reply; }
    uint16_t StatusWord() const;
    void Clear() {
        m_reply.Clear();
        m_rounds = 0;
    }

  private:
    uint32_t m_limit;
    uint32_t m_rounds = 0;  // GET RESPONSE rounds asked for so far
    SecureBytes m_reply;
};

// GET RESPONSE with the class byte this program uses: 80 C0 00 00 le.
void BuildGetResponse(uint8_t le, uint8_t out[5]);
