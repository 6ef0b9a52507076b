// What the page tests know of the pages' calls to the key: the FIDO and
// fingerprint pages' calls, for the tables that count them, whether a call
// comes from a page action that forgot to take the key, and whether a log
// record comes from the pages.
#pragma once
#include <QCoreApplication>
#include <QThread>
#include <string>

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

// Whether a device call made now comes from the UI thread while nothing
// holds the busy flag: a page action that reached the key without taking it
// (every action takes it first, app/common/KeyTurn.h).
inline bool IsUnguardedUiCall() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread() && g_bDevBusy.load() == 0;
}

// Whether a log record from `source` comes from the program's pages and
// dialogs rather than from the device layer or the runtime below it.
inline bool FromThePages(const std::string& source) {
    return source.find("/src/device/") == std::string::npos &&
           source.find("/src/runtime/") == std::string::npos;
}
