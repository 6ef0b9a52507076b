#include "device/DevHandleMap.h"

DevEntry::~DevEntry() {
    if (manager != nullptr) manager->Disconnect(rec);
}

DevHandleMap& DevHandleMap::Instance() {
    // Never destroyed: threads the program does not wait for may still
    // look a handle up while the process ends.
    static DevHandleMap* map = new DevHandleMap;
    return *map;
}

uint32_t DevHandleMap::Register(std::unique_ptr<IDevManager> manager, DevRecord* rec) {
    auto entry = std::make_shared<DevEntry>(std::move(manager), rec);
    std::lock_guard<std::mutex> guard(m_lock);
    // The next free value after the last one given; 0 is "no device".
    for (uint64_t tries = 0; tries < 0xFFFFFFFFull; ++tries) {
        uint32_t handle = m_next++;
        if (m_next == 0) m_next = 1;
        if (handle == 0 || m_map.count(handle) != 0) continue;
        m_map.emplace(handle, std::move(entry));
        return handle;
    }
    return 0;  // every value is taken: the entry closes the device on its way out
}

std::shared_ptr<DevEntry> DevHandleMap::Find(uint32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(handle);
    return it == m_map.end() ? nullptr : it->second;
}

std::shared_ptr<DevEntry> DevHandleMap::Unregister(uint32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(handle);
    if (it == m_map.end()) return nullptr;
    std::shared_ptr<DevEntry> entry = std::move(it->second);
    m_map.erase(it);
    return entry;
}

size_t DevHandleMap::Size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_map.size();
}
