// The process-wide resource registry.
#include "cximage/CxResource.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Tables are kept as pointer and count without copying entries, so each registered table must
// outlive every lookup.
struct Registry {
    std::mutex lock;
    std::vector<std::pair<const CxResourceEntry*, size_t>> tables;
};
// Built on first use, so tables may register from static initialisers.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Compares ASCII letters without regard to case, so "png" matches "PNG". Strings of different
// lengths never match.
bool SameType(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return *a == *b;
}
}  // namespace

void CxRegisterResources(const CxResourceEntry* entries, size_t count) {
    if (!entries || !count) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.tables.emplace_back(entries, count);
}

const CxResourceEntry* CxFindResource(uint32_t id, const char* type) {
    if (!type) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Tables are searched newest first, so the last registered table wins; within one table, the
    // first match wins. The result points into that table.
    for (auto t = r.tables.rbegin(); t != r.tables.rend(); ++t)
        for (size_t i = 0; i < t->second; i++)
            if (t->first[i].id == id && SameType(t->first[i].type, type)) return &t->first[i];
    return nullptr;
}

std::vector<uint32_t> CxResourceIds(const char* type) {
    std::vector<uint32_t> ids;
    if (!type) return ids;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& table : r.tables)
        for (size_t i = 0; i < table.second; i++)
            if (SameType(table.first[i].type, type)) ids.push_back(table.first[i].id);
    // Sorting, then unique, removes ids that appear in more than one table.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}
