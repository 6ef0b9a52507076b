// What the page tests know of the pages' calls to the key: the FIDO and
// fingerprint pages' calls, for the tables that count them, whether a call
// comes from a page action that forgot to take the key (and a table that
// counts those), and whether a log record comes from the pages.
#pragma once
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>

#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"

// X(name) for each call of the FIDO and fingerprint pages and their dialogs
// (the device information read again after a reset aside).
#define TW_FIDO_PAGE_CALLS(X) \
    X(FidoSetPin)             \
    X(FidoChangePin)          \
    X(FidoVerifyPin)          \
    X(FidoReset)              \
    X(FidoEnumCredentials)    \
    X(FidoDeleteCredential)   \
    X(FidoFpEnroll)           \
    X(FidoFpEnrollNoAuth)     \
    X(FidoFpGetEnrollState)   \
    X(FidoFpVerify)           \
    X(FidoFpDelete)           \
    X(FidoFpRename)           \
    X(FidoFpEnum)             \
    X(FidoFpGetInfo)

// Whether a device call made now comes from the UI thread without the
// busy flag in the UI thread's own hands: a page action that reached the key
// without taking it (every action takes it first, app/common/KeyTurn.h), or
// a call made while other work (a worker it was handed to) holds it.
inline bool IsUnguardedUiCall() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread() &&
           !DevBusyHeldByThisThread();
}

// `table` with each page call it has counted into `unguarded` when it is
// made by the UI thread without the busy flag (IsUnguardedUiCall).
inline DeviceApiTable CountingUnguardedUiCalls(DeviceApiTable table,
                                               std::shared_ptr<std::atomic<int>> unguarded) {
    auto check = [&unguarded](auto& call) {
        if (!call) return;
        call = [inner = call, unguarded](auto... args) {
            if (IsUnguardedUiCall()) ++*unguarded;
            return inner(args...);
        };
    };
#define TW_CHECKED(name) check(table.name);
    TW_FIDO_PAGE_CALLS(TW_CHECKED)
    TW_CHECKED(FidoGetDevInfo)
    TW_CHECKED(FidoCancel)
#undef TW_CHECKED
    return table;
}

// Whether a log record from `source` comes from the program's pages and
// dialogs rather than from the device layer or the runtime below it.
inline bool FromThePages(const std::string& source) {
    return source.find("/src/device/") == std::string::npos &&
           source.find("/src/runtime/") == std::string::npos;
}
