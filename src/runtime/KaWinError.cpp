/*
 * Translates errno values into the Windows-numbered codes declared in the header, and keeps a
 * per-thread last-error value that KaGetLastError and KaSetLastError read and write.
 */
#include "runtime/KaWinError.h"

#include <cerrno>

// Several errno values share one code. For example, ENOENT and ENOTDIR both give
// KA_ERROR_FILE_NOT_FOUND, so callers cannot tell them apart after mapping.
uint32_t KaErrnoToWin32(int err) {
    switch (err) {
        case 0:
            return KA_ERROR_SUCCESS;
        case ENOENT:
        case ENOTDIR:
            return KA_ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return KA_ERROR_ACCESS_DENIED;
        case EBADF:
            return KA_ERROR_INVALID_HANDLE;
        case ENOMEM:
            return KA_ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
        case ENAMETOOLONG:
            return KA_ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
            return KA_ERROR_DISK_FULL;
        case ETIMEDOUT:
            return KA_ERROR_TIMEOUT;
        case ENOBUFS:
        case EMSGSIZE:
        case ERANGE:
            return KA_ERROR_INSUFFICIENT_BUFFER;
        case EBUSY:
            return KA_ERROR_BUSY;
        case EEXIST:
            return KA_ERROR_ALREADY_EXISTS;
        case ENOTRECOVERABLE:
            return KA_ERROR_NOT_OWNER;
        // An interrupted call and a cancelled one both report an aborted operation.
        case EINTR:
        case ECANCELED:
            return KA_ERROR_OPERATION_ABORTED;
        // EAGAIN becomes "I/O pending", so callers treat a would-block result as work still in
        // progress.
        case EAGAIN:
            return KA_ERROR_IO_PENDING;
        case EILSEQ:
            return KA_ERROR_NO_UNICODE_TRANSLATION;
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
        case EPIPE:
        case ECONNRESET:
        case ECONNREFUSED:
        case ENOTCONN:
            return KA_ERROR_DEVICE_NOT_CONNECTED;
        case ENOSYS:
        case EOPNOTSUPP:
            return KA_ERROR_NOT_SUPPORTED;
        // Any errno not listed, including negative values, gives KA_ERROR_GEN_FAILURE.
        default:
            return KA_ERROR_GEN_FAILURE;
    }
}

namespace {
// thread_local, so each thread sees only the value it set itself; a new thread starts at 0.
thread_local uint32_t t_lastError = 0;
}

uint32_t KaGetLastError() {
    return t_lastError;
}
void KaSetLastError(uint32_t code) {
    t_lastError = code;
}
