// What the device code logs while a test looks: a logger of the test's own
// in place of the process's for the capture's life, so that a test can say
// how often a record was written.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/KaLog.h"

class LogCapture : public ILogger {
  public:
    LogCapture() : m_previous(KaLogInstall(this)) {}
    ~LogCapture() override { KaLogInstall(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    KaResult Configure(const void*) override { return KA_OK; }
    void Log(uint32_t, const char*, uint32_t, const char* text) override {
        m_texts.emplace_back(text);
    }

    // The records that give this result code ("u4Result = %08X").
    size_t ResultRecords(uint32_t code) const {
        char text[32];
        std::snprintf(text, sizeof(text), "u4Result = %08X", static_cast<unsigned>(code));
        return static_cast<size_t>(std::count(m_texts.begin(), m_texts.end(), text));
    }

    // The records that hold this text.
    size_t Containing(const std::string& part) const {
        return static_cast<size_t>(
            std::count_if(m_texts.begin(), m_texts.end(),
                          [&](const std::string& t) { return t.find(part) != std::string::npos; }));
    }

  private:
    ILogger* m_previous;
    std::vector<std::string> m_texts;
};
