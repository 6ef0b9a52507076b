// The paths that refused access (the FIDO interface without the rights to
// open it): the list thread passes over them. A bounded set behind a mutex:
// with room for one path, two refusing interfaces would push each other out
// and be retried for ever.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class IgnoredPaths {
  public:
    static constexpr size_t kCapacity = 32;

    // Adds the path; when the set is full the oldest path leaves it.
    void Add(const std::string& path);
    bool Contains(const char* path) const;
    void Clear();
    // Forgets the paths that are no longer listed (the device went away).
    // `listed` answers whether a path is in the current list.
    template <typename Listed>
    void KeepOnly(Listed listed) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> kept;
        for (auto& path : m_paths)
            if (listed(path.c_str())) kept.push_back(std::move(path));
        m_paths.swap(kept);
    }
    size_t Size() const;

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_paths;  // oldest first
};
