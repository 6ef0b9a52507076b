#include "device/ctap/CredMgmt.h"

#include <cstring>
#include <vector>

#include "device/DevTypes.h"
#include "device/ctap/CborReader.h"
#include "runtime/KaLog.h"

namespace {

// The string items of a map member, byte or text, as the keys send them.
bool ReadString(CborReader& r, const uint8_t** data, size_t* len) {
    return r.ReadBytes(data, len) || r.ReadText(data, len);
}

// A map member's key when it is an unsigned integer; other keys are
// skipped with their values by the caller.
bool ReadUintKey(CborReader& r, uint64_t* key) {
    return r.ReadUint(key);
}

bool StoreField(const uint8_t* data, size_t len, uint8_t (&field)[CRED_FIELD_CAPACITY],
                uint32_t* fieldLen) {
    if (len >= CRED_FIELD_CAPACITY) return false;
    if (len != 0) std::memcpy(field, data, len);
    *fieldLen = static_cast<uint32_t>(len);
    return true;
}

uint32_t Clamp32(uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Walks a map with text keys, handing each key and the reader (at the
// value) to f, which reads or skips the value. False on malformed CBOR.
template <typename F>
bool ForTextKeys(CborReader& r, F f) {
    uint64_t n;
    if (!r.ReadMap(&n)) return false;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* key;
        size_t keyLen;
        if (!r.ReadText(&key, &keyLen)) {
            if (!r.Skip() || !r.Skip()) return false;
            continue;
        }
        if (!f(key, keyLen)) return false;
    }
    return true;
}

// The same for a map with unsigned integer keys.
template <typename F>
bool ForUintKeys(CborReader& r, F f) {
    uint64_t n;
    if (!r.ReadMap(&n)) return false;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t key;
        if (!ReadUintKey(r, &key)) {
            if (!r.Skip() || !r.Skip()) return false;
            continue;
        }
        if (!f(key)) return false;
    }
    return true;
}

bool ParseUser(CborReader& r, CredentialRecord* out) {
    return ForTextKeys(r, [&](const uint8_t* key, size_t keyLen) {
        struct {
            const char* name;
            uint8_t (*field)[CRED_FIELD_CAPACITY];
            uint32_t* len;
        } const fields[] = {
            {"id", &out->userId, &out->userIdLen},
            {"icon", &out->userIcon, &out->userIconLen},
            {"name", &out->userName, &out->userNameLen},
            {"displayName", &out->displayName, &out->displayNameLen},
        };
        for (const auto& f : fields) {
            if (!CborTextIs(key, keyLen, f.name)) continue;
            const uint8_t* data;
            size_t len;
            return ReadString(r, &data, &len) && StoreField(data, len, *f.field, f.len);
        }
        return r.Skip();
    });
}

bool ParseCredentialId(CborReader& r, CredentialRecord* out, bool* found) {
    return ForTextKeys(r, [&](const uint8_t* key, size_t keyLen) {
        if (!CborTextIs(key, keyLen, "id")) return r.Skip();
        const uint8_t* data;
        size_t len;
        *found = true;
        return r.ReadBytes(&data, &len) && len != 0 &&
               StoreField(data, len, out->credId, &out->credIdLen);
    });
}

// One credential-management exchange and its status byte.
uint32_t Exchange(CtapLink& link, const SecureBytes& request, SecureBytes* reply, uint8_t* status) {
    uint32_t r = link.Ctap(request.data(), request.size32(), false, reply);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    *status = (*reply)[0];
    return 0;
}

uint32_t Request(CtapLink& link, uint8_t subCommand, const uint8_t* params, uint32_t paramsLen,
                 const PinToken* token, SecureBytes* reply, uint8_t* status) {
    SecureBytes request;
    uint32_t r = BuildCredMgmtRequest(subCommand, params, paramsLen, token, &request);
    if (r == 0) r = Exchange(link, request, reply, status);
    return r;
}

// Every RP the key lists: the first with its total, then the rest, at most
// CRED_LIST_MAX, stopping at the first refusal or unreadable reply.
uint32_t EnumerateRps(CtapLink& link, const PinToken& token,
                      std::vector<std::unique_ptr<RpEntry>>* rps) {
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r = Request(link, CREDMGMT_RPS_BEGIN, nullptr, 0, &token, &reply, &status);
    if (r != 0 || status != 0) return r;  // 0x2E: no credentials at all
    std::unique_ptr<RpEntry> rp = ParseRpEntry(reply.data() + 1, reply.size() - 1);
    if (rp == nullptr) return 0;
    uint32_t total = rp->GetTotalRps();
    if (total > CRED_LIST_MAX) total = CRED_LIST_MAX;
    rps->push_back(std::move(rp));
    for (uint32_t i = 1; i < total; ++i) {
        r = Request(link, CREDMGMT_RPS_NEXT, nullptr, 0, nullptr, &reply, &status);
        if (r != 0) return r;
        if (status != 0) break;
        rp = ParseRpEntry(reply.data() + 1, reply.size() - 1);
        if (rp == nullptr) break;
        rps->push_back(std::move(rp));
    }
    return 0;
}

// The credentials of one RP into the list. A refused begin adds nothing.
uint32_t EnumerateCredentials(CtapLink& link, const PinToken& token, const RpEntry& rp,
                              CredentialList* out) {
    ByteBuffer hash = rp.GetRpIdHash();
    ByteBuffer rpId = rp.GetRpId();
    if (rpId.Size() >= CRED_FIELD_CAPACITY) return DEV_ERR_UNKNOWN_HANDLE;
    // {1: rpIDHash}
    uint8_t params[4 + RP_ID_HASH_LEN] = {0xA1, 0x01, 0x58, 0x20};
    std::memcpy(params + 4, hash.Data(), RP_ID_HASH_LEN);
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r =
        Request(link, CREDMGMT_CREDS_BEGIN, params, sizeof(params), &token, &reply, &status);
    uint32_t total = 0;
    for (uint32_t got = 0; r == 0 && status == 0 && out->count < CRED_LIST_MAX; ++got) {
        CredentialRecord& rec = out->records[out->count];
        uint32_t announced = 0;
        if (!ParseCredential(reply.data() + 1, reply.size() - 1, &rec, &announced)) {
            std::memset(&rec, 0, sizeof(rec));
            KA_LOG_RESULT(DEV_ERR_UNKNOWN_HANDLE);
            return DEV_ERR_UNKNOWN_HANDLE;
        }
        if (got == 0) total = announced;
        if (rpId.Size() != 0) std::memcpy(rec.rpId, rpId.Data(), rpId.Size());
        rec.rpIdLen = rpId.Size();
        ++out->count;
        // A key that says how many it holds is asked no further; one that
        // does not is asked until it refuses.
        if (total != 0 && got + 1 >= total) break;
        r = Request(link, CREDMGMT_CREDS_NEXT, nullptr, 0, nullptr, &reply, &status);
    }
    return r;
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
    if (credId == nullptr || len == 0 || len >= CRED_FIELD_CAPACITY) return DEV_ERR_BAD_PARAM;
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

bool ParseCredsMetadata(const uint8_t* cbor, size_t len, uint32_t* remaining) {
    CborReader r(cbor, len);
    bool found = false;
    uint32_t value = 0;
    bool ok = ForUintKeys(r, [&](uint64_t key) {
        uint64_t v;
        if (key != 2) return r.Skip();
        if (!r.ReadUint(&v)) return false;
        value = Clamp32(v);
        found = true;
        return true;
    });
    if (!ok || !found) return false;
    *remaining = value;
    return true;
}

std::unique_ptr<RpEntry> ParseRpEntry(const uint8_t* cbor, size_t len) {
    CborReader r(cbor, len);
    const uint8_t* id = nullptr;
    size_t idLen = 0;
    const uint8_t* hash = nullptr;
    uint64_t total = 0;
    bool ok = ForUintKeys(r, [&](uint64_t key) {
        size_t hashLen;
        switch (key) {
            case 3:
                return ForTextKeys(r, [&](const uint8_t* k, size_t kLen) {
                    if (!CborTextIs(k, kLen, "id")) return r.Skip();
                    return r.ReadText(&id, &idLen);
                });
            case 4:
                return r.ReadBytes(&hash, &hashLen) && hashLen == RP_ID_HASH_LEN;
            case 5:
                return r.ReadUint(&total);
            default:
                return r.Skip();
        }
    });
    if (!ok || id == nullptr || hash == nullptr) return nullptr;
    auto entry = std::make_unique<RpEntry>();
    entry->AppendRpId(id, static_cast<uint32_t>(idLen));
    entry->AppendRpIdHash(hash, RP_ID_HASH_LEN);
    entry->SetTotalRps(Clamp32(total));
    return entry;
}

bool ParseCredential(const uint8_t* cbor, size_t len, CredentialRecord* out,
                     uint32_t* totalCredentials) {
    CborReader r(cbor, len);
    bool user = false;
    bool credId = false;
    uint64_t total = 0;
    std::memset(out, 0, sizeof(*out));
    bool ok = ForUintKeys(r, [&](uint64_t key) {
        switch (key) {
            case 6:
                user = true;
                return ParseUser(r, out);
            case 7:
                return ParseCredentialId(r, out, &credId);
            case 9:
                return r.ReadUint(&total);
            default:
                return r.Skip();
        }
    });
    if (!ok || !user || !credId) {
        std::memset(out, 0, sizeof(*out));
        return false;
    }
    *totalCredentials = Clamp32(total);
    return true;
}

uint32_t CredMgmtEnumerate(CtapLink& link, const PinToken& token, CredentialList* out) {
    out->count = 0;
    SecureBytes reply;
    uint8_t status = 0;
    uint32_t r = Request(link, CREDMGMT_GET_METADATA, nullptr, 0, &token, &reply, &status);
    if (r != 0) return r;
    // A refused or unreadable metadata reply leaves the capacity unknown.
    if (status == 0) ParseCredsMetadata(reply.data() + 1, reply.size() - 1, &out->remaining);

    std::vector<std::unique_ptr<RpEntry>> rps;
    r = EnumerateRps(link, token, &rps);
    for (size_t i = 0; r == 0 && i < rps.size() && out->count < CRED_LIST_MAX; ++i)
        r = EnumerateCredentials(link, token, *rps[i], out);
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
