// The bio-enrollment replies keys send: enrolment steps, the UV retries,
// and any CBOR item skipped whole.
#include <cstddef>
#include <cstdint>

#include "device/ctap/CborReader.h"
#include "device/fingerprint/FpWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto len = static_cast<uint32_t>(size);
    BioEnrollReply reply;
    if (BioParseEnrollReply(data, len, &reply) == 0 && reply.templateIdLen > BIO_TEMPLATE_ID_MAX)
        __builtin_trap();
    uint32_t retries = 0;
    ParseUvRetries(data, len, &retries);
    CborReader reader(data, size);
    while (reader.Skip()) {
        if (reader.Offset(data) > size) __builtin_trap();
    }
    return 0;
}
