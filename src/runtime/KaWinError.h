// System error codes as the rest of the system knows them (the Windows
// numbering), and the one mapping from errno to them.
#pragma once
#include <cstdint>

constexpr uint32_t KA_ERROR_SUCCESS = 0;
constexpr uint32_t KA_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t KA_ERROR_ACCESS_DENIED = 5;
constexpr uint32_t KA_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t KA_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t KA_ERROR_GEN_FAILURE = 31;
constexpr uint32_t KA_ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t KA_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t KA_ERROR_DISK_FULL = 112;
constexpr uint32_t KA_ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t KA_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t KA_ERROR_BUSY = 170;
constexpr uint32_t KA_ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t KA_ERROR_NOT_OWNER = 288;
constexpr uint32_t KA_ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t KA_ERROR_IO_PENDING = 997;
constexpr uint32_t KA_ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr uint32_t KA_ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t KA_ERROR_TIMEOUT = 1460;

// Maps an errno value to the system error code callers test for. Unknown
// values become KA_ERROR_GEN_FAILURE so that a failure is never 0.
uint32_t KaErrnoToWin32(int err);

// The thread's last-error value (what GetLastError would give).
uint32_t KaGetLastError();
void KaSetLastError(uint32_t code);
