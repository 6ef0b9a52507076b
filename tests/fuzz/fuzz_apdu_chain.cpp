// A card's reply chained with GET RESPONSE: the input is a run of replies,
// each a length byte and that many bytes, as SCardTransmit hands them over.
#include <cstddef>
#include <cstdint>

#include "device/ApduChain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ApduChain chain(2048);
    size_t at = 0;
    uint32_t rounds = 0;  // GET RESPONSE rounds the chain asked for
    while (at < size) {
        const size_t len = data[at++];
        if (len > size - at) break;
        bool more = false;
        uint8_t le = 0;
        if (chain.Take(data + at, static_cast<uint32_t>(len), &more, &le) != 0 || !more) break;
        if (chain.Reply().size() > 2048 || ++rounds > APDU_CHAIN_MAX_PARTS) __builtin_trap();
        at += len;
    }
    return 0;
}
