// The handle operations of the device API: look the handle up, hold its
// entry for the length of the call, forward to the manager's slot.
#include "device/DevApi.h"

#include "device/DevApiCall.h"

// __func__ gives WithDevice the name of this API function. The lambda captures by reference, so
// out and every other argument reach the manager's slot exactly as the caller passed them.
uint32_t FidoGetDevInfo(uint32_t handle, DevInfoBlock* out) {
    return WithDevice(__func__, handle,
                      [&](IDevManager& m, DevRecord* h) { return m.FidoGetDevInfo(h, out); });
}

// Nothing is checked here. A null minLenOut goes on to the manager, as do the out pointers of the
// other forwarding functions, except where a check is shown.
uint32_t FidoGetMinPinLen(uint32_t handle, uint32_t* minLenOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoGetMinPinLen(h, minLenOut);
    });
}

uint32_t KaFidoGetComplexPinStatus(uint32_t handle, uint8_t* statusOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.KaFidoGetComplexPinStatus(h, statusOut);
    });
}

// Only the handle's record goes to the slot; a reset takes no further argument.
uint32_t FidoReset(uint32_t handle) {
    return WithDevice(__func__, handle,
                      [&](IDevManager& m, DevRecord* h) { return m.FidoReset(h); });
}

// pinLen goes along beside pinUtf8 unchanged; no length or terminator check is made at this level.
uint32_t FidoSetPin(uint32_t handle, const char* pinUtf8, uint32_t pinLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoSetPin(h, pinUtf8, pinLen);
    });
}

uint32_t FidoChangePin(uint32_t handle, const char* curPinUtf8, uint32_t curLen,
                       const char* newPinUtf8, uint32_t newLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoChangePin(h, curPinUtf8, curLen, newPinUtf8, newLen);
    });
}

uint32_t FidoVerifyPin(uint32_t handle, const char* pin, uint32_t pinLen, uint8_t* tokenOut,
                       uint32_t* tokenLenOut) {
    // A null PIN returns DEV_ERR_BAD_PARAM before WithDevice runs, so no handle is looked up or
    // held for it. tokenOut and tokenLenOut are not checked.
    if (pin == nullptr) return DEV_ERR_BAD_PARAM;
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoVerifyPin(h, pin, pinLen, tokenOut, tokenLenOut);
    });
}

uint32_t FidoEnumCredentials(uint32_t handle, const char* pinUtf8, uint32_t pinLen,
                             CredentialList* out, const std::atomic<bool>* stop) {
    // stopWaits is built before WithDevice and destroyed only after it returns, so its scope
    // covers the lookup and the hold as well as the enumeration. The same stop flag is also handed
    // to the manager.
    const ScopedKeyLockStop stopWaits(stop);
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoEnumCredentials(h, pinUtf8, pinLen, out, stop);
    });
}

uint32_t FidoDeleteCredential(uint32_t handle, const char* pinUtf8, uint32_t pinLen,
                              const uint8_t* credId, uint32_t credIdLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoDeleteCredential(h, pinUtf8, pinLen, credId, credIdLen);
    });
}

// templateIndex is signed here, unlike the uint8_t templateId of delete and rename, and it goes
// through unchanged.
uint32_t FidoFpEnroll(uint32_t handle, int8_t templateIndex, const char* nameUtf8,
                      const uint8_t* token, uint32_t tokenLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpEnroll(h, templateIndex, nameUtf8, token, tokenLen);
    });
}

uint32_t FidoFpGetEnrollState(uint32_t handle, uint8_t* stateOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpGetEnrollState(h, stateOut);
    });
}

// All three out pointers, the retry count among them, go to the manager unchecked.
uint32_t FidoFpVerify(uint32_t handle, uint8_t* tokenOut, uint32_t* tokenLenOut,
                      uint32_t* retriesLeftOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpVerify(h, tokenOut, tokenLenOut, retriesLeftOut);
    });
}

uint32_t FidoFpDelete(uint32_t handle, uint8_t templateId, const uint8_t* token,
                      uint32_t tokenLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpDelete(h, templateId, token, tokenLen);
    });
}

uint32_t FidoFpRename(uint32_t handle, uint8_t templateId, const char* nameUtf8,
                      const uint8_t* token, uint32_t tokenLen) {
    // A null name is refused before the lookup, as a null PIN is in FidoVerifyPin; a null token is
    // passed on.
    if (nameUtf8 == nullptr) return DEV_ERR_BAD_PARAM;
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpRename(h, templateId, nameUtf8, token, tokenLen);
    });
}

