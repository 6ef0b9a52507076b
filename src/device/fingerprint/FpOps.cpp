#include "device/fingerprint/FpOps.h"

#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/fingerprint/FpWire.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"

namespace {

constexpr uint32_t kSwRecordNotFound = DEV_ERR_CARD_SW | 0x6A83;
// An enrolment that stopped at the user's request did not finish: it is
// reported as cancelled, never as done.
constexpr uint32_t kCancelled = DEV_ERR_CARD_SW | 0x6FF8;
// More captures than any sensor asks for: a key that never counts down
// cannot hold the caller for ever.
constexpr uint32_t kMaxCaptures = 64;
// CTAP2_ERR_USER_ACTION_TIMEOUT: the user gave no finger in time.
constexpr uint32_t kCtapUserTimeout = 0x2F;
// clientPIN getUVRetries with PIN protocol 1.
const uint8_t kGetUvRetries[6] = {0x06, 0xA2, 0x01, 0x01, 0x02, 0x07};

// Each step logs the failure it finds itself, once; what the port hands
// back (a failed exchange, a refused challenge) was logged below it, and the
// device API names the operation's result.

// The 16 authorisation bytes of a vendor command, when a token is given.
uint32_t VendorAuth(FpPort& port, const uint8_t* token, uint32_t tokenLen, uint8_t* auth,
                    bool* present) {
    *present = token != nullptr && tokenLen != 0;
    if (!*present) return 0;
    uint8_t challenge[FP_CHALLENGE_LEN];
    uint32_t r = port.Challenge(challenge);
    if (r == 0) {
        r = FpVendorAuth(token, tokenLen, challenge, auth);
        if (r != 0) KA_LOG_RESULT(r);
    }
    KaSecureZero(challenge, sizeof(challenge));
    return r;
}

// One vendor APDU; *reply keeps its data without the status word. A status
// word other than 90 00 is logged, unless it is `answer`, one the caller
// takes as an answer.
uint32_t VendorExchange(FpPort& port, const std::vector<uint8_t>& apdu, SecureBytes* reply,
                        bool secret, uint32_t answer = 0) {
    uint32_t r = port.Apdu(apdu, reply, secret);
    if (r != 0) return r;
    r = StatusWordToResult(reply->data(), reply->size32());
    if (r == 0)
        reply->Resize(reply->size() - 2);
    else if (r != answer)
        KA_LOG_RESULT(r);
    return r;
}

// A vendor command built with the authorisation when a token is given
// (null otherwise), sent, and wiped.
uint32_t AuthorisedVendorCommand(FpPort& port, const uint8_t* token, uint32_t tokenLen,
                                 const std::function<std::vector<uint8_t>(const uint8_t*)>& build) {
    uint8_t auth[FP_VENDOR_AUTH_LEN];
    bool withAuth = false;
    uint32_t r = VendorAuth(port, token, tokenLen, auth, &withAuth);
    if (r != 0) return r;
    std::vector<uint8_t> apdu = build(withAuth ? auth : nullptr);
    KaSecureZero(auth, sizeof(auth));
    SecureBytes reply;
    r = VendorExchange(port, apdu, &reply, withAuth);
    KaSecureZero(apdu.data(), apdu.size());
    return r;
}

// One bio-enrollment message; the status comes back as the key sent it.
uint32_t BioExchange(FpPort& port, uint8_t command, uint8_t sub, const std::vector<uint8_t>& params,
                     const uint8_t* token, uint32_t tokenLen, uint8_t* status, SecureBytes* cbor) {
    SecureBytes message;
    uint32_t r = BioBuildRequest(command, sub, params, token, tokenLen, &message);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    return port.Ctap(message, status, cbor, token != nullptr && tokenLen != 0);
}

// A bio-enrollment message the key must accept: any CTAP status but 0 is
// its refusal, passed on as the key sent it, so that the caller can tell a
// token the key no longer takes (0x33) or a missing one (0x36), which mean
// "verify the user again", from the rest.
uint32_t BioCommand(FpPort& port, uint8_t command, uint8_t sub, const std::vector<uint8_t>& params,
                    const uint8_t* token, uint32_t tokenLen, SecureBytes* cbor) {
    uint8_t status = 0;
    uint32_t r = BioExchange(port, command, sub, params, token, tokenLen, &status, cbor);
    if (r == 0 && status != 0) {
        r = status;
        KA_LOG_RESULT(r);
    }
    return r;
}

// An enrolment step's reply; the first must name the template.
uint32_t ReadEnrollReply(const SecureBytes& cbor, bool first, BioEnrollReply* reply) {
    uint32_t r = BioParseEnrollReply(cbor.data(), cbor.size32(), reply);
    if (r == 0 && first && reply->templateIdLen == 0) r = DEV_ERR_BAD_REPLY;
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

// The result of an enrolment step that failed: cancelled when a cancel was
// asked for meanwhile (the key then also drops what it captured), else the
// step's own, a sample that never came being a time-out as in the maker's
// dialect.
uint32_t EndedByCancel(FpPort& port, FpEnrollState& state, bool sendCancel, uint32_t result) {
    if (state.m_u1CancelPending.exchange(0) == 0)
        return result == kCtapUserTimeout ? SW_USER_TIMEOUT : result;
    if (sendCancel) FpSendCancel(port);
    return kCancelled;
}

// Enrolment in CTAP 2.1 messages: begin, then one capture per sample.
uint32_t BioEnroll(FpPort& port, FpEnrollState& state, uint8_t command, const uint8_t* token,
                   uint32_t tokenLen, bool sendCancel) {
    state.m_u1remainings.store(FP_SAMPLES);
    state.m_u1CancelPending.store(0);
    SecureBytes cbor;
    uint32_t r =
        BioCommand(port, command, BIO_ENROLL_BEGIN, BioBeginParams(), token, tokenLen, &cbor);
    BioEnrollReply reply;
    if (r == 0) r = ReadEnrollReply(cbor, true, &reply);
    // A first sample the key gave up because of the cancel ends as
    // cancelled, as a later one does.
    if (r != 0) return EndedByCancel(port, state, sendCancel, r);
    uint8_t id[BIO_TEMPLATE_ID_MAX];
    const uint32_t idLen = reply.templateIdLen;
    std::memcpy(id, reply.templateId, idLen);
    state.m_u1remainings.store(reply.remaining);
    for (uint32_t capture = 0; reply.remaining != 0; ++capture) {
        if (state.m_u1CancelPending.exchange(0) != 0) {
            if (sendCancel) r = FpSendCancel(port);
            KA_LOG(LOG_LEVEL_TRACE, "enrolment cancelled, u4Result=%08X", r);
            return r != 0 ? r : kCancelled;
        }
        if (capture >= kMaxCaptures) {
            KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
            return DEV_ERR_BAD_REPLY;
        }
        KA_LOG(LOG_LEVEL_TRACE, ">>>_FidoHidFpEnroll, m_u1remainings=%08X",
               static_cast<unsigned>(reply.remaining));
        r = BioCommand(port, command, BIO_ENROLL_NEXT, BioNextParams(id, idLen), token, tokenLen,
                       &cbor);
        if (r == 0) r = ReadEnrollReply(cbor, false, &reply);
        // A capture the key gave up because of the cancel ends as cancelled.
        if (r != 0) return EndedByCancel(port, state, sendCancel, r);
        state.m_u1remainings.store(reply.remaining);
    }
    return 0;
}

uint32_t NameLength(const char* name, uint32_t max) {
    return name == nullptr ? 0 : static_cast<uint32_t>(strnlen(name, max + 1));
}

}  // namespace

uint32_t FpSendCancel(FpPort& port) {
    SecureBytes cbor;
    return BioCommand(port, BIO_CMD_PREVIEW, BIO_ENROLL_CANCEL, {}, nullptr, 0, &cbor);
}

uint32_t FpEnroll(FpPort& port, FpEnrollState& state, bool ctap21, int8_t templateIndex,
                  const char* name, const uint8_t* token, uint32_t tokenLen, bool sendCancel) {
    if (ctap21) return BioEnroll(port, state, BIO_CMD_PREVIEW, token, tokenLen, sendCancel);
    if (templateIndex == -1) {
        KA_LOG_RESULT(DEV_ERR_FP_BAD_INDEX);
        return DEV_ERR_FP_BAD_INDEX;
    }
    return AuthorisedVendorCommand(port, token, tokenLen, [&](const uint8_t* auth) {
        return FpVendorEnrollApdu(static_cast<uint8_t>(templateIndex), name, auth);
    });
}

uint32_t FpEnrollNoAuth(FpPort& port, FpEnrollState& state, bool sendCancel) {
    return BioEnroll(port, state, BIO_CMD_VENDOR, nullptr, 0, sendCancel);
}

uint32_t FpVerifyVendor(FpPort& port, uint32_t* retriesOut) {
    SecureBytes reply;
    uint32_t r = VendorExchange(
        port, std::vector<uint8_t>(FP_VENDOR_VERIFY, FP_VENDOR_VERIFY + sizeof(FP_VENDOR_VERIFY)),
        &reply, false);
    if (r != 0) return r;
    // Match byte, a byte of the key's own, retries left.
    if (reply.size() < 3) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    if (retriesOut != nullptr) *retriesOut = reply[2];
    return reply[0] == 0 ? 0 : DEV_ERR_FP_MISMATCH;
}

uint32_t FpVerifyResult(FpPort& port, uint32_t result, uint32_t* retriesOut) {
    constexpr uint32_t kCtapPinInvalid = 0x31;
    constexpr uint32_t kCtapUvBlocked = 0x3C;
    // CTAP 2.1's answer to a finger the sensor does not know.
    constexpr uint32_t kCtapUvInvalid = 0x3F;
    if (result == kCtapUserTimeout) return SW_USER_TIMEOUT;
    if (result == kCtapPinInvalid || result == kCtapUvBlocked || result == kCtapUvInvalid) {
        uint32_t retries = 0;
        if (FpGetInfo(port, true, nullptr, &retries, nullptr) == 0 && retriesOut != nullptr)
            *retriesOut = retries;
        return DEV_ERR_FP_MISMATCH;
    }
    // The token request's link logged its own failure; the device API names
    // a refusal of the key's.
    return result;
}

uint32_t FpDelete(FpPort& port, bool ctap21, uint8_t templateId, const uint8_t* token,
                  uint32_t tokenLen) {
    if (ctap21) {
        SecureBytes cbor;
        return BioCommand(port, BIO_CMD_PREVIEW, BIO_REMOVE, BioRemoveParams(templateId), token,
                          tokenLen, &cbor);
    }
    return AuthorisedVendorCommand(port, token, tokenLen, [&](const uint8_t* auth) {
        return FpVendorDeleteApdu(templateId, auth);
    });
}

uint32_t FpRename(FpPort& port, bool ctap21, uint8_t templateId, const char* name,
                  const uint8_t* token, uint32_t tokenLen) {
    const uint32_t max = FpKeyNameMax(ctap21);
    const uint32_t len = NameLength(name, max);
    if (len == 0 || len > max) {
        KA_LOG_PARAM_FAIL("FidoFpRename", "an empty or too long name");
        return DEV_ERR_BAD_PARAM;
    }
    if (ctap21) {
        SecureBytes cbor;
        return BioCommand(port, BIO_CMD_PREVIEW, BIO_SET_NAME,
                          BioRenameParams(templateId, name, len), token, tokenLen, &cbor);
    }
    SecureBytes reply;
    return VendorExchange(port, FpVendorRenameApdu(templateId, name, len), &reply, false);
}

uint32_t FpEnum(FpPort& port, bool ctap21, FpList* out, const uint8_t* token, uint32_t tokenLen) {
    if (out == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t r;
    if (ctap21) {
        uint8_t status = 0;
        SecureBytes cbor;
        r = BioExchange(port, BIO_CMD_PREVIEW, BIO_ENUMERATE, {}, token, tokenLen, &status, &cbor);
        if (r != 0) return r;
        if (status == CTAP_ERR_NO_ENROLLMENTS) {
            std::memset(out, 0, sizeof(*out));
            return 0;
        }
        // Another refusal is the key's status as it is.
        r = status != 0 ? status : BioParseEnrollments(cbor.data(), cbor.size32(), out);
        if (r != 0) KA_LOG_RESULT(r);
        return r;
    }
    SecureBytes reply;
    r = VendorExchange(port, std::vector<uint8_t>(FP_VENDOR_ENUM, FP_VENDOR_ENUM + 7), &reply,
                       false, kSwRecordNotFound);
    if (r == kSwRecordNotFound) {
        std::memset(out, 0, sizeof(*out));
        return 0;
    }
    if (r == 0) FpParseTemplateList(reply.data(), reply.size32(), out);
    return r;
}

uint32_t FpGetInfo(FpPort& port, bool ctap21, uint32_t* info, uint32_t* retriesLeft,
                   uint32_t* flag) {
    uint32_t r;
    if (ctap21) {
        uint8_t status = 0;
        SecureBytes cbor;
        r = port.Ctap(SecureBytes(kGetUvRetries, sizeof(kGetUvRetries)), &status, &cbor, false);
        if (r != 0) return r;
        uint32_t retries = 0;
        r = status != 0 ? DEV_ERR_KEY_REFUSED
                        : ParseUvRetries(cbor.data(), cbor.size32(), &retries);
        if (r != 0) {
            KA_LOG_RESULT(r);
            return r;
        }
        if (retriesLeft != nullptr) *retriesLeft = retries;
        return 0;
    }
    SecureBytes reply;
    r = VendorExchange(port, std::vector<uint8_t>(FP_VENDOR_INFO, FP_VENDOR_INFO + 9), &reply,
                       false);
    KA_LOG(LOG_LEVEL_TRACE, ">>>FidoFpGetInfo Recv:");
    if (r != 0) return r;
    KA_LOG_HEX(LOG_LEVEL_TRACE, reply.data(), reply.size32());
    if (reply.size() < 5) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    if (info != nullptr) *info = static_cast<uint32_t>(reply[0]) << 8 | reply[1];
    if (retriesLeft != nullptr) *retriesLeft = static_cast<uint32_t>(reply[2]) << 8 | reply[3];
    if (flag != nullptr) *flag = reply[4] != 0 ? 1 : 0;
    return 0;
}
