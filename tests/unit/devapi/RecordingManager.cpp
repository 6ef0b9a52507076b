/*
 * A recording device-manager double writes each call it receives into a shared RecordingLog,
 * guarded by the log's mutex. RegisterRecording creates a record with vid 0x3A5B and registers it,
 * together with a manager bound to the log, in the DevHandleMap singleton, returning what Register
 * returns. FidoGetDevInfo counts itself busy and blocks until the log's released flag is set, so a
 * test can call Disconnect while a call is in flight. Disconnect notes whether that happened and
 * then deletes the record.
 */
#include "RecordingManager.h"

#include <memory>

#include "device/DevHandleMap.h"

// Counts the call and sets disconnectedWhileBusy when any FidoGetDevInfo is still counted as busy,
// then frees the record.
uint32_t RecordingManager::Disconnect(DevRecord* h) {
    std::lock_guard<std::mutex> guard(m_log->lock);
    ++m_log->disconnects;
    if (m_log->busy.load() != 0) m_log->disconnectedWhileBusy = true;
    delete h;
    return 0;
}

// Copies seedLen bytes of the seed, so a test can inspect them after the caller's buffer is gone.
uint32_t RecordingManager::OTPWriteHotpSeed(DevRecord*, const uint8_t* seed, uint32_t seedLen,
                                            uint32_t digits) {
    std::lock_guard<std::mutex> guard(m_log->lock);
    ++m_log->seedCalls;
    m_log->seed.assign(seed, seed + seedLen);
    m_log->seedLen = seedLen;
    m_log->digits = digits;
    return 0;
}

uint32_t RecordingManager::FidoSetInterfaces(DevRecord*, uint8_t disableMask) {
    std::lock_guard<std::mutex> guard(m_log->lock);
    m_log->disableMask = disableMask;
    return 0;
}

uint32_t RecordingManager::FidoHIDCheckState(DevRecord*, uint32_t* presentOut) {
    *presentOut = 1;
    return 0;
}

// Busy is raised before waiting, so a Disconnect during the wait is recorded. Entered plus
// notify_all tell the test the call is inside; the wait then lasts until the test sets released.
uint32_t RecordingManager::FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) {
    m_log->busy.fetch_add(1);
    {
        std::unique_lock<std::mutex> guard(m_log->lock);
        m_log->entered = true;
        m_log->cv.notify_all();
        m_log->cv.wait(guard, [this] { return m_log->released; });
    }
    // The record must still be alive here, whatever happened meanwhile.
    out->m_u2Vid = h->vid;
    m_log->busy.fetch_sub(1);
    return 0;
}

uint32_t RegisterRecording(RecordingLog* log) {
    auto* rec = new DevRecord;
    rec->vid = 0x3A5B;
    return DevHandleMap::Instance().Register(std::make_unique<RecordingManager>(log), rec);
}
