#include "device/PcscHandles.h"

PcscHandles::~PcscHandles() {
    PcscClose(m_card, m_context);
}

// A handle is taken only from a call that succeeded: what a failed call
// leaves in its output is nothing to give back.
LONG PcscHandles::Establish(DWORD scope) {
    SCARDCONTEXT context = 0;
    const LONG rv = SCardEstablishContext(scope, nullptr, nullptr, &context);
    if (rv == SCARD_S_SUCCESS) m_context = context;
    return rv;
}

LONG PcscHandles::ConnectCard(const char* readerName) {
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const LONG rv = SCardConnect(m_context, readerName, SCARD_SHARE_SHARED,
                                 SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rv == SCARD_S_SUCCESS) {
        m_card = card;
        m_protocol = protocol;
    }
    return rv;
}

LONG PcscHandles::Connect(const char* readerName) {
    LONG rv = Establish(SCARD_SCOPE_SYSTEM);
    if (rv == SCARD_S_SUCCESS) rv = ConnectCard(readerName);
    return rv;
}

void PcscHandles::Release() {
    m_card = 0;
    m_context = 0;
}

void PcscClose(SCARDHANDLE card, SCARDCONTEXT context) {
    if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (context != 0) SCardReleaseContext(context);
}
