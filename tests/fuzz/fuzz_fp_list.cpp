// The fingerprint lists keys send: the maker's template list and the CTAP
// 2.1 enumerateEnrollments reply.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/fingerprint/FpWire.h"

namespace {
void Check(const FpList& list) {
    if (list.count > FP_LIST_MAX) __builtin_trap();
    for (uint32_t i = 0; i < list.count; ++i)
        if (strnlen(list.entries[i].name, sizeof(list.entries[i].name)) > FP_NAME_MAX)
            __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FpList list;
    std::memset(&list, 0xA5, sizeof(list));
    FpParseTemplateList(data, static_cast<uint32_t>(size), &list);
    Check(list);
    std::memset(&list, 0xA5, sizeof(list));
    BioParseEnrollments(data, static_cast<uint32_t>(size), &list);
    Check(list);
    return 0;
}
