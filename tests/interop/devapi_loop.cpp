// Another copy of the device layer, in a process of its own, as a second
// program using the same key: opens the key once and makes one call again
// and again, printing "N.OP=RESULT MS" (the result in hex, the call's
// milliseconds) for each, with a pause of PAUSE_MS (default 0) between.
//
//   devapi_loop PATH devinfo|list:PIN COUNT [PAUSE_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "device/CredentialList.h"
#include "device/DevApi.h"
#include "runtime/KaCommon.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: devapi_loop PATH devinfo|list:PIN COUNT [PAUSE_MS]\n");
        return 2;
    }
    const std::string op = argv[2];
    const bool list = op.rfind("list:", 0) == 0;
    if (!list && op != "devinfo") return 2;
    const std::string pin = list ? op.substr(5) : "";
    const int count = std::atoi(argv[3]);
    const int pauseMs = argc == 5 ? std::atoi(argv[4]) : 0;
    KaCommonInit();
    uint32_t handle = 0;
    uint32_t r = FidoHIDConnect(argv[1], &handle);
    if (r != 0) {
        std::printf("open=%X\n", r);
        KaCommonFinal();
        return 1;
    }
    auto credentials = std::make_unique<CredentialList>();
    for (int i = 0; i < count; ++i) {
        if (i != 0 && pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const auto start = std::chrono::steady_clock::now();
        if (list) {
            std::memset(credentials.get(), 0, sizeof(*credentials));
            r = FidoEnumCredentials(handle, pin.data(), static_cast<uint32_t>(pin.size()),
                                    credentials.get());
        } else {
            DevInfoBlock info{};
            r = FidoGetDevInfo(handle, &info);
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("%d.%s=%X %lld\n", i, list ? "list" : "devinfo", r, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    FidoHIDDisConnect(handle);
    KaCommonFinal();
    return 0;
}
