// Names of the objects the library shares between processes. The texts are
// the same on every platform so that every process builds the same name; on
// this platform the private namespace is only a name prefix (there are no
// boundary descriptors or integrity labels to manage).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

constexpr const char KA_LIBRARY_GUID[] = "D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
constexpr const char KA_BOUNDARY_NAME[] = "BOUNDARY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
constexpr const char KA_NAMESPACE_ALIAS[] = "NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
constexpr const char KA_SECTION_KIND[] = "\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
constexpr const char KA_EVENT_KIND[] = "\\Event";
constexpr const char KA_MUTEX_KIND[] = "\\Mutex";
constexpr const char KA_GLOBAL_PREFIX[] = "Global";
constexpr uint32_t KA_OBJECT_NAME_CAPACITY = 260;

#pragma pack(push, 1)
struct KaNamespaceRecord {
    uint32_t u4Module;
    uint32_t u4Boundary;
    uint32_t u4Namespace;
    char szBoundaryName[260];
    char szNamespaceAlias[260];
    uint32_t u4RefCount;
};
#pragma pack(pop)
static_assert(sizeof(KaNamespaceRecord) == 536);
static_assert(offsetof(KaNamespaceRecord, szBoundaryName) == 12);
static_assert(offsetof(KaNamespaceRecord, szNamespaceAlias) == 272);
static_assert(offsetof(KaNamespaceRecord, u4RefCount) == 532);

KaResult KaNamespaceInit(KaNamespaceRecord* copyOut);
KaResult KaNamespaceClose();

// "Global" when useGlobal is set or the system predates private namespaces,
// else the namespace alias. out holds KA_OBJECT_NAME_CAPACITY bytes.
KaResult KaObjectNamePrefix(uint32_t useGlobal, char* out);
KaResult KaSectionName(uint32_t useGlobal, const char* name, char* out, uint32_t capacity);
KaResult KaEventName(uint32_t useGlobal, const char* name, char* out, uint32_t capacity);
KaResult KaMutexName(uint32_t useGlobal, const char* name, char* out, uint32_t capacity);

// The one fixed mapping from an object name to a POSIX shared-memory name:
// the same input gives the same output in every process. kindTag separates
// object kinds ("mtx", "evt", "sec"). Long names are shortened with a hash.
void KaPosixObjectName(const char* objectName, const char* kindTag, char* out, size_t capacity);
