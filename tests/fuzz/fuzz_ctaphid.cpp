// CTAPHID reply reassembly: the input is a run of 64-byte packets for a
// reply on channel 01 02 03 04 (or, when the first byte is odd, an INIT
// reply on the broadcast channel with the nonce 11 22 ... 88).
#include <cstddef>
#include <cstdint>

#include "device/CtapHidReply.h"
#include "device/HidChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kNonce[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    if (size == 0) return 0;
    const bool init = data[0] & 1;
    CtapHidReply reply(init ? 0xFFFFFFFF : 0x01020304, init ? CTAPHID_INIT : CTAPHID_CBOR,
                       init ? kNonce : nullptr);
    for (size_t at = 1; at + CTAPHID_PACKET <= size; at += CTAPHID_PACKET) {
        const CtapHidVerdict v = reply.Take(data + at);
        if (v == CtapHidVerdict::Complete || v == CtapHidVerdict::ErrorReply) {
            // The frame is whole: its length is what its header says.
            const SecureBytes& f = reply.Frame();
            if (f.size() < 7) __builtin_trap();
            const uint32_t bcnt = static_cast<uint32_t>(f[5]) << 8 | f[6];
            if (f.size() != 7 + bcnt && v == CtapHidVerdict::Complete) __builtin_trap();
            break;
        }
        if (v == CtapHidVerdict::Busy || v == CtapHidVerdict::BadFrame) break;
    }
    return 0;
}
