// The symmetric cipher dispatcher of the public crypto calls.
#include <cstring>

#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/crypto/CipherAes.h"
#include "runtime/crypto/CipherDes.h"
#include "runtime/crypto/CipherRc2.h"
#include "runtime/crypto/CipherSm4.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
// Sizes in bytes for one cipher id; a block of 1 marks a stream cipher, so any length passes the
// whole-block check.
struct CipherInfo {
    uint32_t id;
    uint32_t block;
    uint32_t key;
};

// Ids missing from this table are KA_E_INVALID_PARAM in both public calls. The sizes-only id has
// sizes here but no case in the dispatch switch.
constexpr CipherInfo kCiphers[] = {
    {KA_CIPHER_DES, 8, 8},      {KA_CIPHER_3DES_2KEY, 8, 16}, {KA_CIPHER_3DES_3KEY, 8, 24},
    {KA_CIPHER_AES128, 16, 16}, {KA_CIPHER_AES192, 16, 24},   {KA_CIPHER_AES256, 16, 32},
    {KA_CIPHER_SLOT1, 16, 16},  {KA_CIPHER_SLOT2, 16, 16},    {KA_CIPHER_SM4, 16, 16},
    {KA_CIPHER_RC4, 1, 16},     {KA_CIPHER_SIZES_ONLY, 1, 5}, {KA_CIPHER_RC2_128, 8, 16},
    {KA_CIPHER_RC2_64, 8, 8},   {KA_CIPHER_RC2_40, 8, 5},
};

// An installable cipher: {id, flags (bit 0: CBC supported), operation}.
using SlotOperation = KaResult (*)(uint32_t id, bool cbc, bool encrypt, const uint8_t* key,
                                   const uint8_t* iv, const uint8_t* in, uint32_t length,
                                   uint8_t* out, uint32_t* outLength);
// Bit 0 of flags must be set before a CBC request may reach operation.
struct CipherSlot {
    uint32_t id;
    uint32_t flags;
    SlotOperation operation;
};
// This program installs no cipher in either slot.
constexpr CipherSlot kSlots[] = {{KA_CIPHER_SLOT1, 0, nullptr}, {KA_CIPHER_SLOT2, 0, nullptr}};

const CipherInfo* Find(uint32_t id) {
    for (const CipherInfo& c : kCiphers)
        if (c.id == id) return &c;
    return nullptr;
}

// Logs the code and passes it through, so a failure path can log and return in one expression.
KaResult Logged(KaResult result) {
    KA_LOG_RESULT(result);
    return result;
}

// With both operations null as listed, every call answers KA_E_ALG_UNAVAILABLE. The operation
// takes an encrypt flag, so decrypt is inverted when passed on, and only results other than KA_OK
// are logged.
KaResult RunSlot(uint32_t id, bool cbc, bool decrypt, const uint8_t* key, const uint8_t* iv,
                 const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) {
    for (const CipherSlot& slot : kSlots) {
        if (slot.id != id) continue;
        if (slot.operation == nullptr || (cbc && (slot.flags & 1) == 0))
            return KA_E_ALG_UNAVAILABLE;
        KaResult result = slot.operation(id, cbc, !decrypt, key, iv, in, length, out, outLength);
        return result == KA_OK ? KA_OK : Logged(result);
    }
    return KA_E_ALG_UNAVAILABLE;
}

// keyLength comes from the table: 16, 8 or 5 bytes for the three RC2 ids.
KaResult RunRc2(uint32_t id, uint32_t keyLength, bool cbc, bool decrypt, const uint8_t* key,
                const uint8_t* iv, const uint8_t* in, uint32_t length, uint8_t* out,
                uint32_t* outLength) {
    Rc2Key ks;
    KaResult result = Rc2SetKey(&ks, keyLength, key);
    if (result != KA_OK) return Logged(result);
    // The input is copied to out first (memmove tolerates overlap), and the cipher then runs in
    // place on out.
    if (out != in) std::memmove(out, in, length);
    if (!cbc)
        result =
            decrypt ? Rc2EcbDecrypt(&ks, out, length, out) : Rc2EcbEncrypt(&ks, out, length, out);
    else
        result = decrypt ? Rc2CbcDecrypt(&ks, out, length, iv, out)
                         : Rc2CbcEncrypt(&ks, out, length, iv, out);
    // The key schedule is wiped before the result is checked, so a failed run wipes it too.
    KaSecureZero(&ks, sizeof(ks));
    if (result != KA_OK) return Logged(result);
    *outLength = length;
    return KA_OK;
}
}  // namespace

