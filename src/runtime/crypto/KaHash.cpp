/*
 * Dispatches hashing by numeric id to per-algorithm state functions through one context type.
 * HashCreate looks the id up in the size table, allocates a context, runs the algorithm's init
 * and, when given one, loads a caller's chaining value. HashUpdate and HashFinal then switch on
 * the stored id, and HashFree wipes and deletes the context. HashOnce runs the same init, update
 * and final steps on a stack context without allocating. The reserved and no-hash ids can be
 * created but fail every final and any update that carries data.
 */
#include "runtime/crypto/KaHash.h"

#include <new>

#include "runtime/KaSafeStr.h"
#include "runtime/crypto/HashAlgorithms.h"

// The id decides which union member is live; the union lets one allocation hold the state of any
// algorithm.
struct KaHashContext {
    uint32_t u4HashId;
    union {
        Md5State md5;
        Sha1State sha1;
        Sha256State sha256;
        Sha512State sha512;
        Sm3State sm3;
        Rmd160State rmd160;
        KeccakState keccak;
    } st;
};

namespace {
struct HashInfo {
    uint32_t id;
    uint32_t block;
    uint32_t state;
    uint32_t digest;
};

// block is the bytes per compression (or the sponge rate), state the size of a loadable chaining
// value, and digest the output size. SHA-384 loads all eight 64-bit words (64 bytes) but outputs
// 48. The sponge rates follow 200 - 2 x digest; SHA3-256 gives 200 - 64 = 136.
constexpr HashInfo kHashes[] = {
    {KA_HASH_MD5, 64, 16, 16},          {KA_HASH_SHA1, 64, 20, 20},
    {KA_HASH_SHA256, 64, 32, 32},       {KA_HASH_SHA384, 128, 64, 48},
    {KA_HASH_SHA512, 128, 64, 64},      {KA_HASH_SM3, 64, 32, 32},
    {KA_HASH_RESERVED, 64, 36, 36},     {KA_HASH_RIPEMD160, 64, 20, 20},
    {KA_HASH_SHA3_224, 144, 200, 28},   {KA_HASH_SHA3_256, 136, 200, 32},
    {KA_HASH_SHA3_384, 104, 200, 48},   {KA_HASH_SHA3_512, 72, 200, 64},
    {KA_HASH_KECCAK_224, 144, 200, 28}, {KA_HASH_KECCAK_256, 136, 200, 32},
    {KA_HASH_KECCAK_384, 104, 200, 48}, {KA_HASH_KECCAK_512, 72, 200, 64},
    {KA_HASH_NONE, 64, 0, 0},
};

const HashInfo* Find(uint32_t id) {
    for (const HashInfo& h : kHashes)
        if (h.id == id) return &h;
    return nullptr;
}

// These range tests rely on the SHA-3 ids and the Keccak ids each being four contiguous enum
// values.
bool IsSha3(uint32_t id) {
    return id >= KA_HASH_SHA3_224 && id <= KA_HASH_SHA3_512;
}
bool IsKeccak(uint32_t id) {
    return id >= KA_HASH_KECCAK_224 && id <= KA_HASH_KECCAK_512;
}

// SHA-384 and SHA-512 share the 64-bit state, and the digest size is passed to Sha512Init. SHA-3
// and Keccak share the sponge state and differ only in the suffix byte passed. The reserved and
// no-hash ids leave the state untouched.
void Init(KaHashContext* c, const HashInfo& info) {
    switch (c->u4HashId) {
        case KA_HASH_MD5:
            Md5Init(&c->st.md5);
            break;
        case KA_HASH_SHA1:
            Sha1Init(&c->st.sha1);
            break;
        case KA_HASH_SHA256:
            Sha256Init(&c->st.sha256);
            break;
        case KA_HASH_SHA384:
        case KA_HASH_SHA512:
            Sha512Init(&c->st.sha512, info.digest);
            break;
        case KA_HASH_SM3:
            Sm3Init(&c->st.sm3);
            break;
        case KA_HASH_RIPEMD160:
            Rmd160Init(&c->st.rmd160);
            break;
        default:
            if (IsSha3(c->u4HashId)) KeccakInit(&c->st.keccak, info.digest, 0x06);
            if (IsKeccak(c->u4HashId)) KeccakInit(&c->st.keccak, info.digest, 0x01);
            break;
    }
}

// Called only with a non-null start state; the no-hash id falls through without reading it.
void Load(KaHashContext* c, const uint8_t* s) {
    switch (c->u4HashId) {
        case KA_HASH_MD5:
            Md5Load(&c->st.md5, s);
            break;
        case KA_HASH_SHA1:
            Sha1Load(&c->st.sha1, s);
            break;
        case KA_HASH_SHA256:
            Sha256Load(&c->st.sha256, s);
            break;
        case KA_HASH_SHA384:
        case KA_HASH_SHA512:
            Sha512Load(&c->st.sha512, s);
            break;
        case KA_HASH_SM3:
            Sm3Load(&c->st.sm3, s);
            break;
        case KA_HASH_RIPEMD160:
            Rmd160Load(&c->st.rmd160, s);
            break;
        default:
            if (IsSha3(c->u4HashId) || IsKeccak(c->u4HashId)) KeccakLoad(&c->st.keccak, s);
            break;
    }
}
}  // namespace

