// How a card in a reader carries the OTP APDUs: the OTP applet selected
// before each operation, short APDUs on T=0; its proposed seeds come from
// the host.
#include "device/managers/ReaderDevManager.h"
#include "device/otp/OtpOps.h"

namespace {
constexpr uint32_t kOtpApplet = 0;
}  // namespace

CallbackPort ReaderDevManager::OtpApduPort(DevRecord* h) {
    const bool t1 = CarriesExtendedApdus(h);
    CallbackPort::Shape shape{t1, t1, t1};
    return CallbackPort([this, h](const std::vector<uint8_t>& apdu, SecureBytes* reply,
                                  bool secret) { return ExchangeApdu(h, apdu, reply, secret); },
                        [this, h] { return SelectApplet(h, kOtpApplet); }, shape);
}
