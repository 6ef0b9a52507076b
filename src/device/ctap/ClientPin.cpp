/*
 * Builds and sends clientPIN requests with PIN protocol one. Every operation first opens a
 * PinSession through OpenPinSession, which fetches the key's agreement point and derives the
 * shared secret and the platform's point. The secret then encrypts the new PIN or the PIN hash and
 * authenticates them, and a Build function lays out the CBOR request around the platform point
 * before CtapCall sends it. The Result wrappers turn the key's CTAP status into the managers'
 * result codes, and ClientPinGetToken decrypts the returned token under the same session's secret.
 */
#include "device/ctap/ClientPin.h"

#include <cstring>

#include "device/DevTypes.h"
#include "device/ctap/CtapReset.h"
#include "runtime/KaLog.h"

namespace {

// The platform key as the keys take it: kty, alg, crv, x, y (C), or x, y,
// crv, kty, alg (C'), behind 03 A5.
void AppendPlatformKey(const uint8_t point[PIN_POINT_LEN], bool pointFirst, SecureBytes* out) {
    // COSE entries as CBOR: 01 02 is kty 2, 03 38 18 is alg -25 (major 1 with the one-byte
    // argument 24), 20 01 is crv (-1) 1, and 21 and 22 are the -2 and -3 keys, each followed by 58
    // 20.
    static const uint8_t kKtyAlg[] = {0x01, 0x02, 0x03, 0x38, 0x18};
    static const uint8_t kCrv[] = {0x20, 0x01};
    static const uint8_t kX[] = {0x21, 0x58, 0x20};
    static const uint8_t kY[] = {0x22, 0x58, 0x20};
    // Key 3 (keyAgreement) of the request, then a five-entry map; both orders carry the same COSE
    // key, only its entries' sequence differs.
    out->Push(0x03);
    out->Push(0xA5);
    auto xy = [&] {
        out->Append(kX, sizeof(kX));
        out->Append(point, 32);
        out->Append(kY, sizeof(kY));
        out->Append(point + 32, 32);
    };
    if (pointFirst) {
        xy();
        out->Append(kCrv, sizeof(kCrv));
        out->Append(kKtyAlg, sizeof(kKtyAlg));
    } else {
        out->Append(kKtyAlg, sizeof(kKtyAlg));
        out->Append(kCrv, sizeof(kCrv));
        xy();
    }
}

// Command byte, map head, pinUvAuthProtocol 1, subcommand.
void AppendHead(uint8_t mapHead, uint8_t subCommand, SecureBytes* out) {
    // Key 1 (pinUvAuthProtocol) = 1 and key 2 = the subcommand; mapHead must count every entry the
    // caller adds afterwards, e.g. A5 for setPIN's keys 1 to 5.
    const uint8_t head[] = {CTAP_CLIENT_PIN, mapHead, 0x01, 0x01, 0x02, subCommand};
    out->Append(head, sizeof(head));
}

// key, the long 16- or 64-byte string head (58 10 or 58 40), the bytes.
void AppendLongBytes(uint8_t key, const uint8_t* data, uint8_t len, SecureBytes* out) {
    // 58 takes its length in the next byte, so len is written that way even below 24, where CBOR
    // would allow a short head.
    const uint8_t head[] = {key, 0x58, len};
    out->Append(head, sizeof(head));
    out->Append(data, len);
}

}  // namespace

