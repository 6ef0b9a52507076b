/*
 * Copies libcrypto's newest queued error into the thread's last-error value, then empties the
 * queue.
 */
#include "runtime/crypto/CryptoError.h"

#include <openssl/err.h>

#include "runtime/KaWinError.h"

void KaCryptoTakeError() {
    unsigned long e = ERR_peek_last_error();
    // When the queue is empty the last error is left as it is, but the queue is still cleared.
    if (e != 0) {
        uint32_t lib = uint32_t(ERR_GET_LIB(e)) & 0xFF;
        uint32_t reason = uint32_t(ERR_GET_REASON(e)) & 0xFFF;
        KaSetLastError((lib << 24) | reason);
    }
    ERR_clear_error();
}