bool HashComputes(uint32_t hashId) {
    return Find(hashId) != nullptr && hashId != KA_HASH_RESERVED && hashId != KA_HASH_NONE;
}

KaResult HashSizesOf(uint32_t hashId, uint32_t* block, uint32_t* state, uint32_t* digest) {
    const HashInfo* info = Find(hashId);
    if (info == nullptr) return KA_E_INVALID_PARAM;
    if (block != nullptr) *block = info->block;
    if (state != nullptr) *state = info->state;
    if (digest != nullptr) *digest = info->digest;
    return KA_OK;
}

KaResult HashCreate(KaHashContext** out, const uint8_t* startState, uint32_t hashId) {
    const HashInfo* info = Find(hashId);
    if (out == nullptr || info == nullptr) return KA_E_INVALID_PARAM;
    // The reserved id cannot take a start state, although the table gives it a state size of 36.
    if (startState != nullptr && hashId == KA_HASH_RESERVED) return KA_E_INVALID_PARAM;
    // The trailing () value-initializes the context, so the union is zeroed for the ids that Init
    // leaves alone.
    KaHashContext* c = new (std::nothrow) KaHashContext();
    if (c == nullptr) return KA_E_NO_MEMORY;
    c->u4HashId = hashId;
    Init(c, *info);
    if (startState != nullptr) Load(c, startState);  // the no-hash id ignores it
    *out = c;
    return KA_OK;
}

KaResult HashUpdate(KaHashContext* c, const uint8_t* data, size_t length) {
    if (c == nullptr || data == nullptr) return KA_E_INVALID_PARAM;
    // An empty update succeeds for every id, even those that cannot compute, because it returns
    // before the switch.
    if (length == 0) return KA_OK;
    switch (c->u4HashId) {
        case KA_HASH_MD5:
            Md5Update(&c->st.md5, data, length);
            break;
        case KA_HASH_SHA1:
            Sha1Update(&c->st.sha1, data, length);
            break;
        case KA_HASH_SHA256:
            Sha256Update(&c->st.sha256, data, length);
            break;
        case KA_HASH_SHA384:
        case KA_HASH_SHA512:
            Sha512Update(&c->st.sha512, data, length);
            break;
        case KA_HASH_SM3:
            Sm3Update(&c->st.sm3, data, length);
            break;
        case KA_HASH_RIPEMD160:
            Rmd160Update(&c->st.rmd160, data, length);
            break;
        default:
            if (!IsSha3(c->u4HashId) && !IsKeccak(c->u4HashId)) return KA_E_INVALID_PARAM;
            KeccakUpdate(&c->st.keccak, data, length);
            break;
    }
    return KA_OK;
}

KaResult HashFinal(KaHashContext* c, uint8_t* digest) {
    if (c == nullptr || digest == nullptr) return KA_E_INVALID_PARAM;
    switch (c->u4HashId) {
        case KA_HASH_MD5:
            Md5Final(&c->st.md5, digest);
            break;
        case KA_HASH_SHA1:
            Sha1Final(&c->st.sha1, digest);
            break;
        case KA_HASH_SHA256:
            Sha256Final(&c->st.sha256, digest);
            break;
        case KA_HASH_SHA384:
            // SHA-384 is the SHA-512 state with the output cut to 48 bytes.
            Sha512Final(&c->st.sha512, digest, 48);
            break;
        case KA_HASH_SHA512:
            Sha512Final(&c->st.sha512, digest, 64);
            break;
        case KA_HASH_SM3:
            Sm3Final(&c->st.sm3, digest);
            break;
        case KA_HASH_RIPEMD160:
            Rmd160Final(&c->st.rmd160, digest);
            break;
        default:
            if (!IsSha3(c->u4HashId) && !IsKeccak(c->u4HashId)) return KA_E_INVALID_PARAM;
            KeccakFinal(&c->st.keccak, digest);
            break;
    }
    return KA_OK;
}

KaResult HashFree(KaHashContext* c) {
    if (c == nullptr) return KA_E_INVALID_PARAM;
    // The state may hold key material (HMAC keys pass through it).
    KaSecureZero(c, sizeof(*c));
    delete c;
    return KA_OK;
}

KaResult HashGetSizes(const KaHashContext* c, uint32_t* block, uint32_t* state, uint32_t* digest) {
    if (c == nullptr) return KA_E_INVALID_PARAM;
    return HashSizesOf(c->u4HashId, block, state, digest);
}

uint32_t HashOnce(uint32_t hashId, const uint8_t* data, size_t length, uint8_t* digest) {
    // HashComputes guarantees that Find succeeds, so the dereferences below need no check.
    if (data == nullptr || length == 0 || digest == nullptr || !HashComputes(hashId)) return 0;
    // A stack context avoids allocation and is wiped before returning, on success and on failure
    // alike.
    KaHashContext c;
    c.u4HashId = hashId;
    Init(&c, *Find(hashId));
    uint32_t size = Find(hashId)->digest;
    // Any update or final error turns the returned length into 0.
    if (HashUpdate(&c, data, length) != KA_OK || HashFinal(&c, digest) != KA_OK) size = 0;
    KaSecureZero(&c, sizeof(c));
    return size;
}