uint32_t OpenPinSession(CtapLink& link, PinSession* session) {
    SecureBytes reply;
    uint32_t r = link.KeyAgreement(&reply);
    if (r != 0) return r;  // logged by the link
    uint8_t keyPoint[PIN_POINT_LEN];
    ScopedWipe wipe(keyPoint, sizeof(keyPoint));
    if (!ParseKeyAgreement(reply.data(), reply.size(), keyPoint)) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    // The key's point goes in; the platform's point and the shared secret come out into the
    // session, which later requests carry and use.
    r = DeriveSharedSecret(keyPoint, session->platformPoint, session->secret);
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

void BuildSetPin(const uint8_t point[PIN_POINT_LEN], const uint8_t pinAuth[PIN_AUTH_LEN],
                 const uint8_t newPinEnc[PIN_BLOCK_LEN], SecureBytes* out) {
    out->Clear();
    AppendHead(0xA5, 0x03, out);
    AppendPlatformKey(point, false, out);
    AppendLongBytes(0x04, pinAuth, PIN_AUTH_LEN, out);
    AppendLongBytes(0x05, newPinEnc, PIN_BLOCK_LEN, out);
}

void BuildChangePin(const uint8_t point[PIN_POINT_LEN], const uint8_t newPinEnc[PIN_BLOCK_LEN],
                    const uint8_t pinAuth[PIN_AUTH_LEN], const uint8_t pinHashEnc[PIN_HASH_LEN],
                    SecureBytes* out) {
    out->Clear();
    AppendHead(0xA6, 0x04, out);
    // changePIN's six entries go 1, 2, 3, 5, 4, 6, with newPinEnc (5) ahead of pinAuth (4).
    AppendPlatformKey(point, false, out);
    AppendLongBytes(0x05, newPinEnc, PIN_BLOCK_LEN, out);
    AppendLongBytes(0x04, pinAuth, PIN_AUTH_LEN, out);
    AppendLongBytes(0x06, pinHashEnc, PIN_HASH_LEN, out);
}

void BuildTokenRequest(TokenRequest kind, const uint8_t point[PIN_POINT_LEN],
                       const uint8_t pinHashEnc[PIN_HASH_LEN], SecureBytes* out) {
    out->Clear();
    switch (kind) {
        case TokenRequest::PinToken:
            AppendHead(0xA4, 0x05, out);
            AppendPlatformKey(point, false, out);
            AppendLongBytes(0x06, pinHashEnc, PIN_HASH_LEN, out);
            break;
        case TokenRequest::PinTokenCredMgmt:
            AppendHead(0xA5, 0x09, out);
            AppendPlatformKey(point, true, out);
            // The credential-management form puts the point first and the hash under the short
            // head 50; permission 0x04 fits in the head byte itself.
            out->Push(0x06);
            out->Push(0x50);
            out->Append(pinHashEnc, PIN_HASH_LEN);
            out->Push(0x09);
            out->Push(PERMISSION_CRED_MGMT);
            break;
        case TokenRequest::PinTokenConfig:
        case TokenRequest::PinTokenConfigShortHash:
            AppendHead(0xA5, 0x09, out);
            AppendPlatformKey(point, false, out);
            if (kind == TokenRequest::PinTokenConfig) {
                AppendLongBytes(0x06, pinHashEnc, PIN_HASH_LEN, out);
            } else {
                out->Push(0x06);
                out->Push(0x50);
                out->Append(pinHashEnc, PIN_HASH_LEN);
            }
            // Permission 0x20 is above 23, so it needs the 18 head with its value in the next
            // byte.
            out->Push(0x09);
            out->Push(0x18);
            out->Push(PERMISSION_AUTHNR_CFG);
            break;
        case TokenRequest::UvTokenCredMgmt:
            // Keys 1, 2, 3 and 9 only: the UV request carries no pinHashEnc, so that argument goes
            // unused here.
            AppendHead(0xA4, 0x06, out);
            AppendPlatformKey(point, false, out);
            out->Push(0x09);
            out->Push(PERMISSION_CRED_MGMT);
            break;
    }
}

uint32_t ClientPinSetPin(CtapLink& link, const char* pin, uint32_t len, uint8_t* status) {
    // Checked before any key agreement, so a bad PIN sends nothing to the key.
    if (!NewPinArgumentOk(pin, len)) return DEV_ERR_BAD_PARAM;
    PinSession session;
    uint32_t r = OpenPinSession(link, &session);
    if (r != 0) return r;
    uint8_t newPinEnc[PIN_BLOCK_LEN];
    uint8_t pinAuth[PIN_AUTH_LEN];
    ScopedWipe wipeEnc(newPinEnc, sizeof(newPinEnc));
    ScopedWipe wipeAuth(pinAuth, sizeof(pinAuth));
    r = NewPinEnc(session.secret, pin, len, newPinEnc);
    // pinAuth is computed over newPinEnc under the session secret, and only if the encryption
    // succeeded.
    if (r == 0) r = PinAuth(session.secret, PIN_SECRET_LEN, newPinEnc, PIN_BLOCK_LEN, pinAuth);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    SecureBytes request, reply;
    BuildSetPin(session.platformPoint, pinAuth, newPinEnc, &request);
    return CtapCall(link, request, true, &reply, status);
}

uint32_t ClientPinChangePin(CtapLink& link, const char* curPin, uint32_t curLen, const char* newPin,
                            uint32_t newLen, uint8_t* status) {
    if (!PinArgumentOk(curPin, curLen) || newPin == nullptr || newLen == 0 || newLen > PIN_MAX_LEN)
        return DEV_ERR_BAD_PARAM;
    PinSession session;
    uint32_t r = OpenPinSession(link, &session);
    if (r != 0) return r;
    // pinAuth covers newPinEnc followed by pinHashEnc.
    uint8_t encs[PIN_BLOCK_LEN + PIN_HASH_LEN];
    uint8_t pinAuth[PIN_AUTH_LEN];
    ScopedWipe wipeEncs(encs, sizeof(encs));
    ScopedWipe wipeAuth(pinAuth, sizeof(pinAuth));
    // newPinEnc fills the first PIN_BLOCK_LEN bytes and pinHashEnc the rest, so one PinAuth call
    // covers both and BuildChangePin takes pointers into the same buffer.
    r = NewPinEnc(session.secret, newPin, newLen, encs);
    // A null curPin can only come with length 0; it is passed as an empty string so PinHashEnc
    // gets a valid pointer.
    if (r == 0)
        r = PinHashEnc(session.secret, curPin != nullptr ? curPin : "", curLen,
                       encs + PIN_BLOCK_LEN);
    if (r == 0) r = PinAuth(session.secret, PIN_SECRET_LEN, encs, sizeof(encs), pinAuth);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    SecureBytes request, reply;
    BuildChangePin(session.platformPoint, encs, pinAuth, encs + PIN_BLOCK_LEN, &request);
    return CtapCall(link, request, true, &reply, status);
}

uint32_t SetPinResult(CtapLink& link, const char* pin, uint32_t len) {
    uint8_t status = 0;
    uint32_t r = ClientPinSetPin(link, pin, len, &status);
    return r != 0 ? r : SetPinStatusToResult(status);
}

uint32_t SetPinStatusToResult(uint8_t status) {
    switch (status) {
        case 0:
            return 0;
        case CTAP2_ERR_PIN_AUTH_INVALID:
        case CTAP2_ERR_NOT_ALLOWED:
            return DEV_ERR_PIN_ALREADY_SET;
        default:
            return DEV_ERR_KEY_REFUSED;
    }
}

uint32_t ChangePinResult(CtapLink& link, const char* curPin, uint32_t curLen, const char* newPin,
                         uint32_t newLen) {
    uint8_t status = 0;
    uint32_t r = ClientPinChangePin(link, curPin, curLen, newPin, newLen, &status);
    // The key's status comes back unmapped, e.g. 0x31 reaches the caller as 0x31.
    return r != 0 ? r : status;
}

uint32_t ClientPinGetToken(CtapLink& link, TokenRequest kind, const char* pin, uint32_t pinLen,
                           PinToken* token, uint8_t* status) {
    // The UV token takes no PIN: the check and PinHashEnc are skipped, and pinHashEnc stays zero.
    const bool uv = kind == TokenRequest::UvTokenCredMgmt;
    if (!uv && !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    PinSession session;
    uint32_t r = OpenPinSession(link, &session);
    if (r != 0) return r;
    uint8_t pinHashEnc[PIN_HASH_LEN] = {};
    ScopedWipe wipeHash(pinHashEnc, sizeof(pinHashEnc));
    if (!uv &&
        (r = PinHashEnc(session.secret, pin != nullptr ? pin : "", pinLen, pinHashEnc)) != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    SecureBytes request, reply;
    BuildTokenRequest(kind, session.platformPoint, pinHashEnc, &request);
    r = CtapCall(link, request, true, &reply, status);
    // With r 0 and a non-zero status the key refused: 0 is returned, the caller reads *status, and
    // token is left untouched.
    if (r != 0 || *status != 0) return r;
    const uint8_t* enc = nullptr;
    uint32_t encLen = 0;
    if (!ParseTokenReply(reply.data(), reply.size(), &enc, &encLen)) {
        KA_LOG_RESULT(DEV_ERR_BAD_TOKEN);
        return DEV_ERR_BAD_TOKEN;
    }
    // ParseTokenReply gives 16 or 32 bytes, within the 32-byte token buffer.
    r = DecryptToken(session.secret, enc, encLen, token->bytes);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    // Set only after decryption succeeds, so a failed call leaves token->len as it was.
    token->len = encLen;
    return 0;
}

uint32_t FidoGetPinToken(CtapLink& link, const char* pin, uint32_t pinLen, PinToken* token) {
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::PinToken, pin, pinLen, token, &status);
    return r != 0 ? r : TokenStatusToResult(status);
}

uint32_t FidoGetPinTokenWithPermissions(CtapLink& link, const char* pin, uint32_t pinLen,
                                        PinToken* token, OtherRefusal otherRefusal) {
    uint8_t status = 0;
    uint32_t r =
        ClientPinGetToken(link, TokenRequest::PinTokenCredMgmt, pin, pinLen, token, &status);
    if (r != 0) return r;
    r = TokenStatusToResult(status);
    const bool pinRefused = r == DEV_ERR_PIN_INVALID || r == DEV_ERR_PIN_BLOCKED;
    // E.g. status 0x2E gives 0x2E with KeyStatus and DEV_ERR_KEY_REFUSED with KeyRefused; 0x31
    // gives DEV_ERR_PIN_INVALID either way.
    if (r == 0 || pinRefused || otherRefusal == OtherRefusal::KeyStatus) return r;
    return DEV_ERR_KEY_REFUSED;
}

uint32_t FidoGetUvToken(CtapLink& link, PinToken* token) {
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::UvTokenCredMgmt, nullptr, 0, token, &status);
    return r != 0 ? r : status;
}

uint32_t TokenStatusToResult(uint8_t status) {
    switch (status) {
        case CTAP2_ERR_PIN_INVALID:
        case CTAP2_ERR_PIN_AUTH_INVALID:
            return DEV_ERR_PIN_INVALID;
        case CTAP2_ERR_PIN_BLOCKED:
        case CTAP2_ERR_PIN_AUTH_BLOCKED:
            return DEV_ERR_PIN_BLOCKED;
        default:
            // Status 0 falls through here and gives 0.
            return status;
    }
}

void CopyTokenOut(const PinToken& token, uint8_t* tokenOut, uint32_t* tokenLenOut) {
    // tokenOut needs room for token.len bytes, at most PIN_TOKEN_MAX.
    if (tokenOut != nullptr) std::memcpy(tokenOut, token.bytes, token.len);
    if (tokenLenOut != nullptr) *tokenLenOut = token.len;
}

bool PinArgumentOk(const char* pin, uint32_t len) {
    // Null with length 0 passes; the callers then hash an empty string in its place.
    return pin != nullptr || len == 0;
}

bool NewPinArgumentOk(const char* pin, uint32_t len) {
    return pin != nullptr && len != 0 && len <= PIN_MAX_LEN;
}
