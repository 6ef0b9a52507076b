/*
 * One atomic holds an operation count in its high 32 bits and a cancel word in its low 32 bits.
 * Each change goes through a compare-exchange loop. Begin adds an operation and clears the word.
 * Set stores a word only while an operation runs, and Take clears a nonzero word. The last End
 * clears the word.
 */
#include "device/CancelWord.h"

namespace {

constexpr uint64_t kOneOperation = uint64_t{1} << 32;
constexpr uint64_t kWordMask = 0xFFFFFFFFu;

}  // namespace

void CancelWord::Begin() {
    uint64_t state = m_u8State.load();
    while (!m_u8State.compare_exchange_weak(state, (state & ~kWordMask) + kOneOperation)) {
    }
}

void CancelWord::End() {
    uint64_t state = m_u8State.load();
    for (;;) {
        if (state < kOneOperation) return;  // an end without its begin changes nothing
        uint64_t next = state - kOneOperation;
        if (next < kOneOperation) next = 0;
        if (m_u8State.compare_exchange_weak(state, next)) return;
    }
}

bool CancelWord::Set(uint32_t word) {
    uint64_t state = m_u8State.load();
    for (;;) {
        if (state < kOneOperation) return false;
        if (m_u8State.compare_exchange_weak(state, (state & ~kWordMask) | word)) return true;
    }
}

bool CancelWord::Take() {
    uint64_t state = m_u8State.load();
    for (;;) {
        if ((state & kWordMask) == 0) return false;
        if (m_u8State.compare_exchange_weak(state, state & ~kWordMask)) return true;
    }
}
