#include "device/ctap/CredMgmt.h"

#include <cstring>
#include <vector>

#include "device/DevTypes.h"
#include "runtime/KaLog.h"

namespace {

uint32_t Request(CtapLink& link, uint8_t subCommand, const uint8_t* params, uint32_t paramsLen,
                 const PinToken* token, SecureBytes* reply, uint8_t* status) {
    SecureBytes request;
    uint32_t r = BuildCredMgmtRequest(subCommand, params, paramsLen, token, &request);
    if (r == 0) r = CtapCall(link, request, false, reply, status);
    return r;
}

// Keeps the RP of a reply; one that cannot be read is skipped.
void KeepRp(const SecureBytes& reply, std::vector<std::unique_ptr<RpEntry>>* rps) {
    std::unique_ptr<RpEntry> rp = ParseRpEntry(reply.data() + 1, reply.size() - 1);
    if (rp == nullptr) {
        KA_LOG(LOG_LEVEL_FAILURE, "An RP the key listed cannot be read: skipped");
        return;
    }
    rps->push_back(std::move(rp));
}

bool StopAsked(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

// The key refuses for want of authorisation: our token is no longer good
// (another host took one meanwhile, as a browser signing in does). Every
// later step would be refused too, and nothing said so far tells how much
// is missing: the listing fails with this status, never ends short.
bool AuthRefused(uint8_t status) {
    return status == CTAP2_ERR_PIN_AUTH_INVALID || status == CTAP2_ERR_PUAT_REQUIRED;
}

// Every RP the key lists: the first with the total, then the rest, at most
// CRED_LIST_MAX requests (or until asked to stop). Only a key without RPs
// refuses the first (0x2E), unless for want of authorisation; any refusal
// before the total the key announced fails the listing with its status:
// the key has lost the enumeration (0x30, another host's command came
// between) or our token (0x33), and what was read is not every RP.
uint32_t EnumerateRps(CtapLink& link, const PinToken& token,
                      std::vector<std::unique_ptr<RpEntry>>* rps, const std::atomic<bool>* stop) {
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r = Request(link, CREDMGMT_RPS_BEGIN, nullptr, 0, &token, &reply, &status);
    if (r != 0) return r;
    if (status != 0) return AuthRefused(status) ? status : 0;  // 0x2E: no credentials at all
    uint32_t total = ParseTotalRps(reply.data() + 1, reply.size() - 1);
    if (total > CRED_LIST_MAX) total = CRED_LIST_MAX;
    KeepRp(reply, rps);
    for (uint32_t i = 1; i < total; ++i) {
        if (StopAsked(stop)) return DEV_ERR_STOPPED;
        r = Request(link, CREDMGMT_RPS_NEXT, nullptr, 0, nullptr, &reply, &status);
        if (r != 0) return r;
        if (status != 0) return status;
        KeepRp(reply, rps);
    }
    return 0;
}

// The credentials of one RP into the list. A begin refused for any reason
// but authorisation (0x2E: the RP has none) adds nothing. A key that says
// how many it holds is asked no further, and its refusal before that many
// leaves the RP short: the listing fails with it. A key that does not say
// is asked until it refuses, and the refusal ends the RP, unless it is for
// want of authorisation.
uint32_t EnumerateCredentials(CtapLink& link, const PinToken& token, const RpEntry& rp,
                              CredentialList* out, const std::atomic<bool>* stop) {
    ByteBuffer hash = rp.GetRpIdHash();
    ByteBuffer rpId = rp.GetRpId();
    // {1: rpIDHash}
    uint8_t params[4 + RP_ID_HASH_LEN] = {0xA1, 0x01, 0x58, 0x20};
    std::memcpy(params + 4, hash.Data(), RP_ID_HASH_LEN);
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r =
        Request(link, CREDMGMT_CREDS_BEGIN, params, sizeof(params), &token, &reply, &status);
    if (r != 0) return r;
    if (status != 0) return AuthRefused(status) ? status : 0;
    uint32_t total = 0;
    for (uint32_t got = 0; out->count < CRED_LIST_MAX; ++got) {
        CredentialRecord& rec = out->records[out->count];
        uint32_t announced = 0;
        // One credential the key describes badly hides no other: its record
        // keeps what could be read.
        if (!ParseCredential(reply.data() + 1, reply.size() - 1, &rec, &announced))
            KA_LOG(LOG_LEVEL_FAILURE, "A credential the key listed cannot be read whole");
        if (got == 0) total = announced;
        CredStoreText(rpId.Data(), rpId.Size(), rec.rpId, &rec.rpIdLen);
        ++out->count;
        if (total != 0 && got + 1 >= total) break;
        if (StopAsked(stop)) return DEV_ERR_STOPPED;
        r = Request(link, CREDMGMT_CREDS_NEXT, nullptr, 0, nullptr, &reply, &status);
        if (r != 0) return r;
        if (status != 0) return total != 0 || AuthRefused(status) ? status : 0;
    }
    return 0;
}

}  // namespace

uint32_t BuildCredMgmtRequest(uint8_t subCommand, const uint8_t* params, uint32_t paramsLen,
                              const PinToken* token, SecureBytes* out) {
    out->Clear();
    out->Push(CTAP_CRED_MGMT_PREVIEW);
    if (token == nullptr) {
        const uint8_t bare[] = {0xA1, 0x01, subCommand};
        out->Append(bare, sizeof(bare));
        return 0;
    }
    // pinUvAuthParam over the subcommand and its parameters as sent.
    SecureBytes message;
    message.Push(subCommand);
    if (paramsLen != 0) message.Append(params, paramsLen);
    uint8_t auth[PIN_AUTH_LEN];
    ScopedWipe wipe(auth, sizeof(auth));
    KaResult kr = PinAuth(token->bytes, token->len, message.data(), message.size32(), auth);
    if (kr != 0) return kr;
    const uint8_t head[] = {static_cast<uint8_t>(paramsLen != 0 ? 0xA4 : 0xA3), 0x01, subCommand};
    out->Append(head, sizeof(head));
    if (paramsLen != 0) {
        out->Push(0x02);
        out->Append(params, paramsLen);
    }
    const uint8_t authHead[] = {0x03, 0x01, 0x04, 0x50};
    out->Append(authHead, sizeof(authHead));
    out->Append(auth, PIN_AUTH_LEN);
    return 0;
}

uint32_t BuildDeleteParams(const uint8_t* credId, uint32_t len, SecureBytes* out) {
    if (!CredIdFits(credId, len)) return DEV_ERR_BAD_PARAM;
    static const uint8_t kHead[] = {0xA1, 0x02, 0xA2, 0x62, 'i', 'd'};
    static const uint8_t kType[] = {0x64, 't', 'y', 'p', 'e', 0x6A, 'p', 'u',
                                    'b',  'l', 'i', 'c', '-', 'k',  'e', 'y'};
    out->Clear();
    out->Append(kHead, sizeof(kHead));
    if (len < 24) {
        out->Push(static_cast<uint8_t>(0x40 + len));
    } else {
        out->Push(0x58);
        out->Push(static_cast<uint8_t>(len));
    }
    out->Append(credId, len);
    out->Append(kType, sizeof(kType));
    return 0;
}

uint32_t CredMgmtEnumerate(CtapLink& link, const PinToken& token, CredentialList* out,
                           const std::atomic<bool>* stop) {
    out->count = 0;
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r = Request(link, CREDMGMT_GET_METADATA, nullptr, 0, &token, &reply, &status);
    if (r != 0) return r;
    // A refused or unreadable metadata reply leaves the capacity unknown.
    if (status == 0) ParseCredsMetadata(reply.data() + 1, reply.size() - 1, &out->remaining);

    std::vector<std::unique_ptr<RpEntry>> rps;
    r = EnumerateRps(link, token, &rps, stop);
    for (size_t i = 0; r == 0 && i < rps.size() && out->count < CRED_LIST_MAX; ++i)
        r = StopAsked(stop) ? DEV_ERR_STOPPED
                            : EnumerateCredentials(link, token, *rps[i], out, stop);
    return r;
}

uint32_t CredMgmtDelete(CtapLink& link, const PinToken& token, const uint8_t* credId, uint32_t len,
                        uint8_t* status) {
    SecureBytes params;
    uint32_t r = BuildDeleteParams(credId, len, &params);
    if (r != 0) return r;
    SecureBytes reply;
    return Request(link, CREDMGMT_DELETE, params.data(), params.size32(), &token, &reply, status);
}

uint32_t CredMgmtDeleteOne(CtapLink& link, const PinToken& token, const uint8_t* credId,
                           uint32_t len) {
    uint8_t status = 0;
    const uint32_t r = CredMgmtDelete(link, token, credId, len, &status);
    return r != 0 ? r : status != 0 ? DEV_ERR_KEY_REFUSED : 0;
}

bool CredIdFits(const uint8_t* credId, uint32_t len) {
    return credId != nullptr && len != 0 && len < CRED_FIELD_CAPACITY;
}
