// The HOTP slot and the random bytes of a CTAPHID key: vendor frames on a
// channel the operation opens itself.
#include <vector>

#include "device/HidChannel.h"
#include "device/managers/FidoDevManager.h"
#include "device/otp/OtpOps.h"
#include "runtime/KaSafeStr.h"

uint32_t FidoDevManager::OnVendorChannel(DevRecord* h,
                                         const std::function<uint32_t(OtpPort&)>& body) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t r = InCallerFramedMode(h, [&] {
        uint8_t cid[4];
        uint32_t rr = OpenRawChannel(h, cid);
        if (rr != 0) return rr == DEV_ERR_REPLY_MISMATCH ? DEV_ERR_BAD_REPLY : rr;
        CallbackPort port([&](const std::vector<uint8_t>& apdu, SecureBytes* reply,
                              bool secret) { return VendorFrame(h, cid, apdu, reply, secret); },
                          nullptr, CallbackPort::Shape{});
        return body(port);
    });
    // The channel's opening and each OTP step log their own failures.
    return r;
}

uint32_t FidoDevManager::GetDeviceRandom(DevRecord* h, uint8_t* out, uint32_t n) {
    return OnVendorChannel(h, [&](OtpPort& port) { return DeviceRandom(port, out, n); });
}

uint32_t FidoDevManager::SeedRandom(DevRecord* h, uint8_t* out, uint32_t n) {
    return GetDeviceRandom(h, out, n);
}

uint32_t FidoDevManager::OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                                          uint32_t digits) {
    if (HotpCheckSeed(seed, seedLen, digits) != 0) return DEV_ERR_BAD_PARAM;
    return OnVendorChannel(
        h, [&](OtpPort& port) { return HotpWriteSeed(port, seed, seedLen, digits); });
}
