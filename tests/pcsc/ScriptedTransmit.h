// The program's SCardTransmit in a test binary linked with
// -Wl,--wrap=SCardTransmit: the real call to pcscd, counted, unless the test
// has scripted a result, which every transmit then gives without reaching
// pcscd. For the codes a private pcscd cannot be made to give on cue; every
// other PC/SC call (the program's questions about the card among them) still
// reaches the real pcscd.
#pragma once
#include <winscard.h>

namespace scripted {

// From now on every transmit gives `code` (SCARD_S_SUCCESS: the real call
// again); the count starts from 0.
void FailTransmits(LONG code);
// Transmits made since the last FailTransmits.
int Transmits();

}  // namespace scripted
