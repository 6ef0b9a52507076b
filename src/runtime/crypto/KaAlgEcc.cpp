// The elliptic-curve fronts of the public crypto calls.
#include "runtime/KaLog.h"
#include "runtime/crypto/KaCrypto.h"

KaResult KaAlgEccCreate(uint32_t curveId, TinyEccContext** out) {
    if (out == nullptr) return KA_E_INVALID_PARAM;
    *out = TinyEccCreateKey(curveId);
    // Any null from TinyEccCreateKey is logged and reported as KA_E_INVALID_PARAM; *out has been
    // written even then.
    if (*out == nullptr) {
        KA_LOG_RESULT(KA_E_INVALID_PARAM);
        return KA_E_INVALID_PARAM;
    }
    return KA_OK;
}

KaResult KaAlgEccFree(TinyEccContext** ctx) {
    TinyEccFreeKey(ctx);
    // Answers KA_OK whatever TinyEccFreeKey does.
    return KA_OK;
}

KaResult KaAlgEccGenKey(TinyEccContext* ctx, uint8_t* privateKey, uint8_t* publicKey) {
    // Only the output buffers are checked here; ctx goes through unchecked.
    if (privateKey == nullptr || publicKey == nullptr) return KA_E_INVALID_PARAM;
    return TinyEccGenerateKeyPair(ctx, privateKey, publicKey);
}

KaResult KaAlgEcdh(TinyEccContext* ctx, const uint8_t* privateKey, const uint8_t* peerPublicKey,
                   uint8_t* sharedPoint) {
    return TinyEccComputeShared(ctx, privateKey, peerPublicKey, sharedPoint);
}
