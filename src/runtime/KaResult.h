// Result codes shared by every function of the runtime library.
#pragma once
#include <cstdint>

using KaResult = uint32_t;

constexpr KaResult KA_OK = 0;
constexpr KaResult KA_E_WAIT_FAILED = 0xE0600001;
constexpr KaResult KA_E_NO_MEMORY = 0xE0600002;
constexpr KaResult KA_E_FAIL = 0xE0600003;
constexpr KaResult KA_E_TOO_LARGE = 0xE0600004;
constexpr KaResult KA_E_BUFFER_TOO_SMALL = 0xE0600005;
constexpr KaResult KA_E_INVALID_PARAM = 0xE0600007;
constexpr KaResult KA_E_OFFSET_RANGE = 0xE0600009;
constexpr KaResult KA_E_LENGTH_RANGE = 0xE060000A;
constexpr KaResult KA_E_TIMEOUT = 0xE060000B;
constexpr KaResult KA_E_NO_CONNECTION = 0xE060000C;
constexpr KaResult KA_E_ALG_UNAVAILABLE = 0xE0600013;
constexpr KaResult KA_E_FILE = 0xE0600014;
constexpr KaResult KA_E_OPEN_MUTEX = 0xE0600015;
constexpr KaResult KA_E_RANDOM = 0xE0600018;
constexpr KaResult KA_E_NOT_INITIALIZED = 0xE060001D;
constexpr KaResult KA_E_EXCEPTION = 0xE0600FFF;
constexpr KaResult KA_E_THREAD = 0xE0FFFFFF;

// Returned by KaCommonFinal when the library was not started, and by the
// cipher dispatcher when an IV is given for the stream cipher.
constexpr KaResult KA_E_NOT_STARTED = 0xFFFFFFFF;

// Time-out value that waits for ever.
constexpr uint32_t KA_INFINITE = 0xFFFFFFFF;
