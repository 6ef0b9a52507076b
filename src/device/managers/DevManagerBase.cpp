/*
 * Every slot of the manager interface answers DEV_ERR_NOT_SUPPORTED without reading its arguments
 * or writing any output, so a derived manager overrides only what its keys serve and every other
 * call fails the same way. The parameters are unnamed, so no stub touches a pointer a caller
 * passes, null or not. The protected WithCtapLink is the slot the shared CTAP operations of
 * DevManagerCommon reach a key through; left here, those operations fail with this same code
 * before anything is sent.
 */
#include "device/managers/DevManagerBase.h"

#include "device/DevTypes.h"

// *recOut is left as the caller set it, so a caller must check the result before using it.
uint32_t DevManagerBase::Connect(const char*, DevRecord**, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

// Nothing is released here; a record opened by a derived manager is closed only by that manager's
// own Disconnect.
uint32_t DevManagerBase::Disconnect(DevRecord*) {
    return DEV_ERR_NOT_SUPPORTED;
}

// The block is not written, not even cleared, so whatever it held before remains beside this
// result.
uint32_t DevManagerBase::FidoGetDevInfo(DevRecord*, DevInfoBlock*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoReset(DevRecord*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoSetPin(DevRecord*, const char*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoChangePin(DevRecord*, const char*, uint32_t, const char*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPGenerateSeed(DevRecord*, char*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPWriteHotpSeed(DevRecord*, const uint8_t*, uint32_t, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

// Neither tokenOut nor *tokenLenOut is written; a caller that set *tokenLenOut to its buffer size
// finds it unchanged.
uint32_t DevManagerBase::FidoVerifyPin(DevRecord*, const char*, uint32_t, uint8_t*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpEnroll(DevRecord*, int8_t, const char*, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpGetEnrollState(DevRecord*, uint8_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpVerify(DevRecord*, uint8_t*, uint32_t*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpDelete(DevRecord*, uint8_t, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpRename(DevRecord*, uint8_t, const char*, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpEnum(DevRecord*, FpList*, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpGetInfo(DevRecord*, uint32_t*, uint32_t*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

// Cancel is refused like every other slot, so a 0 from any slot here can only come from an
// override.
uint32_t DevManagerBase::FidoCancel(DevRecord*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoFpEnrollNoAuth(DevRecord*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoSetInterfaces(DevRecord*, uint8_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoEnableAutoEnter(DevRecord*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoSetNumericKeypad(DevRecord*, uint8_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoToggleAlwaysUv(DevRecord*) {
    return DEV_ERR_NOT_SUPPORTED;
}

// *countOut keeps its earlier value and the table is not cleared.
uint32_t DevManagerBase::OTPEnumAccount(DevRecord*, OtpAccountTable*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPAddAccountBase32(DevRecord*, const char*, const char*, const char*,
                                             uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPDeleteAccount(DevRecord*, const char*, const char*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPRefreshToken(DevRecord*, const char*, const char*, uint32_t, char*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPRefreshTouchToken(DevRecord*, const char*, const char*, char*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPReset(DevRecord*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPAddAccount(DevRecord*, const char*, const char*, const char*, uint32_t,
                                       uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoWriteConfigItem07(DevRecord*, const uint8_t*, uint32_t, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoToggleAlwaysUvAuth(DevRecord*, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoGetPinPermissionToken(DevRecord*, const char*, uint32_t, uint8_t*,
                                                   uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoGetUvPermissionToken(DevRecord*, uint8_t*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoSetConfigItem09(DevRecord*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoSetMinPinLength(DevRecord*, uint8_t, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoSetMinPinLengthComplex(DevRecord*, uint8_t, const uint8_t*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::KaFidoSetComplexPinStatus(DevRecord*, uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::KaFidoGetComplexPinStatus(DevRecord*, uint8_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoHIDCheckState(DevRecord*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

// Answers the same constant as the other slots, in this slot's uint8_t result type.
uint8_t DevManagerBase::GetDevManagerType() {
    return DEV_ERR_NOT_SUPPORTED;
}

// *minLenOut is not written, so its earlier value must not be taken as the key's minimum.
uint32_t DevManagerBase::FidoGetMinPinLen(DevRecord*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

// stop is never polled; the call returns at once.
uint32_t DevManagerBase::FidoEnumCredentials(DevRecord*, const char*, uint32_t, CredentialList*,
                                             const std::atomic<bool>*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoDeleteCredential(DevRecord*, const char*, uint32_t, const uint8_t*,
                                              uint32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::OTPGetUsage(DevRecord*, uint32_t*, uint32_t*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::FidoResetApplets(DevRecord*) {
    return DEV_ERR_NOT_SUPPORTED;
}

uint32_t DevManagerBase::KaFidoConfig(DevRecord*, int32_t, int32_t, int32_t) {
    return DEV_ERR_NOT_SUPPORTED;
}

// body is never called, so the PIN, passkey and authenticatorConfig operations of DevManagerCommon
// end with DEV_ERR_NOT_SUPPORTED in a manager that does not override this, before any request
// reaches a key.
uint32_t DevManagerBase::WithCtapLink(DevRecord*, MarksBusy,
                                      const std::function<uint32_t(CtapLink&)>&) {
    return DEV_ERR_NOT_SUPPORTED;
}
