// Reading the fingerprint lists and bio-enrollment replies keys send.
// Nothing here but the parsers, so that they are fuzzed alone.
#include <cstdio>
#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/ctap/CborReader.h"
#include "device/fingerprint/FpWire.h"

namespace {

// Appends at out->count, so callers check count < FP_LIST_MAX first. The name is zeroed before the
// copy so the bytes past a cut name stay zero. An empty name becomes "Fingerprint" and the id in
// at least two digits: id 7 gives "Fingerprint07" and id 123 gives "Fingerprint123".
void StoreEntry(FpList* out, uint8_t id, const uint8_t* name, uint32_t nameLen) {
    FpEntry& e = out->entries[out->count++];
    e.templateId = id;
    std::memset(e.name, 0, sizeof(e.name));
    if (nameLen == 0) {
        std::snprintf(e.name, sizeof(e.name), "Fingerprint%02u", static_cast<unsigned>(id));
        return;
    }
    std::memcpy(e.name, name, Utf8CutLength(name, nameLen, FP_NAME_MAX));
}

// Reads the head of a map and returns its pair count.
bool MapHead(CborReader* r, uint64_t* pairs) {
    return r->ReadMap(pairs);
}

// A byte or text string, its length as the record keeps it.
bool ReadString(CborReader* r, bool text, const uint8_t** data, uint32_t* len) {
    size_t n = 0;
    // Fails when the item is not the string type asked for, or when its length does not fit the
    // record's 32-bit count.
    if (!(text ? r->ReadText(data, &n) : r->ReadBytes(data, &n)) || n > 0xFFFFFFFF) return false;
    *len = static_cast<uint32_t>(n);
    return true;
}

// Members of a bio-enrollment reply (CTAP 2.1): templateId,
// lastEnrollSampleStatus, remainingSamples, templateInfos.
constexpr uint64_t kReplyTemplateId = 4;
constexpr uint64_t kReplyLastStatus = 5;
constexpr uint64_t kReplyRemaining = 6;

}  // namespace

void FpParseTemplateList(const uint8_t* data, uint32_t len, FpList* out) {
    std::memset(out, 0, sizeof(*out));
    uint32_t at = 0;
    // Walks length-prefixed entries. For example, bytes 03 05 41 42 00 give id 5 named "AB" (L - 1
    // = 2 name bytes), and then the 0 ends the walk. A null data gives the empty list.
    while (data != nullptr && at < len) {
        const uint32_t entryLen = data[at];
        // The check is written as len - at - 1 so it cannot wrap, because at < len inside the
        // loop.
        if (entryLen == 0 || len - at - 1 < entryLen) break;
        // Entries past FP_LIST_MAX are still stepped over, but they are dropped.
        if (out->count < FP_LIST_MAX) StoreEntry(out, data[at + 1], data + at + 2, entryLen - 1);
        at += 1 + entryLen;
    }
}

uint32_t BioParseEnrollReply(const uint8_t* cbor, uint32_t len, BioEnrollReply* out) {
    *out = BioEnrollReply{};
    CborReader r(cbor, len);
    uint64_t pairs;
    if (!MapHead(&r, &pairs)) return DEV_ERR_BAD_REPLY;
    for (uint64_t i = 0; i < pairs; ++i) {
        uint64_t key, value;
        // Keys must be unsigned integers, and any other key type rejects the whole reply. A
        // repeated key overwrites the earlier value.
        if (!r.ReadUint(&key)) return DEV_ERR_BAD_REPLY;
        if (key == kReplyTemplateId) {
            const uint8_t* id;
            uint32_t idLen;
            if (!ReadString(&r, false, &id, &idLen) || idLen == 0 || idLen > BIO_TEMPLATE_ID_MAX)
                return DEV_ERR_BAD_REPLY;
            std::memcpy(out->templateId, id, idLen);
            out->templateIdLen = idLen;
        } else if (key == kReplyLastStatus || key == kReplyRemaining) {
            if (!r.ReadUint(&value) || value > 0xFF) return DEV_ERR_BAD_REPLY;
            if (key == kReplyLastStatus) {
                out->lastStatus = static_cast<uint8_t>(value);
            } else {
                out->remaining = static_cast<uint8_t>(value);
                out->hasRemaining = true;
            }
        } else if (!r.Skip()) {
            return DEV_ERR_BAD_REPLY;
        }
    }
    // Only remainingSamples is required. A missing templateId or lastEnrollSampleStatus keeps its
    // zero default.
    return out->hasRemaining ? 0 : DEV_ERR_BAD_REPLY;
}

uint32_t BioParseEnrollments(const uint8_t* cbor, uint32_t len, FpList* out) {
    std::memset(out, 0, sizeof(*out));
    CborReader r(cbor, len);
    uint64_t pairs;
    if (!MapHead(&r, &pairs)) return DEV_ERR_BAD_REPLY;
    for (uint64_t i = 0; i < pairs; ++i) {
        uint64_t key;
        if (!r.ReadUint(&key)) return DEV_ERR_BAD_REPLY;
        // Any member other than 7 is skipped. A reply without key 7 yields an empty list and 0.
        if (key != 7) {
            if (!r.Skip()) return DEV_ERR_BAD_REPLY;
            continue;
        }
        uint64_t items;
        // Each array item takes at least one byte, so a count above len cannot be real and is
        // refused before the loop.
        if (!r.ReadArray(&items) || items > len) return DEV_ERR_BAD_REPLY;
        for (uint64_t n = 0; n < items; ++n) {
            uint64_t fields;
            if (!MapHead(&r, &fields)) return DEV_ERR_BAD_REPLY;
            const uint8_t* id = nullptr;
            uint32_t idLen = 0;
            const uint8_t* name = nullptr;
            uint32_t nameLen = 0;
            for (uint64_t f = 0; f < fields; ++f) {
                uint64_t fkey;
                if (!r.ReadUint(&fkey)) return DEV_ERR_BAD_REPLY;
                bool ok;
                if (fkey == 1)
                    ok = ReadString(&r, false, &id, &idLen);
                else if (fkey == 2)
                    ok = ReadString(&r, true, &name, &nameLen);
                else
                    ok = r.Skip();
                if (!ok) return DEV_ERR_BAD_REPLY;
            }
            // A template id the list record cannot hold is left out rather
            // than cut to the number of another template.
            if (id == nullptr || idLen != 2 || id[0] != 0x00) continue;
            // Only ids 00 nn get here, so nn is the template number: 00 03 is template 3, while 01
            // 03 was skipped. A missing or empty name gets the default.
            if (out->count < FP_LIST_MAX) StoreEntry(out, id[1], name, nameLen);
        }
    }
    return 0;
}

uint32_t ParseUvRetries(const uint8_t* cbor, uint32_t len, uint32_t* retries) {
    CborReader r(cbor, len);
    uint64_t pairs;
    if (!MapHead(&r, &pairs)) return DEV_ERR_BAD_REPLY;
    for (uint64_t i = 0; i < pairs; ++i) {
        uint64_t key, value;
        if (!r.ReadUint(&key)) return DEV_ERR_BAD_REPLY;
        // The first key 5 ends the parse at once, and the rest of the map is not read. *retries is
        // written only on success.
        if (key == 5) {
            if (!r.ReadUint(&value) || value > 0xFF) return DEV_ERR_BAD_REPLY;
            *retries = static_cast<uint32_t>(value);
            return 0;
        }
        if (!r.Skip()) return DEV_ERR_BAD_REPLY;
    }
    return DEV_ERR_BAD_REPLY;
}
