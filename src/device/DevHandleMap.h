// The device API's handles: small integers handed out by a registry, each
// naming one open device (its manager and its record). The lock is held
// only to look up, insert and erase, never across a manager call. Callers
// hold a shared reference to the entry while they use it, so a disconnect
// that races a running call only takes the handle away: the device is
// closed when the last call on it has returned.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "device/IDevManager.h"

struct DevEntry {
    DevEntry(std::unique_ptr<IDevManager> m, DevRecord* r) : manager(std::move(m)), rec(r) {}
    ~DevEntry();
    DevEntry(const DevEntry&) = delete;
    DevEntry& operator=(const DevEntry&) = delete;

    std::unique_ptr<IDevManager> manager;
    DevRecord* rec;
};

class DevHandleMap {
  public:
    static DevHandleMap& Instance();

    // A new handle for the open device (0 when no handle is free).
    uint32_t Register(std::unique_ptr<IDevManager> manager, DevRecord* rec);
    // The entry of the handle, or null.
    std::shared_ptr<DevEntry> Find(uint32_t handle);
    // Removes the handle and returns its entry (null when unknown).
    std::shared_ptr<DevEntry> Unregister(uint32_t handle);
    size_t Size();

  private:
    std::mutex m_lock;
    std::map<uint32_t, std::shared_ptr<DevEntry>> m_map;
    uint32_t m_next = 1;
};
