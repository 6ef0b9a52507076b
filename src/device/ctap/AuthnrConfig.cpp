/*
 * Builds and sends a key's configuration requests: CTAP authenticatorConfig requests for the
 * always-UV toggle and the minimum PIN length, and vendor APDUs that write single config items.
 * BuildRequest encodes the CBOR map by hand and, with a token, appends a pinUvAuthParam that
 * ConfigAuth computes over the same subcommand and parameter bytes placed in the map, so the two
 * must stay in step. Item seven first fetches a challenge and answers it with AES-256 under a key
 * taken from a SHA-256 of the given data. SendConfigRequest and WriteConfigItem fold a transport
 * result, a CTAP status or a status word into one result.
 */
#include "device/ctap/AuthnrConfig.h"

#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/ctap/PinProtocol.h"
#include "runtime/KaLog.h"
#include "runtime/crypto/KaCrypto.h"

namespace {

// pinUvAuthParam: HMAC over 32 bytes FF, the command byte, the subcommand
// and its parameters as sent.
uint32_t ConfigAuth(const uint8_t* token, uint32_t tokenLen, uint8_t subCommand,
                    const uint8_t* params, uint32_t paramsLen, uint8_t auth[PIN_AUTH_LEN]) {
    SecureBytes message;
    for (int i = 0; i < 32; ++i) message.Push(0xFF);
    message.Push(CTAP_AUTHNR_CONFIG);
    message.Push(subCommand);
    if (paramsLen != 0) message.Append(params, paramsLen);
    return PinAuth(token, tokenLen, message.data(), message.size32(), auth);
}

// The whole request: 0D, the map, and the auth when there is a token.
uint32_t BuildRequest(uint8_t subCommand, const uint8_t* params, uint32_t paramsLen,
                      const uint8_t* token, uint32_t tokenLen, SecureBytes* out) {
    if (!BytesArgumentOk(token, tokenLen)) return DEV_ERR_BAD_PARAM;
    const bool withToken = tokenLen != 0;
    // One member for the subcommand, one more with parameters, two more with a token (protocol and
    // auth); SetMinPinLength with a token has 4, so the map head is A4.
    const uint8_t members =
        static_cast<uint8_t>(1 + (paramsLen != 0 ? 1 : 0) + (withToken ? 2 : 0));
    out->Clear();
    out->Push(CTAP_AUTHNR_CONFIG);
    // A0 plus the count is a CBOR map head while the count stays under 24; here it is at most 4.
    out->Push(static_cast<uint8_t>(0xA0 + members));
    out->Push(0x01);
    out->Push(subCommand);
    if (paramsLen != 0) {
        out->Push(0x02);
        // Appended as given: params must already be one encoded CBOR item.
        out->Append(params, paramsLen);
    }
    if (!withToken) return 0;
    uint8_t auth[PIN_AUTH_LEN];
    ScopedWipe wipe(auth, sizeof(auth));
    uint32_t r = ConfigAuth(token, tokenLen, subCommand, params, paramsLen, auth);
    if (r != 0) return r;
    // Key 3 with protocol 1, then key 4 with a byte-string head of 50, which announces 16 bytes,
    // so the auth appended must be that long.
    const uint8_t authHead[] = {0x03, 0x01, 0x04, 0x50};
    out->Append(authHead, sizeof(authHead));
    out->Append(auth, PIN_AUTH_LEN);
    return 0;
}

}  // namespace

uint32_t BuildToggleAlwaysUv(const uint8_t* token, uint32_t tokenLen, SecureBytes* out) {
    return BuildRequest(CONFIG_TOGGLE_ALWAYS_UV, nullptr, 0, token, tokenLen, out);
}

uint32_t BuildSetMinPinLength(uint32_t minLen, const uint8_t* token, uint32_t tokenLen,
                              SecureBytes* out) {
    if (minLen > CONFIG_MIN_PIN_LENGTH_MAX) return DEV_ERR_BAD_PARAM;
    // {1: newMinPINLength}, the length a CBOR unsigned integer.
    uint8_t params[4] = {0xA1, 0x01};
    uint32_t n = 2;
    // A CBOR unsigned integer: 0 to 23 fit in the head byte, larger values take 18 and one byte; 8
    // encodes as 08, 32 as 18 20.
    if (minLen >= 24) params[n++] = 0x18;
    params[n++] = static_cast<uint8_t>(minLen);
    return BuildRequest(CONFIG_SET_MIN_PIN_LENGTH, params, n, token, tokenLen, out);
}

size_t KaFidoConfigItems(int32_t item04, int32_t item02, int32_t item06, ConfigItemWrite out[3]) {
    size_t n = 0;
    // -1 skips an item; kept items are packed from out[0] in this order and their count returned.
    if (item04 != -1) out[n++] = {CONFIG_ITEM_04, static_cast<uint8_t>(item04)};
    if (item02 != -1)
        out[n++] = {CONFIG_ITEM_AUTO_ENTER, static_cast<uint8_t>(item02 == 0 ? 1 : 0)};
    if (item06 != -1) out[n++] = {CONFIG_ITEM_NUMERIC_KEYPAD, static_cast<uint8_t>(item06)};
    return n;
}

