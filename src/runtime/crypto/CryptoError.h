// libcrypto keeps its failures in a per-thread queue; this library instead
// leaves the newest one as the thread's last-error value, as
// (library << 24) | (reason & 0xFFF) (OpenSSL 3 has no function codes), and
// empties the queue.
#pragma once
#include <cstdint>

void KaCryptoTakeError();
