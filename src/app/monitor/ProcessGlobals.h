// The state the pages share about the connected key. The UI thread owns it:
// the device threads hand their readings over inside their messages, and only
// the UI thread's handlers write these values. The words that other threads
// read (workers, the device threads) are atomics.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

#include "device/DevInfoBlock.h"

// Handle of the connected key, 0 when none. Published by the arrival handler,
// cleared by the removal handler; workers get a copy when they start.
extern std::atomic<uint32_t> g_hDevice;
// What the connected key said about itself; zero when none. UI thread only.
extern DevInfoBlock g_blkDevInfo;
// Page shown: 1 product, 2 FIDO, 3 HOTP, 4 fingerprints, 5 settings, 6 TOTP.
extern int g_nPageIndex;
// Set while the settings page rewrites the key's interfaces: both device
// threads stand still.
extern std::atomic<uint32_t> g_bSettingDevice;
// One device operation of the pages at a time; take it with DevBusyGuard.
extern std::atomic<uint32_t> g_bDevBusy;
// The fingerprint list must be read again (after a PIN change or a reset).
extern std::atomic<uint32_t> g_bFpListStale;
// PIN limits read on connect.
extern uint32_t g_u4MinPinLen;
extern uint32_t g_u4ComplexPinStatus;
// Bumped on every arrival and removal. Code that waited (a modal dialog, a
// worker) compares it with the value it started with: a change means the key
// it worked for is gone, so no device call and no state write follow.
extern std::atomic<uint32_t> g_u4DevGeneration;

// What holds the busy flag, for the message of an action that finds it
// held. A guard taken on a thread holds it for that thread's own work; one
// handed over to a worker says what the worker does.
enum class DevBusyReason : uint32_t {
    // A code waits for the key's button (and any other holder).
    kCodeTouch = 0,
    // The passkey list is being read.
    kPasskeysRead = 1,
};

// The busy flag, taken by compare-exchange and released on every path out
// of the scope that took it. User actions take it through KeyTurn
// (app/common/KeyTurn.h), which says why when it is held.
class DevBusyGuard {
  public:
    DevBusyGuard();
    ~DevBusyGuard();
    DevBusyGuard(const DevBusyGuard&) = delete;
    DevBusyGuard& operator=(const DevBusyGuard&) = delete;
    // The flag goes with the guard (to a worker that outlives the scope).
    DevBusyGuard(DevBusyGuard&& other) noexcept : m_owned(std::exchange(other.m_owned, false)) {}
    DevBusyGuard& operator=(DevBusyGuard&&) = delete;

    // False when another operation holds the flag: do not touch the key.
    bool owned() const { return m_owned; }
    // Hands the flag to work that goes on by itself (a worker), which holds
    // it for `why` until the returned guard ends. The thread that took it
    // holds it no longer.
    DevBusyGuard HandOver(DevBusyReason why = DevBusyReason::kCodeTouch);

  private:
    bool m_owned;
};

// While the flag is held: what for.
DevBusyReason DevBusyHeldFor();
// Whether the calling thread holds the flag itself: a guard it took and has
// not handed over.
bool DevBusyHeldByThisThread();

// The generation a piece of work started with, and whether it still holds.
class DevGeneration {
  public:
    DevGeneration() : m_value(g_u4DevGeneration.load()) {}
    bool Current() const { return g_u4DevGeneration.load() == m_value; }
    uint32_t value() const { return m_value; }

  private:
    uint32_t m_value;
};