void BuildConfigItem(uint8_t item, uint8_t value, uint8_t out[6]) {
    // Class 80, INS C5, P1 02, the item as P2, Lc 1, then the value.
    const uint8_t apdu[6] = {0x80, 0xC5, 0x02, item, 0x01, value};
    std::memcpy(out, apdu, sizeof(apdu));
}

uint32_t BuildComplexPinItem(uint32_t minLen, const uint8_t* token, uint32_t tokenLen,
                             SecureBytes* out) {
    SecureBytes request;
    uint32_t r = BuildSetMinPinLength(minLen, token, tokenLen, &request);
    if (r != 0) return r;
    // Lc is the request's size in one byte, and the whole CTAP request, command byte included, is
    // the data; with a token and 16 auth bytes a length of 32 makes 29 bytes.
    const uint8_t head[5] = {0x80, 0xC5, 0x02, CONFIG_ITEM_COMPLEX_PIN,
                             static_cast<uint8_t>(request.size())};
    out->Clear();
    out->Append(head, sizeof(head));
    out->Append(request.data(), request.size());
    return 0;
}

uint32_t SendConfigRequest(CtapLink& link, const SecureBytes& request) {
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r = CtapCall(link, request, false, &reply, &status);
    // A transport error returns as it is; any nonzero CTAP status becomes DEV_ERR_KEY_REFUSED, so
    // which status the key gave is not passed on.
    if (r == 0 && status != 0) {
        r = DEV_ERR_KEY_REFUSED;
        KA_LOG_RESULT(r);
    }
    return r;
}

uint32_t WriteConfigItem(ApduLink& link, const uint8_t* apdu, uint32_t len, uint32_t refused) {
    SecureBytes reply;
    uint32_t r = link.Apdu(apdu, len, false, &reply);
    if (r != 0) return r;  // the link has logged it
    r = StatusWordToResult(reply.data(), reply.size32());
    // Data before the status word whose first byte is nonzero counts as refused even under 90 00;
    // a bare status word passes.
    if (r == 0 && reply.size() > 2 && reply[0] != 0) r = refused;
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t ItemSevenResponse(const uint8_t* data, uint32_t len, const uint8_t challenge[16],
                           uint8_t out[16]) {
    uint8_t digest[32];
    uint8_t key[32];
    ScopedWipe wipeDigest(digest, sizeof(digest));
    ScopedWipe wipeKey(key, sizeof(key));
    static const uint8_t kEmpty = 0;
    // Empty data hashes from kEmpty's address, so the hash never gets a null pointer even when
    // data is null.
    if (KaAlgHash(KA_HASH_SHA256, len != 0 ? data : &kEmpty, len, digest) != 32) return KA_E_FAIL;
    // The AES-256 key is the first 16 digest bytes written twice.
    std::memcpy(key, digest, 16);
    std::memcpy(key + 16, digest, 16);
    static const uint8_t kZeroIv[16] = {};
    uint32_t outLen = 16;
    // One 16-byte block, zero IV: the first 16 bytes of the challenge reply encrypted.
    return KaAlgEncryptIv(KA_CIPHER_AES256, key, kZeroIv, challenge, 16, out, &outLen);
}

void BuildItemSeven(const uint8_t response[16], uint32_t arg, uint8_t out[22]) {
    const uint8_t head[5] = {0x80, 0xC5, 0x02, CONFIG_ITEM_07, 0x11};
    std::memcpy(out, head, sizeof(head));
    std::memcpy(out + 5, response, 16);
    // Lc 0x11 is 17: the 16-byte response and this flag, any nonzero arg becoming 1.
    out[21] = arg != 0 ? 1 : 0;
}

uint32_t WriteItemSeven(ApduLink& link, uint8_t challengeLen, const uint8_t* data, uint32_t len,
                        uint32_t arg) {
    // The challenge and its answer let a reader test guesses of the data
    // offline: both exchanges are logged as header and length only.
    const uint8_t getChallenge[5] = {0x00, 0x84, 0x00, 0x00, challengeLen};
    SecureBytes reply;
    uint32_t r = link.Apdu(getChallenge, sizeof(getChallenge), true, &reply);
    if (r != 0) return r;
    if (ReplyStatusWord(reply) != 0x9000) {
        KA_LOG_RESULT(DEV_ERR_KEY_REFUSED);
        return DEV_ERR_KEY_REFUSED;
    }
    // Only the first 16 reply bytes are used as the challenge, whatever challengeLen asked for;
    // fewer than 16 before the status word is refused.
    if (reply.size() < 16 + 2) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    uint8_t response[16];
    ScopedWipe wipe(response, sizeof(response));
    if ((r = ItemSevenResponse(data, len, reply.data(), response)) != 0) return r;
    uint8_t apdu[22];
    BuildItemSeven(response, arg, apdu);
    // The key's refusal of the item is an error, not a success.
    r = link.Apdu(apdu, sizeof(apdu), true, &reply);
    if (r != 0) return r;  // the link has logged it
    // The status word alone decides; unlike WriteConfigItem, data bytes in the reply are not
    // looked at.
    r = StatusWordToResult(reply.data(), reply.size32());
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}
