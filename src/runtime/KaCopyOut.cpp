/*
 * Copy-out helpers that follow the size-query convention. The in/out size holds the capacity on
 * entry and the needed size or count on return, and data is copied only when an output is given
 * and large enough.
 */
#include <cstring>

#include "runtime/KaCommon.h"

KaResult KaCopyOutString(const char* src, size_t length, char* out, uint32_t* size) {
    if (size == nullptr) return KA_E_INVALID_PARAM;
    size_t needed = length + 1;
    if (needed > UINT32_MAX) return KA_E_TOO_LARGE;
    uint32_t capacity = *size;
    *size = static_cast<uint32_t>(needed);
    if (out == nullptr) return KA_OK;
    if (capacity < needed) return KA_E_BUFFER_TOO_SMALL;
    if (length != 0) std::memcpy(out, src, length);
    out[length] = '\0';
    return KA_OK;
}

KaResult KaCopyOutArray(const void* src, uint32_t count, void* out, uint32_t* outCount,
                        size_t elementSize) {
    if (outCount == nullptr) return KA_E_INVALID_PARAM;
    if (out == nullptr) {
        *outCount = count;
        return KA_OK;
    }
    if (*outCount < count) {
        *outCount = count;
        return KA_E_BUFFER_TOO_SMALL;
    }
    // The byte count is count * elementSize. KaCopyOutBytes passes element size 1.
    if (count != 0 && elementSize != 0) std::memcpy(out, src, count * elementSize);
    *outCount = count;
    return KA_OK;
}

KaResult KaCopyOutBytes(const void* src, uint32_t length, void* out, uint32_t* outLength) {
    return KaCopyOutArray(src, length, out, outLength, 1);
}
