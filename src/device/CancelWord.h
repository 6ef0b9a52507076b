// A channel's cancel word and the operations that wait for the user (a
// touch, a finger, the button) that it belongs to. A cancel reaches only an
// operation that runs: one asked for while none runs is dropped, and each
// operation starts without one, so a cancel that raced the end of the last
// operation never ends the next one. A cancel asked for between two
// exchanges of a running operation waits for its next exchange.
//
// Lock-free: the cancel comes from another thread, beside the running
// exchange that holds the device lock.
#pragma once
#include <atomic>
#include <cstdint>

class CancelWord {
  public:
    // An operation that waits for the user starts: no cancel is pending.
    void Begin();
    // It ends; when no other one runs, nothing is left pending.
    void End();
    // Asks the running operation to stop; false (and nothing kept) when
    // none runs.
    bool Set(uint32_t word);
    // The running exchange acts on a pending cancel: true once per cancel.
    bool Take();
    // Operations running, for tests.
    uint32_t Running() const { return static_cast<uint32_t>(m_u8State.load() >> 32); }

  private:
    // The operations running in the high half, the cancel word in the low.
    std::atomic<uint64_t> m_u8State{0};
};
