// The PC/SC handles of one use of a reader: a context and, once connected,
// the card. Whatever the guard still holds when it goes is given back, so
// no path through a connect or a check can leave a handle behind; Release
// hands both on to the record that keeps them open.
#pragma once
#include <winscard.h>

class PcscHandles {
  public:
    PcscHandles() = default;
    ~PcscHandles();
    PcscHandles(const PcscHandles&) = delete;
    PcscHandles& operator=(const PcscHandles&) = delete;

    // A context of the given scope; the PC/SC result.
    LONG Establish(DWORD scope);
    // The card in the named reader, shared, on T=0 or T=1, in the context
    // established before; the PC/SC result.
    LONG ConnectCard(const char* readerName);
    // Establish (system scope) and ConnectCard; the first failure.
    LONG Connect(const char* readerName);

    SCARDCONTEXT context() const { return m_context; }
    SCARDHANDLE card() const { return m_card; }
    DWORD protocol() const { return m_protocol; }

    // The handles now belong to the caller: the guard gives nothing back.
    void Release();

  private:
    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    DWORD m_protocol = 0;
};

// Gives back a card (left as it is, for the other programs that share it)
// and then its context; a handle of 0 was never opened and is skipped.
void PcscClose(SCARDHANDLE card, SCARDCONTEXT context);