// out, the token and its length are forwarded as given.
uint32_t FidoFpEnum(uint32_t handle, FpList* out, const uint8_t* token, uint32_t tokenLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpEnum(h, out, token, tokenLen);
    });
}

uint32_t FidoFpGetInfo(uint32_t handle, uint32_t* info, uint32_t* retriesLeft, uint32_t* flag) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoFpGetInfo(h, info, retriesLeft, flag);
    });
}

uint32_t FidoCancel(uint32_t handle, uint32_t mode) {
    return WithDevice(__func__, handle,
                      [&](IDevManager& m, DevRecord* h) { return m.FidoCancel(h, mode); });
}

uint32_t FidoFpEnrollNoAuth(uint32_t handle) {
    return WithDevice(__func__, handle,
                      [&](IDevManager& m, DevRecord* h) { return m.FidoFpEnrollNoAuth(h); });
}

// Any non-zero fidoOn or otpOn keeps that interface on, and so does any ccidOn other than 0.
// Example: 1, 0, -1 gives DEV_IF_OTP alone, and 0, 1, 0 gives DEV_IF_FIDO together with
// DEV_IF_CCID.
uint32_t FidoSetInterfaces(uint32_t handle, uint32_t fidoOn, uint32_t otpOn, int32_t ccidOn) {
    // The key takes a mask of interfaces to switch off; -1 leaves CCID alone.
    const uint8_t mask =
        static_cast<uint8_t>((fidoOn == 0 ? DEV_IF_FIDO : 0) | (otpOn == 0 ? DEV_IF_OTP : 0) |
                             (ccidOn != -1 && ccidOn == 0 ? DEV_IF_CCID : 0));
    // Only the computed mask reaches the manager, not the three flags.
    return WithDevice(__func__, handle,
                      [&](IDevManager& m, DevRecord* h) { return m.FidoSetInterfaces(h, mask); });
}

// on is passed as a full uint32_t, while FidoSetNumericKeypad narrows its flag.
uint32_t FidoEnableAutoEnter(uint32_t handle, uint32_t on) {
    return WithDevice(__func__, handle,
                      [&](IDevManager& m, DevRecord* h) { return m.FidoEnableAutoEnter(h, on); });
}

uint32_t FidoSetNumericKeypad(uint32_t handle, uint32_t on) {
    // Only the low byte of on survives the cast: 1 arrives as 1, but 256 arrives as 0.
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.FidoSetNumericKeypad(h, static_cast<uint8_t>(on));
    });
}

uint32_t OTPGenerateSeed(uint32_t handle, char* seedText, uint32_t* seedTextLen) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPGenerateSeed(h, seedText, seedTextLen);
    });
}

uint32_t OTPEnumAccount(uint32_t handle, OtpAccountTable* table, uint32_t* countOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPEnumAccount(h, table, countOut);
    });
}

// All nine settings are forwarded in the order they arrive, with no range check here on algorithm,
// period or digits.
uint32_t OTPAddAccount(uint32_t handle, const char* name, const char* issuer, const char* secret,
                       uint32_t isHex, uint32_t isTotp, uint32_t algorithm, uint32_t period,
                       uint32_t digits, uint32_t buttonRequired) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPAddAccount(h, name, issuer, secret, isHex, isTotp, algorithm, period, digits,
                               buttonRequired);
    });
}

// Delete and both refresh calls name an account by its name and issuer together.
uint32_t OTPDeleteAccount(uint32_t handle, const char* name, const char* issuer) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPDeleteAccount(h, name, issuer);
    });
}

// The caller supplies the period here; the touch variant below takes none.
uint32_t OTPRefreshToken(uint32_t handle, const char* name, const char* issuer, uint32_t period,
                         char* codeOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPRefreshToken(h, name, issuer, period, codeOut);
    });
}

uint32_t OTPRefreshTouchToken(uint32_t handle, const char* name, const char* issuer,
                              char* codeOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPRefreshTouchToken(h, name, issuer, codeOut);
    });
}

// Both counters are out pointers filled by the manager's slot.
uint32_t OTPGetUsage(uint32_t handle, uint32_t* totalOut, uint32_t* usedOut) {
    return WithDevice(__func__, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPGetUsage(h, totalOut, usedOut);
    });
}
