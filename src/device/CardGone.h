// What a failed exchange with a card says: the card (or its reader, or the
// PC/SC service) has gone, so no later exchange on the handle can reach it;
// or the card is still there and the failure is the exchange's own.
//
// pcscd learns that a card has left only when it next looks at the reader
// (every 400 ms for a reader that reports no events, vpcd among them). Until
// then an exchange with the departed card fails as "not transacted", or (on
// vpcd, the first time) brings back no reply at all, and the reader still
// shows the card. After such a failure the reader is therefore watched until
// pcscd has had time to look again; a card that is still there then keeps
// its failure, and the caller's retries with it.
#pragma once
#include <winscard.h>

struct DevRecord;

// True for the PC/SC results that say the card or the reader has gone, or
// the service with every handle it gave: removed card, no card, reader
// unavailable or unknown, no service, service stopped. A reset card (another
// program reset it) is still there, and so is a card whose exchange failed
// for any other reason.
bool PcscSaysGone(LONG rv);

// Whether the card under the record's handle has gone (or its reader, or
// the service), after an exchange on it failed with `rv`: SCARD_S_SUCCESS
// for an exchange that brought back no status word. Asks the reader when
// `rv` itself does not say.
bool CardGoneAfter(const DevRecord& rec, LONG rv);
