// Fingerprint management in both dialects, over whatever carries a
// manager's vendor APDUs and CTAP2 messages (FpPort). The manager's CTAP
// 2.1 flag chooses the dialect.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "device/DevInfoBlock.h"
#include "device/SecureBytes.h"

// Each call logs its own failure (or leaves it to the layer below that
// logged it); the fingerprint operations never log it again.
class FpPort {
  public:
    virtual ~FpPort() = default;
    // One vendor APDU; *reply gets its data and status word. secret: the
    // command carries an authorisation, so the log shows headers only.
    virtual uint32_t Apdu(const std::vector<uint8_t>& apdu, SecureBytes* reply, bool secret) = 0;
    // One CTAP2 message (command byte and CBOR, with its authorisation); the
    // CTAP status byte and the CBOR behind it come back.
    virtual uint32_t Ctap(const SecureBytes& message, uint8_t* status, SecureBytes* cbor,
                          bool secret) = 0;
    // The key's 32-byte challenge for a vendor authorisation.
    virtual uint32_t Challenge(uint8_t out[32]) = 0;
};

// A port made of a manager's own calls.
class FpCallbackPort : public FpPort {
  public:
    using ApduFn = std::function<uint32_t(const std::vector<uint8_t>&, SecureBytes*, bool)>;
    using CtapFn = std::function<uint32_t(const SecureBytes&, uint8_t*, SecureBytes*, bool)>;
    using ChallengeFn = std::function<uint32_t(uint8_t*)>;

    FpCallbackPort(ApduFn apdu, CtapFn ctap, ChallengeFn challenge)
        : m_apdu(std::move(apdu)), m_ctap(std::move(ctap)), m_challenge(std::move(challenge)) {}

    uint32_t Apdu(const std::vector<uint8_t>& apdu, SecureBytes* reply, bool secret) override {
        return m_apdu(apdu, reply, secret);
    }
    uint32_t Ctap(const SecureBytes& message, uint8_t* status, SecureBytes* cbor,
                  bool secret) override {
        return m_ctap(message, status, cbor, secret);
    }
    uint32_t Challenge(uint8_t out[32]) override { return m_challenge(out); }

  private:
    ApduFn m_apdu;
    CtapFn m_ctap;
    ChallengeFn m_challenge;
};

// The enrolment a manager runs: samples still to capture and a cancel
// asked for by another thread. Touched without a lock by the enrolment
// state poll and by the cancel.
struct FpEnrollState {
    std::atomic<uint8_t> m_u1remainings{0};
    std::atomic<uint8_t> m_u1CancelPending{0};
};

constexpr uint8_t FP_SAMPLES = 4;

// A refusal of an enrolment, a delete, a rename or a listing is the key's
// status word (0xE0610000 | SW) in the maker's dialect and its CTAP status
// as sent in CTAP 2.1 (0x33 and 0x36: the token is stale or missing).

// An enrolment from its start to 0 samples left, an error, or a cancel.
// Vendor dialect (ctap21 false): one command; the key captures every
// sample before it answers; in CTAP 2.1 a sample that does not come in time
// (0x2F) ends it with the time-out 0x6FF9. sendCancel: a cancel asked for
// during the enrolment is answered by cancelCurrentEnrollment.
uint32_t FpEnroll(FpPort& port, FpEnrollState& state, bool ctap21, int8_t templateIndex,
                  const char* name, const uint8_t* token, uint32_t tokenLen, bool sendCancel);
// The maker's CTAP 2.1 enrolment without PIN (command 0xB0).
uint32_t FpEnrollNoAuth(FpPort& port, FpEnrollState& state, bool sendCancel);
// The vendor verification; the CTAP 2.1 one needs the manager's UV token.
uint32_t FpVerifyVendor(FpPort& port, uint32_t* retriesOut);
// The result of a CTAP 2.1 verification (the UV token request's result, a
// CTAP status when the key refused): a time-out is 0x6FF9; a finger not
// recognised (0x3F, and 0x31 of older keys), or verification blocked
// (0x3C), is DEV_ERR_FP_MISMATCH with the retries left.
uint32_t FpVerifyResult(FpPort& port, uint32_t result, uint32_t* retriesOut);
uint32_t FpDelete(FpPort& port, bool ctap21, uint8_t templateId, const uint8_t* token,
                  uint32_t tokenLen);
uint32_t FpRename(FpPort& port, bool ctap21, uint8_t templateId, const char* name,
                  const uint8_t* token, uint32_t tokenLen);
uint32_t FpEnum(FpPort& port, bool ctap21, FpList* out, const uint8_t* token, uint32_t tokenLen);
uint32_t FpGetInfo(FpPort& port, bool ctap21, uint32_t* info, uint32_t* retriesLeft,
                   uint32_t* flag);
// cancelCurrentEnrollment.
uint32_t FpSendCancel(FpPort& port);
