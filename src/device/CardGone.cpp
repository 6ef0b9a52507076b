#include "device/CardGone.h"

#include <chrono>

#include "device/DevRecord.h"
#include "device/PcscHandles.h"

namespace {

// How long pcscd may take to look at a reader again after an exchange
// failed: its polling period (400 ms) twice, so that one look that comes
// late on a busy machine still counts. Only a card that stays in its reader
// after a failed exchange waits this long.
constexpr long kLookAgainMs = 800;

// The reader state's event count: pcscd counts every card that comes or
// goes, in the upper half of a state.
constexpr DWORD kEventCount = 0xFFFF0000;

// The reader has no card, or is no longer there to ask.
bool ReaderLost(DWORD eventState) {
    return (eventState & (SCARD_STATE_EMPTY | SCARD_STATE_UNAVAILABLE | SCARD_STATE_UNKNOWN)) != 0;
}

// Watches the reader from the card's last known state until a card leaves
// or comes (its event count moves), the reader goes, or pcscd has had time
// to look again. A context of its own, so that a check of presence on the
// record's context does not wait behind the watch.
bool LeavesWhileWatched(const char* reader, DWORD knownState) {
    PcscHandles watch;
    const LONG rv = watch.Establish(SCARD_SCOPE_SYSTEM);
    if (rv != SCARD_S_SUCCESS) return PcscSaysGone(rv);
    SCARD_READERSTATE state{};
    state.szReader = reader;
    state.dwCurrentState = SCARD_STATE_PRESENT | (knownState & kEventCount);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLookAgainMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const LONG changed =
            SCardGetStatusChange(watch.context(), static_cast<DWORD>(left.count()), &state, 1);
        if (changed != SCARD_S_SUCCESS) return PcscSaysGone(changed);
        if (ReaderLost(state.dwEventState)) return true;
        if ((state.dwEventState & kEventCount) != (state.dwCurrentState & kEventCount)) return true;
        // Another program came or went: the card is still there.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
}

// Asks the reader, through the card's own handle, whether the card is
// still there; `mayLag`: the failure may have come before pcscd saw the
// card leave.
bool CardStillThere(const DevRecord& rec, bool mayLag) {
    DWORD nameLen = 0, readerState = 0, protocol = 0, atrLen = 0;
    const LONG rv = SCardStatus(static_cast<SCARDHANDLE>(rec.card), nullptr, &nameLen, &readerState,
                                &protocol, nullptr, &atrLen);
    if (PcscSaysGone(rv)) return false;
    if (rv != SCARD_S_SUCCESS) return true;  // a reset card, or no answer: no sign it left
    if ((readerState & SCARD_ABSENT) != 0) return false;
    return !(mayLag && LeavesWhileWatched(rec.path, readerState));
}

}  // namespace

bool PcscSaysGone(LONG rv) {
    switch (rv) {
        case SCARD_W_REMOVED_CARD:
        case SCARD_E_NO_SMARTCARD:
        case SCARD_E_READER_UNAVAILABLE:
        case SCARD_E_UNKNOWN_READER:
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
            return true;
        default:
            return false;
    }
}

bool CardGoneAfter(const DevRecord& rec, LONG rv) {
    if (PcscSaysGone(rv)) return true;
    const bool mayLag = rv == SCARD_E_NOT_TRANSACTED || rv == SCARD_S_SUCCESS;
    return !CardStillThere(rec, mayLag);
}
