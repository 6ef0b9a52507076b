// Reading the credential-management replies with the bounded CBOR reader:
// every field within the reply and within its record, without I/O or
// crypto, so that the fuzz targets reach them alone.
#include <cstring>

#include "device/DevConvert.h"
#include "device/ctap/CborReader.h"
#include "device/ctap/CredMgmt.h"

namespace {

// The string items of a map member, byte or text, as the keys send them.
bool ReadString(CborReader& r, const uint8_t** data, size_t* len) {
    return r.ReadBytes(data, len) || r.ReadText(data, len);
}

// An id kept whole or not at all: a cut id would name another credential
// or user. False when it does not fit (the field is left empty).
bool StoreId(const uint8_t* data, size_t len, uint8_t (&field)[CRED_FIELD_CAPACITY],
             uint32_t* fieldLen) {
    *fieldLen = 0;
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

// Walks a map with unsigned integer keys, handing each key and a reader of
// just its value to f; other keys are skipped with their values. A value
// that f cannot read does not stop the walk (f says so through its own
// state); false only when the map itself is malformed, and then the
// members after the fault are not reached.
template <typename F>
bool ForUintMembers(CborReader& r, F f) {
    uint64_t n;
    if (!r.ReadMap(&n)) return false;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t key;
        const bool uintKey = r.ReadUint(&key);
        if (!uintKey && !r.Skip()) return false;
        const uint8_t* value = r.Position();
        if (!r.Skip()) return false;
        if (uintKey) {
            CborReader member(value, static_cast<size_t>(r.Position() - value));
            f(key, member);
        }
    }
    return true;
}

// The user entity. An id too long for its field is left out; a name longer
// than its field is cut at a character boundary. False when the entity
// cannot be read (its fields are then left empty) or was not kept whole.
bool ParseUser(CborReader& r, CredentialRecord* out) {
    bool whole = true;
    const bool read = ForTextKeys(r, [&](const uint8_t* key, size_t keyLen) {
        struct {
            const char* name;
            uint8_t (*field)[CRED_FIELD_CAPACITY];
            uint32_t* len;
        } const names[] = {
            {"icon", &out->userIcon, &out->userIconLen},
            {"name", &out->userName, &out->userNameLen},
            {"displayName", &out->displayName, &out->displayNameLen},
        };
        const uint8_t* data;
        size_t len;
        if (CborTextIs(key, keyLen, "id")) {
            if (!ReadString(r, &data, &len)) return false;
            whole = StoreId(data, len, out->userId, &out->userIdLen) && whole;
            return true;
        }
        for (const auto& f : names) {
            if (!CborTextIs(key, keyLen, f.name)) continue;
            if (!ReadString(r, &data, &len)) return false;
            whole = CredStoreText(data, len, *f.field, f.len) && whole;
            return true;
        }
        return r.Skip();
    });
    if (!read) {
        for (auto* field : {&out->userId, &out->userIcon, &out->userName, &out->displayName})
            std::memset(*field, 0, sizeof(*field));
        out->userIdLen = out->userIconLen = out->userNameLen = out->displayNameLen = 0;
    }
    return read && whole;
}

// The credential descriptor's id: true when one was there and fits.
bool ParseCredentialId(CborReader& r, CredentialRecord* out) {
    bool fits = false;
    const bool read = ForTextKeys(r, [&](const uint8_t* key, size_t keyLen) {
        if (!CborTextIs(key, keyLen, "id")) return r.Skip();
        const uint8_t* data;
        size_t len;
        if (!r.ReadBytes(&data, &len)) return false;
        fits = len != 0 && StoreId(data, len, out->credId, &out->credIdLen);
        return true;
    });
    if (!read || !fits) {
        std::memset(out->credId, 0, sizeof(out->credId));
        out->credIdLen = 0;
    }
    return read && fits;
}

}  // namespace

bool ParseCredsMetadata(const uint8_t* cbor, size_t len, uint32_t* remaining) {
    CborReader r(cbor, len);
    bool found = false;
    uint32_t value = 0;
    const bool ok = ForUintMembers(r, [&](uint64_t key, CborReader& member) {
        uint64_t v;
        if (key != 2 || !member.ReadUint(&v)) return;
        value = Clamp32(v);
        found = true;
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
    const bool ok = ForUintMembers(r, [&](uint64_t key, CborReader& member) {
        size_t hashLen = 0;
        switch (key) {
            case 3:
                ForTextKeys(member, [&](const uint8_t* k, size_t kLen) {
                    if (!CborTextIs(k, kLen, "id")) return member.Skip();
                    return member.ReadText(&id, &idLen);
                });
                break;
            case 4:
                if (!member.ReadBytes(&hash, &hashLen) || hashLen != RP_ID_HASH_LEN) hash = nullptr;
                break;
            case 5:
                member.ReadUint(&total);
                break;
        }
    });
    if (!ok || id == nullptr || hash == nullptr) return nullptr;
    auto entry = std::make_unique<RpEntry>();
    entry->AppendRpId(id, static_cast<uint32_t>(idLen));
    entry->AppendRpIdHash(hash, RP_ID_HASH_LEN);
    entry->SetTotalRps(Clamp32(total));
    return entry;
}

uint32_t ParseTotalRps(const uint8_t* cbor, size_t len) {
    CborReader r(cbor, len);
    uint64_t total = 0;
    ForUintMembers(r, [&](uint64_t key, CborReader& member) {
        if (key == 5 && !member.ReadUint(&total)) total = 0;
    });
    return Clamp32(total);
}

bool ParseCredential(const uint8_t* cbor, size_t len, CredentialRecord* out,
                     uint32_t* totalCredentials) {
    std::memset(out, 0, sizeof(*out));
    *totalCredentials = 0;
    CborReader r(cbor, len);
    bool user = false;
    bool credId = false;
    uint64_t total = 0;
    const bool ok = ForUintMembers(r, [&](uint64_t key, CborReader& member) {
        switch (key) {
            case 6:
                user = ParseUser(member, out);
                break;
            case 7:
                credId = ParseCredentialId(member, out);
                break;
            case 9:
                if (!member.ReadUint(&total)) total = 0;
                break;
        }
    });
    *totalCredentials = Clamp32(total);
    return ok && user && credId;
}

bool CredStoreText(const uint8_t* text, size_t len, uint8_t (&field)[CRED_FIELD_CAPACITY],
                   uint32_t* fieldLen) {
    const uint32_t n =
        Utf8CutLength(text, len > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(len),
                      CRED_FIELD_CAPACITY - 1);
    if (n != 0) std::memcpy(field, text, n);
    *fieldLen = n;
    return n == len;
}
