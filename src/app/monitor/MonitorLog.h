// Log lines of the device threads carry the main window's source name, and
// lines that would repeat on every pass are thinned out.
#pragma once
#include <cstdint>

#include "runtime/KaLog.h"

#define TW_DLG_LOG(level, ...) LogPrintf((level), "TokenWardenDlg", __LINE__, __VA_ARGS__)

// A line that repeats while one condition lasts (a retry every 150 ms) is
// logged the first time and then every 50th time, so it cannot flood the
// ring. Restart() when the condition ends or changes.
class LogThrottle {
  public:
    static constexpr uint32_t kEvery = 50;

    // True when this occurrence is to be logged.
    bool Tick() { return m_count++ % kEvery == 0; }
    void Restart() { m_count = 0; }
    uint32_t count() const { return m_count; }

  private:
    uint32_t m_count = 0;
};
