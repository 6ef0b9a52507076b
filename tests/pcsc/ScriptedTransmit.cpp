/*
 * Replaces SCardTransmit through the linker's __wrap_/__real_ symbol pair. Every call is counted,
 * and while a failure code is set the call returns that code with no reply bytes instead of
 * reaching the card. FailTransmits sets the code and zeroes the count; SCARD_S_SUCCESS restores
 * the pass-through.
 */
#include "ScriptedTransmit.h"

#include <atomic>

extern "C" LONG __real_SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci,
                                     LPCBYTE send, DWORD sendLen, SCARD_IO_REQUEST* recvPci,
                                     LPBYTE recv, LPDWORD recvLen);

namespace {

std::atomic<LONG> g_code{SCARD_S_SUCCESS};
std::atomic<int> g_transmits{0};

}  // namespace

extern "C" LONG __wrap_SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci,
                                     LPCBYTE send, DWORD sendLen, SCARD_IO_REQUEST* recvPci,
                                     LPBYTE recv, LPDWORD recvLen) {
    ++g_transmits;
    const LONG code = g_code.load();
    if (code != SCARD_S_SUCCESS) {
        // The caller sees an empty reply along with the error.
        if (recvLen != nullptr) *recvLen = 0;
        return code;
    }
    return __real_SCardTransmit(card, sendPci, send, sendLen, recvPci, recv, recvLen);
}

namespace scripted {

void FailTransmits(LONG code) {
    g_code.store(code);
    g_transmits.store(0);
}

int Transmits() {
    return g_transmits.load();
}

}  // namespace scripted
