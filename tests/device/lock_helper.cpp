// A second process for the locking tests.
//   device_lock_helper PATH COUNT
//     connects to a key through the driver and runs a number of exchanges,
//     checking every reply;
//   device_lock_helper hold PATH SECONDS
//     takes the key's lock (as another program in an exchange would), says
//     "h" on stdout, and lets go when a byte comes on stdin (exit 0), or on
//     its own after SECONDS or when stdin closes (exit 3).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/Driver.h"

namespace {

int Hold(const char* path, int seconds) {
    KaHandle lock = nullptr;
    if (KaCreateMutexByFullName(Driver::LockName(path).c_str(), nullptr, &lock) != 0) return 1;
    if (KaWaitObject(lock, KA_INFINITE) != 0) return 1;
    if (write(STDOUT_FILENO, "h", 1) != 1) return 1;
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    char go = 0;
    const bool told = poll(&in, 1, seconds * 1000) == 1 && read(STDIN_FILENO, &go, 1) == 1;
    KaReleaseMutex(lock);
    KaCloseHandle(lock);
    return told ? 0 : 3;
}

int Exchanges(const char* path, int count) {
    Driver driver;
    DevRecord* rec = nullptr;
    uint32_t r = driver.Connect(path, &rec, DEV_TYPE_FIDO);
    if (r != 0) {
        std::fprintf(stderr, "connect: %08X\n", r);
        return 1;
    }
    const uint8_t getInfo[] = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};
    std::vector<uint8_t> reply(4096);
    for (int i = 0; i < count; ++i) {
        uint32_t len = static_cast<uint32_t>(reply.size());
        r = driver.Transmit(rec, getInfo, sizeof(getInfo), reply.data(), &len);
        if (r != 0 || len < 3 || reply[0] != 0 || reply[len - 2] != 0x90 || reply[len - 1] != 0) {
            std::fprintf(stderr, "exchange %d: %08X\n", i, r);
            return 1;
        }
    }
    driver.Disconnect(rec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], std::atoi(argv[3]));
    if (argc != 3) return 2;
    return Exchanges(argv[1], std::atoi(argv[2]));
}
