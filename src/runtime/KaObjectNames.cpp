/*
 * Builds the names shared objects are made under: a prefix, a kind text and the caller's name
 * joined in that order, and a fixed mapping from such a name to a POSIX shared-memory name. The
 * prefix is "Global" or the namespace alias kept in one process-wide record. KaNamespaceInit and
 * KaNamespaceClose count that record up and down under a mutex, and KaObjectNamePrefix opens and
 * closes it around each read, so the read leaves the count as it was.
 */
#include "runtime/KaObjectNames.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"

namespace {

// Guards g_record: every read and write of the record happens under this lock.
std::mutex g_recordLock;
KaNamespaceRecord g_record{};

constexpr uint32_t kNamespaceOpen = 1;

// FNV-1a over the bytes of text up to its terminator, starting from basis; each byte is XORed in,
// then the value is multiplied.
uint64_t Fnv1a(const char* text, uint64_t basis) {
    uint64_t h = basis;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= *p;
        h *= 0x100000001B3ULL;
    }
    return h;
}

// A null name gives the prefix and kind alone; any piece that does not fit in capacity makes the
// result KA_E_TOO_LARGE.
KaResult BuildName(uint32_t useGlobal, const char* kind, const char* name, char* out,
                   uint32_t capacity) {
    if (out == nullptr || capacity == 0) return KA_E_INVALID_PARAM;
    char prefix[KA_OBJECT_NAME_CAPACITY];
    KaResult r = KaObjectNamePrefix(useGlobal, prefix);
    if (r != KA_OK) return r;
    out[0] = '\0';
    if (!KaStrCopy(out, capacity, prefix) || !KaStrCat(out, capacity, kind) ||
        (name != nullptr && !KaStrCat(out, capacity, name)))
        return KA_E_TOO_LARGE;
    return KA_OK;
}

}  // namespace

KaResult KaNamespaceInit(KaNamespaceRecord* copyOut) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    // A zero u4Namespace marks the record unopened: the first init fills it with a count of 1, and
    // later ones only count up.
    if (g_record.u4Namespace == 0) {
        std::memset(&g_record, 0, sizeof(g_record));
        KaStrCopy(g_record.szBoundaryName, sizeof(g_record.szBoundaryName), KA_BOUNDARY_NAME);
        KaStrCopy(g_record.szNamespaceAlias, sizeof(g_record.szNamespaceAlias), KA_NAMESPACE_ALIAS);
        g_record.u4Boundary = kNamespaceOpen;
        g_record.u4Namespace = kNamespaceOpen;
        g_record.u4RefCount = 1;
    } else {
        ++g_record.u4RefCount;
    }
    if (copyOut != nullptr) *copyOut = g_record;
    return KA_OK;
}

KaResult KaNamespaceClose() {
    std::lock_guard<std::mutex> guard(g_recordLock);
    // A close with the count already at 0 changes nothing; the last close marks the record
    // unopened, so the next init fills it again.
    if (g_record.u4RefCount > 0 && --g_record.u4RefCount == 0) {
        g_record.u4Namespace = 0;
        g_record.u4Boundary = 0;
    }
    return KA_OK;
}

KaResult KaObjectNamePrefix(uint32_t useGlobal, char* out) {
    if (out == nullptr) return KA_E_INVALID_PARAM;
    // useGlobal, or a system below that type value, gives the fixed global prefix without touching
    // the record.
    if (useGlobal != 0 || KaGetOsType() < 0x225) {
        KaStrCopy(out, KA_OBJECT_NAME_CAPACITY, KA_GLOBAL_PREFIX);
        return KA_OK;
    }
    KaNamespaceRecord record{};
    KaResult r = KaNamespaceInit(&record);
    if (r != KA_OK) return r;
    // The alias is read from the copy taken under the lock, so closing first does not affect it.
    KaNamespaceClose();
    KaStrCopy(out, KA_OBJECT_NAME_CAPACITY, record.szNamespaceAlias);
    return KA_OK;
}

KaResult KaSectionName(uint32_t useGlobal, const char* name, char* out, uint32_t capacity) {
    return BuildName(useGlobal, KA_SECTION_KIND, name, out, capacity);
}
KaResult KaEventName(uint32_t useGlobal, const char* name, char* out, uint32_t capacity) {
    return BuildName(useGlobal, KA_EVENT_KIND, name, out, capacity);
}
KaResult KaMutexName(uint32_t useGlobal, const char* name, char* out, uint32_t capacity) {
    return BuildName(useGlobal, KA_MUTEX_KIND, name, out, capacity);
}

void KaPosixObjectName(const char* objectName, const char* kindTag, char* out, size_t capacity) {
    // Short enough for NAME_MAX with room for the prefix and the hash.
    constexpr size_t kMaxEscaped = 160;
    std::string escaped;
    // Session-local names stay per user, as a logon session's would.
    if (std::strncmp(objectName, "Local\\", 6) == 0)
        escaped += "u" + std::to_string(geteuid()) + "-";
    // Letters, digits, '-', '_' and '.' are kept; every other byte becomes '%' and two upper-case
    // hex digits, e.g. a space becomes %20, so no '/' is left in the name.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(objectName); *p; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            *p == '-' || *p == '_' || *p == '.') {
            escaped += static_cast<char>(*p);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", *p);
            escaped += hex;
        }
    }
    // The hash is '~' plus 32 hex digits, 33 characters, so the text is cut to 127 and ends at
    // exactly 160. Both hashes run over the unescaped name, so names that differ only past the cut
    // still differ.
    if (escaped.size() > kMaxEscaped) {
        char hash[40];
        std::snprintf(hash, sizeof(hash), "~%016llx%016llx",
                      static_cast<unsigned long long>(Fnv1a(objectName, 0xCBF29CE484222325ULL)),
                      static_cast<unsigned long long>(Fnv1a(objectName, 0x84222325CBF29CE4ULL)));
        escaped.resize(kMaxEscaped - 33);
        escaped += hash;
    }
    std::snprintf(out, capacity, "/ka.%s.%s", kindTag, escaped.c_str());
}
