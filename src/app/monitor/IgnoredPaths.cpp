/*
 * Keeps the bounded list of refused paths behind one mutex, which every method takes, so a lookup
 * never sees a half-done change.
 */
#include "app/monitor/IgnoredPaths.h"

#include <algorithm>

void IgnoredPaths::Add(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A path already listed stays where it is, so adding it again does not make it newer.
    if (std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end()) return;
    // Full at 32: the front entry, the oldest, leaves first.
    if (m_paths.size() == kCapacity) m_paths.erase(m_paths.begin());
    m_paths.push_back(path);
}

bool IgnoredPaths::Contains(const char* path) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
}

void IgnoredPaths::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_paths.clear();
}

size_t IgnoredPaths::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paths.size();
}
