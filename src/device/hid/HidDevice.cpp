/*
 * Routes HID calls between the hidraw back-end and simulated keys. Enumeration lists hidraw
 * interfaces first, then the simulated ones found in the directory named by an environment
 * variable. Opening picks the back-end from the prefix of the path's locator.
 */
#include "device/hid/HidDevice.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>

#include "device/hid/HidPath.h"
#include "device/hid/HidrawDevice.h"
#include "device/hid/SimDevice.h"
#include "device/hid/SimProtocol.h"
#include "runtime/KaWinError.h"

namespace hid {

uint32_t HidErrnoToWin32(int err) {
    if (err == EIO) return KA_ERROR_DEVICE_NOT_CONNECTED;
    return KaErrnoToWin32(err);
}

uint32_t HidWaitReadable(int fd, int timeoutMs, short* revents) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        // Polls again when a signal interrupts it. Any negative timeout waits for ever, and 0
        // polls once, giving KA_ERROR_TIMEOUT when nothing is queued.
        rc = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return HidErrnoToWin32(errno);
    if (rc == 0) return KA_ERROR_TIMEOUT;
    *revents = p.revents;
    return 0;
}

uint32_t HidEnumerate(std::vector<HidDeviceInfo>* out) {
    if (out == nullptr) return KA_ERROR_INVALID_PARAMETER;
    out->clear();
    uint32_t err = HidrawEnumerate(out);
    // A hidraw failure returns at once, and the simulated keys are not added.
    if (err != 0) return err;
    const char* simDir = std::getenv(kSimDirEnv);
    return SimEnumerate(simDir != nullptr ? simDir : "", out);
}

uint32_t HidOpen(const char* path, std::unique_ptr<IHidDevice>* out) {
    if (path == nullptr || out == nullptr) return KA_ERROR_INVALID_PARAMETER;
    std::string locator;
    if (!HidPathLocator(path, &locator)) return KA_ERROR_FILE_NOT_FOUND;
    const size_t simPrefix = sizeof(kSimLocatorPrefix) - 1;
    if (locator.compare(0, simPrefix, kSimLocatorPrefix) == 0)
        return SimOpen(locator.substr(simPrefix), out);
    return HidrawOpen(locator, out);
}

}  // namespace hid
