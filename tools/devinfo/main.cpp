// devinfo: the first thing to run with a key attached. Lists the keys and
// readers the device layer sees, and prints one key's device information.
//
//   devinfo list
//   devinfo show [PATH]     (without PATH: the first key found)
//
// Simulated keys are found in the folder TW_KEYSIM_DIR names. A key that
// another program keeps busy is waited for a few seconds; then the tool says
// which lock it could not take.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DevInfoFormat.h"
#include "device/DevApi.h"
#include "device/DevPath.h"
#include "device/Driver.h"
#include "device/KeyLockWait.h"
#include "runtime/KaCommon.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaWinError.h"

namespace {

// How long the tool waits for a key that another program holds.
constexpr uint32_t kKeyLockWaitMs = 3000;

// What a person can do about a key that would not open or answer.
std::string FailureHint(uint32_t result, const std::string& path) {
    if (result == KA_ERROR_ACCESS_DENIED)
        return " (access denied: see the udev rule in the README)";
    if (result == DEV_ERR_KEY_LOCK_HELD) {
        // The key's own lock, by its object name and the file behind it.
        const std::string name = Driver::LockName(path.c_str());
        char file[256] = {};
        KaPosixObjectName(name.c_str(), "mtx", file, sizeof(file));
        return " (another process has held the key's lock " + name + ", /dev/shm" + file +
               ", for more than " + std::to_string(kKeyLockWaitMs / 1000) + " s)";
    }
    if (result == KA_E_TIMEOUT)
        return " (another process holds the shared objects lock /dev/shm/ka.objects.lock)";
    return "";
}

int Usage() {
    std::fprintf(stderr, "usage: devinfo list\n       devinfo show [PATH]\n");
    return 2;
}

// Every device of the maker, and every reader.
bool ListDevices(std::vector<std::string>* out) {
    DevFilterTable filter{};
    filter.pairs[0] = {static_cast<uint32_t>(DEV_MAKER_VID) << 16, 0xFFFF0000};
    std::vector<char> list(64 * 1024);
    uint32_t len = static_cast<uint32_t>(list.size());
    uint32_t r = EnumDevices(filter, list.data(), &len);
    if (r != 0) {
        std::fprintf(stderr, "devinfo: listing failed, result 0x%08X\n", r);
        return false;
    }
    for (const char* p = list.data(); p < list.data() + len && *p != '\0'; p += std::strlen(p) + 1)
        out->push_back(p);
    return true;
}

int List() {
    std::vector<std::string> devices;
    if (!ListDevices(&devices)) return 1;
    if (devices.empty()) std::printf("no key or reader found\n");
    for (const auto& d : devices)
        std::printf("%-20s %s\n", DeviceKindName(ClassifyDevicePath(d.c_str())), d.c_str());
    return 0;
}

int Show(const char* chosen) {
    std::string path;
    if (chosen != nullptr) {
        path = chosen;
    } else {
        std::vector<std::string> devices;
        if (!ListDevices(&devices)) return 1;
        if (devices.empty()) {
            std::fprintf(stderr, "devinfo: no key or reader found\n");
            return 1;
        }
        path = devices.front();
    }
    const ScopedKeyLockWait bound(kKeyLockWaitMs);
    uint32_t handle = 0;
    uint32_t r = FidoHIDConnect(path.c_str(), &handle);
    if (r != 0) {
        std::fprintf(stderr, "devinfo: cannot open %s, result 0x%08X%s\n", path.c_str(), r,
                     FailureHint(r, path).c_str());
        return 1;
    }
    DevInfoBlock info{};
    r = FidoGetDevInfo(handle, &info);
    if (r != 0) {
        std::fprintf(stderr, "devinfo: reading the device information failed, result 0x%08X%s\n", r,
                     FailureHint(r, path).c_str());
        FidoHIDDisConnect(handle);
        return 1;
    }
    uint32_t minPin = 0;
    uint32_t minPinResult = FidoGetMinPinLen(handle, &minPin);
    uint8_t complexPin = 0;
    uint32_t complexResult = KaFidoGetComplexPinStatus(handle, &complexPin);
    std::fputs(FormatDevInfo(info, minPin, minPinResult, complexPin, complexResult).c_str(),
               stdout);
    FidoHIDDisConnect(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    KaCommonInit();
    int rc;
    if (std::strcmp(argv[1], "list") == 0 && argc == 2)
        rc = List();
    else if (std::strcmp(argv[1], "show") == 0 && argc <= 3)
        rc = Show(argc == 3 ? argv[2] : nullptr);
    else
        rc = Usage();
    KaCommonFinal();
    return rc;
}
