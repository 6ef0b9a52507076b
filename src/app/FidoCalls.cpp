/*
 * Holds the FIDO call table behind one shared pointer. Real binds every entry to the device API.
 * CurrentFidoCalls hands out a shared copy of the pointer, and ScopedFidoCalls swaps another table
 * in and puts the old one back. Atomic loads and stores let threads read the slot while a test
 * replaces it.
 */
#include "app/FidoCalls.h"

#include <atomic>

#include "device/DevApi.h"

FidoCalls FidoCalls::Real() {
    FidoCalls calls;
    calls.FidoSetPin = ::FidoSetPin;
    calls.FidoChangePin = ::FidoChangePin;
    calls.FidoVerifyPin = ::FidoVerifyPin;
    calls.FidoReset = ::FidoReset;
    calls.FidoGetDevInfo = ::FidoGetDevInfo;
    calls.FidoEnumCredentials = ::FidoEnumCredentials;
    calls.FidoDeleteCredential = ::FidoDeleteCredential;
    calls.FidoFpEnroll = ::FidoFpEnroll;
    calls.FidoFpEnrollNoAuth = ::FidoFpEnrollNoAuth;
    calls.FidoFpGetEnrollState = ::FidoFpGetEnrollState;
    calls.FidoFpVerify = ::FidoFpVerify;
    calls.FidoFpDelete = ::FidoFpDelete;
    calls.FidoFpRename = ::FidoFpRename;
    calls.FidoFpEnum = ::FidoFpEnum;
    calls.FidoFpGetInfo = ::FidoFpGetInfo;
    calls.FidoCancel = ::FidoCancel;
    return calls;
}

namespace {

// Made from Real on first use; as a function-local static it is built once, even with several
// threads.
std::shared_ptr<const FidoCalls>& Slot() {
    static std::shared_ptr<const FidoCalls> slot =
        std::make_shared<const FidoCalls>(FidoCalls::Real());
    return slot;
}

}  // namespace

std::shared_ptr<const FidoCalls> CurrentFidoCalls() {
    return std::atomic_load(&Slot());
}

ScopedFidoCalls::ScopedFidoCalls(FidoCalls calls)
    : m_previous(std::atomic_exchange(
          &Slot(),
          std::shared_ptr<const FidoCalls>(std::make_shared<const FidoCalls>(std::move(calls))))) {}

// Restores the table that was in place at construction, so nested scopes unwind in reverse order.
ScopedFidoCalls::~ScopedFidoCalls() {
    std::atomic_store(&Slot(), m_previous);
}
