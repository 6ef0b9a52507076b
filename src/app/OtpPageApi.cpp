/*
 * Keeps the page call table in one static. Real binds it to the device API on first use,
 * OtpPageApi returns a reference to it, and SetOtpPageApi swaps in a test table and hands back the
 * old one.
 */
#include "app/OtpPageApi.h"

#include "device/DevApi.h"

namespace {

OtpPageApiTable& Current() {
    static OtpPageApiTable table = OtpPageApiTable::Real();
    return table;
}

}  // namespace

OtpPageApiTable OtpPageApiTable::Real() {
    OtpPageApiTable api;
    api.OTPEnumAccount = ::OTPEnumAccount;
    api.OTPGetUsage = ::OTPGetUsage;
    api.OTPAddAccount = ::OTPAddAccount;
    api.OTPDeleteAccount = ::OTPDeleteAccount;
    api.OTPRefreshToken = ::OTPRefreshToken;
    api.OTPRefreshTouchToken = ::OTPRefreshTouchToken;
    api.OTPGenerateSeed = ::OTPGenerateSeed;
    api.OTPWriteHotpSeed = ::OTPWriteHotpSeed;
    api.OTPDeleteHotpSeed = ::OTPDeleteHotpSeed;
    api.FidoSetInterfaces = ::FidoSetInterfaces;
    api.FidoEnableAutoEnter = ::FidoEnableAutoEnter;
    api.FidoSetNumericKeypad = ::FidoSetNumericKeypad;
    api.FidoCancel = ::FidoCancel;
    return api;
}

const OtpPageApiTable& OtpPageApi() {
    return Current();
}

// References already taken from OtpPageApi see the new table, since the same object is
// overwritten.
OtpPageApiTable SetOtpPageApi(OtpPageApiTable table) {
    OtpPageApiTable previous = std::move(Current());
    Current() = std::move(table);
    return previous;
}
