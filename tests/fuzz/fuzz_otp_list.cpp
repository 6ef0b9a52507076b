// The OTP account listing as keys send it: the input is cut into list
// parts (each part's length is its first byte), gathered and parsed; and
// the whole input read as a refresh reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "device/otp/OtpWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto acc = std::make_unique<OtpListAccumulator>();
    size_t at = 0;
    bool more = true;
    while (more && at < size) {
        const size_t n = data[at++];
        const size_t take = n < size - at ? n : size - at;
        if (acc->AppendPart(data + at, static_cast<uint32_t>(take), &more) != 0) break;
        at += take;
    }
    auto table = std::make_unique<OtpAccountTable>();
    uint32_t count = 0;
    acc->Parse(table.get(), &count);
    if (count > OTP_TABLE_MAX || table->count != count) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
        const OtpAccountRecord& r = table->records[i];
        if (strnlen(r.name, sizeof(r.name)) > OTP_TEXT_MAX ||
            strnlen(r.issuer, sizeof(r.issuer)) > OTP_TEXT_MAX ||
            strnlen(r.code, sizeof(r.code)) > OTP_CODE_MAX)
            __builtin_trap();
    }
    OtpAccountRecord rec{};
    uint32_t used = 0;
    if (OTPParseAccountToken(data, static_cast<uint32_t>(size), &rec, &used) == 0 && used > size)
        __builtin_trap();
    return 0;
}