KaResult KaAlgGetCipherSizes(uint32_t cipherId, uint32_t* block, uint32_t* key) {
    const CipherInfo* info = Find(cipherId);
    if (info == nullptr) return KA_E_INVALID_PARAM;
    if (block != nullptr) *block = info->block;
    if (key != nullptr) *key = info->key;
    return KA_OK;
}

// Checks run in this order. An unknown id, a null key, input or out length, or a zero length is
// KA_E_INVALID_PARAM. A length that is not a multiple of the block is KA_E_TOO_LARGE (AES-128 with
// 40 bytes: 40 % 16 = 8). A null out is a size query answering the input length. A short out
// buffer stores the needed size and fails.
KaResult KaAlgCipher(uint32_t cipherId, bool cbc, bool decrypt, const uint8_t* key,
                     const uint8_t* iv, const uint8_t* in, uint32_t length, uint8_t* out,
                     uint32_t* outLength) {
    const CipherInfo* info = Find(cipherId);
    if (info == nullptr) return KA_E_INVALID_PARAM;
    if (key == nullptr || in == nullptr || length == 0 || outLength == nullptr)
        return KA_E_INVALID_PARAM;
    if (length % info->block != 0) return KA_E_TOO_LARGE;
    if (out == nullptr) {
        *outLength = length;
        return KA_OK;
    }
    if (*outLength < length) {
        *outLength = length;
        return KA_E_BUFFER_TOO_SMALL;
    }
    switch (cipherId) {
        case KA_CIPHER_DES:
        case KA_CIPHER_3DES_2KEY:
        case KA_CIPHER_3DES_3KEY:
            // Any error from the DES, AES or SM4 back end is reported as KA_E_FAIL.
            if (DesCipher(cipherId, cbc, decrypt, key, iv, in, length, out, outLength) != KA_OK)
                return Logged(KA_E_FAIL);
            return KA_OK;
        case KA_CIPHER_AES128:
        case KA_CIPHER_AES192:
        case KA_CIPHER_AES256:
            if (AesCipher(cipherId, cbc, decrypt, key, iv, in, length, out, outLength) != KA_OK)
                return Logged(KA_E_FAIL);
            return KA_OK;
        case KA_CIPHER_SM4:
            if (Sm4Cipher(cbc, decrypt, key, iv, in, length, out, outLength) != KA_OK)
                return Logged(KA_E_FAIL);
            return KA_OK;
        case KA_CIPHER_SLOT1:
        case KA_CIPHER_SLOT2:
            return RunSlot(cipherId, cbc, decrypt, key, iv, in, length, out, outLength);
        case KA_CIPHER_RC4: {
            // A stream cipher has no IV; one given is a caller's mistake.
            if (iv != nullptr) return KA_E_NOT_STARTED;
            // The key length passed is the table's 16 bytes for this id.
            KaResult result = KaAlgRc4(key, info->key, in, length, out);
            if (result != KA_OK) return Logged(result);
            *outLength = length;
            return KA_OK;
        }
        case KA_CIPHER_RC2_128:
        case KA_CIPHER_RC2_64:
        case KA_CIPHER_RC2_40:
            return RunRc2(cipherId, info->key, cbc, decrypt, key, iv, in, length, out, outLength);
        default:
            // Reached by listed ids that have no case, such as the sizes-only id.
            return Logged(KA_E_INVALID_PARAM);
    }
}

KaResult KaAlgEncrypt(uint32_t cipherId, const uint8_t* key, const uint8_t* in, uint32_t length,
                      uint8_t* out, uint32_t* outLength) {
    // ECB mode, so the IV is null and cbc is false.
    return KaAlgCipher(cipherId, false, false, key, nullptr, in, length, out, outLength);
}

KaResult KaAlgEncryptIv(uint32_t cipherId, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* outLength) {
    return KaAlgCipher(cipherId, true, false, key, iv, in, length, out, outLength);
}

KaResult KaAlgDecryptIv(uint32_t cipherId, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* outLength) {
    return KaAlgCipher(cipherId, true, true, key, iv, in, length, out, outLength);
}
