/*
 * Captures what the process logs into a private ring. The constructor builds a CKaLogger in ring
 * mode under per-process names, opens a reader on the same section, installs the logger and starts
 * a thread that drains the reader every 5 ms. Text and Records drain once more under the same
 * mutex before copying, and the destructor stops that thread before putting back the previous
 * logger.
 */
#include "RingCapture.h"

#include <unistd.h>

#include <chrono>
#include <vector>

RingCapture::RingCapture(const std::string& tag) {
    // The pid in every name keeps test processes apart, e.g. tag "x" in pid 1234 gives
    // "{TwTestSecretsRing-x-1234}".
    const std::string suffix = tag + "-" + std::to_string(getpid());
    m_section = "{TwTestSecretsRing-" + suffix + "}";
    m_mutex = "{TwTestSecretsRingMutex-" + suffix + "}";
    m_fileMutex = "{TwTestSecretsFile-" + suffix + "}";
    // m_params keeps pointers into m_section and m_mutex, so those strings must not change while
    // the logger lives.
    m_params.sectionName = m_section.c_str();
    m_params.mutexName = m_mutex.c_str();
    m_params.capacity = 1024;
    m_logger = std::make_unique<CKaLogger>(m_params, m_fileMutex.c_str());
    KaLoggerConfig config{};
    config.u4Mode = KA_LOGGER_RING;
    m_ok = m_logger->Configure(&config) == KA_OK && m_reader.Open(m_section.c_str(), true) == KA_OK;
    if (!m_ok) return;
    m_previous = KaLogInstall(m_logger.get());
    m_thread = std::thread([this] {
        while (!m_stop) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

RingCapture::~RingCapture() {
    if (!m_ok) return;
    m_stop = true;
    m_thread.join();
    KaLogInstall(m_previous);
}

void RingCapture::Drain() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<KaLogRecord> records(64);
    size_t n;
    while ((n = m_reader.Read(records.data(), records.size())) != 0)
        for (size_t i = 0; i < n; ++i) {
            m_text.append(records[i].szText).append("\n");
            m_records.push_back({records[i].szSourceFile, records[i].u4Line, records[i].szText});
        }
}

std::string RingCapture::Text() {
    Drain();
    std::lock_guard<std::mutex> g(m_lock);
    return m_text;
}

std::vector<RingCapture::Entry> RingCapture::Records() {
    Drain();
    std::lock_guard<std::mutex> g(m_lock);
    return m_records;
}
