// A benchmark's private folder, made in $TMPDIR (else /tmp) and removed with
// everything in it when the benchmark is done.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// The folder temporary files go to.
inline std::string BenchTempRoot() {
    const char* root = getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

class BenchFolder {
  public:
    explicit BenchFolder(const std::string& prefix) {
        std::string tmpl = BenchTempRoot() + "/" + prefix + "-XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) m_path = tmpl;
    }
    ~BenchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};
