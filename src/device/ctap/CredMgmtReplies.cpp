// Reading the credential-management replies with the bounded CBOR reader:
// every field within the reply and within its record, without I/O or
// crypto, so that the fuzz targets reach them alone.
#include <cstring>

#include "device/ctap/CborReader.h"
#include "device/ctap/CredMgmt.h"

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

}  // namespace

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
