// The log ring as any local user reads it: a private ring installed as the
// process's logger, drained by a reader thread while a test runs, so that
// the test can look for what must never be there.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log/KaLogRingReader.h"
#include "runtime/log/KaLogger.h"

class RingCapture {
  public:
    explicit RingCapture(const std::string& tag);
    ~RingCapture();
    RingCapture(const RingCapture&) = delete;
    RingCapture& operator=(const RingCapture&) = delete;

    bool Ok() const { return m_ok; }
    // Every record's text read so far, one a line.
    std::string Text();
    // What a reader of the ring tells records apart by.
    struct Entry {
        std::string source;
        uint32_t line;
        std::string text;
    };
    // Every record read so far, in order.
    std::vector<Entry> Records();

  private:
    void Drain();

    std::string m_section, m_mutex, m_fileMutex;
    KaLogRingParams m_params;
    std::unique_ptr<CKaLogger> m_logger;
    ILogger* m_previous = nullptr;
    KaLogRingReader m_reader;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::string m_text;
    std::vector<Entry> m_records;
};
