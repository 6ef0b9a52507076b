/*
 * Tests the library's elliptic-curve layer (KaAlgEcc*, KaAlgEcdh and the TinyEcc* group and point
 * helpers) against OpenSSL's EC code as the reference. Local helpers compute reference scalar
 * multiplications, build OpenSSL keys from raw private scalars and X || Y points, and run
 * OpenSSL's ECDH. Shared wraps KaAlgEcdh with a check that nothing is written past the output. The
 * Ecc fixture brackets each test with TinyEccInit and TinyEccFinal. The EccInit tests instead
 * drive start-up themselves through a swappable group factory, to check that a failed build keeps
 * no groups and that a later start still works.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>

#include "crypto_test_util.h"
#include "runtime/KaCommon.h"
#include "runtime/KaWinError.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
// Each row holds the library id, the NID for low-level group calls, the group name for EVP key
// calls, and the field width in bytes, which is the width of a scalar and of each coordinate.
struct Curve {
    uint32_t id;
    int nid;
    const char* name;  // OpenSSL group name
    size_t bytes;
};
// P-521's 66 bytes is the widest entry, and it sizes the 1 + 2 * 66 point buffers used below.
const Curve kCurves[] = {
    {KA_ECC_SM2, NID_sm2, "SM2", 32},
    {KA_ECC_P192, NID_X9_62_prime192v1, "prime192v1", 24},
    {KA_ECC_P224, NID_secp224r1, "secp224r1", 28},
    {KA_ECC_P256, NID_X9_62_prime256v1, "prime256v1", 32},
    {KA_ECC_P384, NID_secp384r1, "secp384r1", 48},
    {KA_ECC_P521, NID_secp521r1, "secp521r1", 66},
    {KA_ECC_SECP192K1, NID_secp192k1, "secp192k1", 24},
    {KA_ECC_SECP224K1, NID_secp224k1, "secp224k1", 28},
    {KA_ECC_SECP256K1, NID_secp256k1, "secp256k1", 32},
};

// OpenSSL's own scalar x point (the generator when pointXY is empty), as X || Y.
Bytes RefMul(const Curve& c, const Bytes& scalar, const Bytes& pointXY) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(c.nid);
    EC_POINT* r = EC_POINT_new(group);
    BIGNUM* k = BN_bin2bn(scalar.data(), int(scalar.size()), nullptr);
    bool ok;
    if (pointXY.empty()) {
        // Passing k as the generator multiplier, with no other point, computes k x G.
        ok = EC_POINT_mul(group, r, k, nullptr, nullptr, nullptr) == 1;
    } else {
        // The 0x04 prefix turns X || Y into an uncompressed SEC1 encoding that oct2point can read.
        Bytes enc = {0x04};
        enc.insert(enc.end(), pointXY.begin(), pointXY.end());
        EC_POINT* p = EC_POINT_new(group);
        ok = EC_POINT_oct2point(group, p, enc.data(), enc.size(), nullptr) == 1 &&
             EC_POINT_mul(group, r, nullptr, p, k, nullptr) == 1;
        EC_POINT_free(p);
    }
    Bytes out;
    if (ok) {
        uint8_t buf[1 + 2 * 66];
        size_t n =
            EC_POINT_point2oct(group, r, POINT_CONVERSION_UNCOMPRESSED, buf, sizeof(buf), nullptr);
        // Uncompressed output is 0x04 || X || Y. Skipping the first byte returns X || Y. If a step
        // failed, out stays empty.
        out.assign(buf + 1, buf + n);
    }
    BN_free(k);
    EC_POINT_free(r);
    EC_GROUP_free(group);
    return out;
}

// Builds an OpenSSL EC key from raw parts: a public key only when priv is empty, otherwise a key
// pair. The caller frees the returned key.
EVP_PKEY* MakeKey(const Curve& c, const Bytes& priv, const Bytes& pubXY) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    Bytes pub = {0x04};
    pub.insert(pub.end(), pubXY.begin(), pubXY.end());
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, c.name, 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    BIGNUM* d = nullptr;
    if (!priv.empty()) {
        d = BN_bin2bn(priv.data(), int(priv.size()), nullptr);
        // The builder reads d only in OSSL_PARAM_BLD_to_param, so d must stay alive until params
        // are built and is freed at the end.
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
    }
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    EXPECT_EQ(
        EVP_PKEY_fromdata(ctx, &key, priv.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, params),
        1);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(d);
    return key;
}

// OpenSSL's ECDH secret (the X coordinate).
Bytes RefDerive(EVP_PKEY* own, EVP_PKEY* peer) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
    size_t length = 0;
    EXPECT_EQ(EVP_PKEY_derive_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx, peer), 1);
    // The first derive call, with a null buffer, only reports the secret length. The second call
    // writes the secret, and resize trims to the length actually written.
    EXPECT_EQ(EVP_PKEY_derive(ctx, nullptr, &length), 1);
    Bytes out(length);
    EXPECT_EQ(EVP_PKEY_derive(ctx, out.data(), &length), 1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// An OpenSSL-generated key pair as (private, X || Y).
std::pair<Bytes, Bytes> RefKeyPair(const Curve& c) {
    // Each call generates a fresh random key on the named curve.
    EVP_PKEY* key = EVP_EC_gen(c.name);
    BIGNUM* d = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
    Bytes priv(c.bytes);
    // Left-pads the scalar with zeros to the field width, so a small scalar still fills c.bytes as
    // the library's calls expect.
    BN_bn2binpad(d, priv.data(), int(priv.size()));
    uint8_t pub[1 + 2 * 66];
    size_t length = 0;
    EXPECT_EQ(
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof(pub), &length),
        1);
    BN_free(d);
    EVP_PKEY_free(key);
    // Drops the leading 0x04 of the uncompressed public key to give X || Y.
    return {priv, Bytes(pub + 1, pub + length)};
}

// Runs KaAlgEcdh into a buffer 8 bytes longer than 2 x field bytes, prefilled with 0xEE, and fails
// if any spare byte changed. It returns the shared point as X || Y. The expect argument lets the
// error cases reuse the same overrun check.
Bytes Shared(TinyEccContext* ctx, const Bytes& priv, const Bytes& peer, KaResult expect = KA_OK) {
    Bytes out(ctx->u2FieldBytes * 2 + 8, 0xEE);
    EXPECT_EQ(KaAlgEcdh(ctx, priv.data(), peer.data(), out.data()), expect);
    for (size_t i = ctx->u2FieldBytes * 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
    out.resize(ctx->u2FieldBytes * 2);
    return out;
}

class Ecc : public ::testing::Test {
  protected:
    // Every TEST_F gets freshly built curve groups and releases them afterwards.
    void SetUp() override { ASSERT_EQ(TinyEccInit(), KA_OK); }
    void TearDown() override { TinyEccFinal(); }
};

// The counter is static, so it counts calls across the whole process; every fourth call returns no
// group. The first init that uses this factory therefore fails after building three groups.
EC_GROUP* FailFourth(int nid) {
    static int calls = 0;
    if (++calls % 4 == 0) return nullptr;
    return EC_GROUP_new_by_curve_name(nid);
}
// Never builds a group, so any start-up that uses it fails.
EC_GROUP* FailAll(int) {
    return nullptr;
}
}  // namespace

TEST_F(Ecc, AgreementMatchesOpenSslOnEveryCurve) {
    for (const Curve& c : kCurves) {
        SCOPED_TRACE(c.name);
        TinyEccContext* ctx = nullptr;
        ASSERT_EQ(KaAlgEccCreate(c.id, &ctx), KA_OK);
        ASSERT_EQ(ctx->u2FieldBytes, c.bytes);
        for (int trial = 0; trial < 3; ++trial) {
            Bytes privA(c.bytes), pubA(2 * c.bytes);
            ASSERT_EQ(KaAlgEccGenKey(ctx, privA.data(), pubA.data()), KA_OK);
            EXPECT_EQ(pubA, RefMul(c, privA, {})) << "public key is not private x G";
            std::pair<Bytes, Bytes> b;
            // For SM2 the peer key comes from the library itself. For the other curves OpenSSL
            // generates it, so the library must also accept OpenSSL's keys.
            if (c.id == KA_ECC_SM2) {
                b = {Bytes(c.bytes), Bytes(2 * c.bytes)};
                ASSERT_EQ(KaAlgEccGenKey(ctx, b.first.data(), b.second.data()), KA_OK);
            } else {
                b = RefKeyPair(c);
            }
            Bytes ab = Shared(ctx, privA, b.second);
            // Agreement in both directions must give the same point, and that point must equal
            // privA times the peer's public point as OpenSSL computes it.
            EXPECT_EQ(ab, Shared(ctx, b.first, pubA)) << "not symmetric";
            EXPECT_EQ(ab, RefMul(c, privA, b.second));
            // OpenSSL's ECDH secret is X alone, so only the first c.bytes of the library's output
            // are compared. SM2 skips this check.
            if (c.id != KA_ECC_SM2) {
                EVP_PKEY* own = MakeKey(c, privA, pubA);
                EVP_PKEY* peer = MakeKey(c, {}, b.second);
                EXPECT_EQ(ToHex(RefDerive(own, peer)), ToHex(ab.data(), c.bytes));
                EVP_PKEY_free(own);
                EVP_PKEY_free(peer);
            }
        }
        KaAlgEccFree(&ctx);
        // KaAlgEccFree also clears the caller's pointer.
        EXPECT_EQ(ctx, nullptr);
    }
}

TEST_F(Ecc, KeysAndPointsWithLeadingZeroBytesKeepTheirWidth) {
    TestRandom rnd(30);
    for (const Curve& c : kCurves) {
        SCOPED_TRACE(c.name);
        TinyEccContext* ctx = nullptr;
        ASSERT_EQ(KaAlgEccCreate(c.id, &ctx), KA_OK);
        // A private scalar whose first two bytes are zero.
        Bytes priv = rnd.Take(c.bytes);
        // Two leading zero bytes make the scalar's value shorter than the field width. The checks
        // confirm it is still used at full width.
        priv[0] = priv[1] = 0;
        Bytes pub = RefMul(c, priv, {});
        Bytes peerPriv(c.bytes), peerPub(2 * c.bytes);
        ASSERT_EQ(KaAlgEccGenKey(ctx, peerPriv.data(), peerPub.data()), KA_OK);
        Bytes shared = Shared(ctx, priv, peerPub);
        EXPECT_EQ(shared, RefMul(c, priv, peerPub));
        EXPECT_EQ(shared, Shared(ctx, peerPriv, pub));
        // A product point whose X starts with a zero byte: k x G for the
        // first small k that gives one, reached through the agreement with
        // the generator as the peer.
        Bytes one(c.bytes, 0);
        one.back() = 1;
        Bytes g = RefMul(c, one, {});
        Bytes k(c.bytes, 0);
        Bytes expected;
        // k is a small scalar held in its last two bytes; for example, v = 258 sets them to 0x01
        // 0x02. The loop stops at the first v whose k x G has a zero first X byte.
        for (int v = 2; v < 20000; ++v) {
            k[c.bytes - 2] = uint8_t(v >> 8);
            k[c.bytes - 1] = uint8_t(v);
            expected = RefMul(c, k, {});
            if (expected[0] == 0) break;
        }
        // Fails the test if no v below 20000 produced such a point.
        ASSERT_EQ(expected[0], 0);
        // Agreement of k with the generator as peer is k x G, whose X starts with zero. The output
        // must keep that byte rather than shorten.
        EXPECT_EQ(Shared(ctx, k, g), expected);
        if (c.id != KA_ECC_SM2) {
            // expected is k x G, so it serves as k's own public key for OpenSSL.
            EVP_PKEY* own = MakeKey(c, k, expected);
            EVP_PKEY* peer = MakeKey(c, {}, g);
            EXPECT_EQ(ToHex(RefDerive(own, peer)), ToHex(expected.data(), c.bytes));
            EVP_PKEY_free(own);
            EVP_PKEY_free(peer);
        }
        KaAlgEccFree(&ctx);
    }
}

TEST_F(Ecc, RefusesBadPeersScalarsAndPointers) {
    const Curve& c = kCurves[3];  // P-256
    TinyEccContext* ctx = nullptr;
    ASSERT_EQ(KaAlgEccCreate(c.id, &ctx), KA_OK);
    Bytes priv(32), pub(64);
    ASSERT_EQ(KaAlgEccGenKey(ctx, priv.data(), pub.data()), KA_OK);

    Bytes offCurve = pub;
    // Flipping Y's lowest bit gives a point that the agreement must reject with KA_E_FAIL.
    offCurve[63] ^= 1;
    // The last error is cleared first, so the check below shows that the failed agreement set it.
    KaSetLastError(0);
    Shared(ctx, priv, offCurve, KA_E_FAIL);
    EXPECT_NE(KaGetLastError(), 0u) << "libcrypto's reason is left as the last error";

    Bytes zero(32, 0);
    // Zero, the value named order and all 0xFF bytes are refused with KA_E_INVALID_PARAM, while
    // one below order is accepted. Together these pin the upper edge of the accepted scalar range.
    Shared(ctx, zero, pub, KA_E_INVALID_PARAM);
    Bytes order = FromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    Shared(ctx, order, pub, KA_E_INVALID_PARAM);
    Shared(ctx, Bytes(32, 0xFF), pub, KA_E_INVALID_PARAM);
    Bytes orderMinusOne = order;
    // The last byte of order is nonzero, so subtracting 1 there needs no borrow.
    orderMinusOne[31] -= 1;
    Shared(ctx, orderMinusOne, pub);

    Bytes out(64);
    // A null context, scalar, peer or output pointer is each refused with KA_E_INVALID_PARAM.
    EXPECT_EQ(KaAlgEcdh(nullptr, priv.data(), pub.data(), out.data()), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEcdh(ctx, nullptr, pub.data(), out.data()), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEcdh(ctx, priv.data(), nullptr, out.data()), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEcdh(ctx, priv.data(), pub.data(), nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEccGenKey(ctx, nullptr, pub.data()), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEccGenKey(ctx, priv.data(), nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaAlgEccGenKey(nullptr, priv.data(), pub.data()), KA_E_INVALID_PARAM);

    KaResult why = KA_OK;
    // TinyEccPointFromBytes returns null and reports why through its last argument:
    // KA_E_INVALID_PARAM for the 63-byte input and KA_E_FAIL for the altered point.
    EXPECT_EQ(TinyEccPointFromBytes(ctx, pub.data(), 63, &why), nullptr);
    EXPECT_EQ(why, KA_E_INVALID_PARAM);
    EXPECT_EQ(TinyEccPointFromBytes(ctx, offCurve.data(), 64, &why), nullptr);
    EXPECT_EQ(why, KA_E_FAIL);
    // A valid point survives FromBytes then ToBytes unchanged. The caller owns the returned
    // EC_POINT and frees it.
    EC_POINT* p = TinyEccPointFromBytes(ctx, pub.data(), 64, &why);
    ASSERT_NE(p, nullptr);
    Bytes back(64);
    EXPECT_EQ(TinyEccPointToBytes(ctx, p, back.data()), KA_OK);
    EXPECT_EQ(back, pub);
    EC_POINT_free(p);
    KaAlgEccFree(&ctx);
    KaAlgEccFree(&ctx);  // a cleared pointer is ignored
    KaAlgEccFree(nullptr);
}

TEST_F(Ecc, ContextsAndCurveIds) {
    TinyEccContext* ctx = nullptr;
    // Creation with an id the library does not accept fails and leaves ctx null.
    EXPECT_EQ(KaAlgEccCreate(0x106, &ctx), KA_E_INVALID_PARAM);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(TinyEccCreateKey(0x106), nullptr);
    EXPECT_EQ(KaAlgEccCreate(KA_ECC_P256, nullptr), KA_E_INVALID_PARAM);
    ASSERT_EQ(KaAlgEccCreate(KA_ECC_P256, &ctx), KA_OK);
    EXPECT_STREQ(ctx->szCurveName, "X9.62/SECG curve over a 256 bit prime field");
    EXPECT_EQ(ctx->u2FieldBits, 256);
    KaAlgEccFree(&ctx);
    ASSERT_EQ(KaAlgEccCreate(KA_ECC_P521, &ctx), KA_OK);
    // 521 bits round up to 66 bytes.
    EXPECT_EQ(ctx->u2FieldBits, 521);
    EXPECT_EQ(ctx->u2FieldBytes, 66);
    KaAlgEccFree(&ctx);
}

// Uses a plain TEST rather than the fixture, so start-up is driven here with the custom factories.
TEST(EccInit, FailedBuildFreesWhatItBuiltAndRetrySucceeds) {
    TinyEccSetGroupFactory(FailFourth);
    // With the failing factory, init returns KA_E_NO_MEMORY and, as the loop checks, keeps none of
    // the groups built before the failure.
    EXPECT_EQ(TinyEccInit(), KA_E_NO_MEMORY);
    for (const Curve& c : kCurves) EXPECT_EQ(TinyEccGetGroup(c.id), nullptr) << c.name;
    // After the factory is reset to null, init succeeds and every curve has a group.
    TinyEccSetGroupFactory(nullptr);
    ASSERT_EQ(TinyEccInit(), KA_OK);
    for (const Curve& c : kCurves) EXPECT_NE(TinyEccGetGroup(c.id), nullptr) << c.name;
    TinyEccFinal();
    // TinyEccFinal releases every group.
    for (const Curve& c : kCurves) EXPECT_EQ(TinyEccGetGroup(c.id), nullptr) << c.name;
    EXPECT_EQ(TinyEccCreateKey(KA_ECC_P256), nullptr) << "no group after the stop";
}

TEST(EccInit, LibraryStartFailsAndStaysStoppedWhenGroupsCannotBeBuilt) {
    TinyEccSetGroupFactory(FailAll);
    // KaCommonInit passes the group failure on and leaves the reference count at zero, so the
    // following stop reports KA_E_NOT_STARTED.
    EXPECT_EQ(KaCommonInit(), KA_E_NO_MEMORY);
    EXPECT_EQ(KaCommonRefCount(), 0u);
    EXPECT_EQ(KaCommonFinal(), KA_E_NOT_STARTED);
    TinyEccSetGroupFactory(nullptr);
    // A successful start counts one reference, and the matching final releases the groups again.
    ASSERT_EQ(KaCommonInit(), KA_OK);
    EXPECT_EQ(KaCommonRefCount(), 1u);
    EXPECT_NE(TinyEccGetGroup(KA_ECC_P256), nullptr);
    EXPECT_EQ(KaCommonFinal(), KA_OK);
    EXPECT_EQ(TinyEccGetGroup(KA_ECC_P256), nullptr);
}
