// A manager without a key for the device API's tests: it records the
// arguments its slots receive and can hold a call open until released.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/managers/DevManagerBase.h"

struct RecordingLog {
    std::mutex lock;
    std::vector<uint8_t> seed;
    uint32_t seedLen = 0xFFFFFFFF;
    uint32_t digits = 0xFFFFFFFF;
    int seedCalls = 0;
    uint8_t disableMask = 0xFF;
    int disconnects = 0;
    bool disconnectedWhileBusy = false;
    std::atomic<int> busy{0};
    // A blocking call waits here until released.
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
};

class RecordingManager : public DevManagerBase {
  public:
    explicit RecordingManager(RecordingLog* log) : m_log(log) {}

    uint32_t Disconnect(DevRecord* h) override;
    uint32_t OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                              uint32_t digits) override;
    uint32_t FidoSetInterfaces(DevRecord* h, uint8_t disableMask) override;
    uint32_t FidoHIDCheckState(DevRecord* h, uint32_t* presentOut) override;
    // Blocks until the log is released; touches the record meanwhile.
    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;

  private:
    RecordingLog* m_log;
};

// Registers a recording manager over a fresh record; returns the handle.
uint32_t RegisterRecording(RecordingLog* log);
