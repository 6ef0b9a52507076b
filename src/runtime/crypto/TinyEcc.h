// Elliptic-curve keys on nine named prime curves and Diffie-Hellman key
// agreement over libcrypto's big-number and curve arithmetic. Keys and
// points travel as plain bytes with n = the field size in bytes:
//   private key  n bytes, big-endian, left-padded with zeros;
//   public key   X || Y, each coordinate n bytes big-endian (the
//                uncompressed form without its 0x04);
//   shared point the whole product X || Y; the usual ECDH secret is X.
#pragma once
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

enum KaEccCurve : uint32_t {
    KA_ECC_SM2 = 0x2,
    KA_ECC_P192 = 0x101,
    KA_ECC_P224 = 0x102,
    KA_ECC_P256 = 0x103,
    KA_ECC_P384 = 0x104,
    KA_ECC_P521 = 0x105,
    KA_ECC_SECP192K1 = 0x111,
    KA_ECC_SECP224K1 = 0x112,
    KA_ECC_SECP256K1 = 0x113,
};

// Largest field size of the curves (P-521), in bytes.
constexpr uint32_t KA_ECC_MAX_FIELD_BYTES = 66;

struct TinyEccContext {
    uint32_t u4CurveId;
    uint16_t u2FieldBytes;
    uint16_t u2FieldBits;
    BN_CTX* pScratch;        // owned
    const EC_GROUP* pGroup;  // borrowed from the process-wide slots
    char szCurveName[65];
};

// Builds the nine groups (once per start); on a failure frees what it built
// and returns KA_E_NO_MEMORY. TinyEccFinal frees them all.
KaResult TinyEccInit();
void TinyEccFinal();
const EC_GROUP* TinyEccGetGroup(uint32_t curveId);

// Tests replace the group constructor to make a build fail; returns the
// previous one. Null restores libcrypto's.
using TinyEccGroupFactory = EC_GROUP* (*)(int nid);
TinyEccGroupFactory TinyEccSetGroupFactory(TinyEccGroupFactory factory);

// Null for an unknown curve or one whose group is not built.
TinyEccContext* TinyEccCreateKey(uint32_t curveId);
// Frees and wipes the context and clears the caller's pointer.
void TinyEccFreeKey(TinyEccContext** ctx);

KaResult TinyEccGenerateKeyPair(TinyEccContext* ctx, uint8_t* privateKey, uint8_t* publicKey);
// Refuses null pointers, a private scalar of zero or not below the group
// order (KA_E_INVALID_PARAM) and a peer point off the curve (KA_E_FAIL).
KaResult TinyEccComputeShared(TinyEccContext* ctx, const uint8_t* privateKey,
                              const uint8_t* peerPublicKey, uint8_t* sharedPoint);

// Reads X || Y (length must be 2n) into a point checked to lie on the curve;
// null on failure, with the reason in *result when given.
EC_POINT* TinyEccPointFromBytes(TinyEccContext* ctx, const uint8_t* bytes, size_t length,
                                KaResult* result = nullptr);
KaResult TinyEccPointToBytes(TinyEccContext* ctx, const EC_POINT* point, uint8_t* out);
