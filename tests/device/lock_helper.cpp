// A second process for the locking tests: connects to a key through the
// driver and runs a number of exchanges, checking every reply.
//   device_lock_helper PATH COUNT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "device/Driver.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int count = std::atoi(argv[2]);
    Driver driver;
    DevRecord* rec = nullptr;
    uint32_t r = driver.Connect(argv[1], &rec, DEV_TYPE_FIDO);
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
