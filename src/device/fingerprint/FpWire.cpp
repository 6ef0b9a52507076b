/*
 * Builds the request bytes of both fingerprint dialects. Vendor APDUs are a fixed header, the
 * index or id, a 16-byte name field where needed, and the 16 authorisation bytes that FpVendorAuth
 * derives from the token and the key's challenge. For CTAP 2.1, the Bio*Params functions encode a
 * subcommand's parameter map with a small CBOR encoder. BioBuildRequest then wraps that map in the
 * request, computing the authorisation over the same encoded parameter bytes it embeds.
 */
#include "device/fingerprint/FpWire.h"

#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/ctap/CborReader.h"
#include "device/ctap/PinProtocol.h"
#include "runtime/KaSafeStr.h"

const uint8_t FP_VENDOR_VERIFY[8] = {0x80, 0x57, 0x03, 0x00, 0x03, 0x00, 0x00, 0x01};
const uint8_t FP_VENDOR_ENUM[7] = {0x80, 0x57, 0x00, 0x80, 0x02, 0x00, 0x00};
const uint8_t FP_VENDOR_INFO[9] = {0x80, 0x57, 0x01, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00};

namespace {

constexpr uint8_t kModalityFingerprint = 1;
constexpr uint8_t kPinUvProtocol = 1;

// A name in the vendor commands' 16-byte field, zero-filled.
void PutNameField(std::vector<uint8_t>* apdu, const char* name, uint32_t nameLen) {
    // A null name leaves all 16 bytes zero. Otherwise no more than FP_VENDOR_NAME_MAX bytes are
    // copied, as many as Utf8CutLength allows.
    uint8_t field[FP_VENDOR_NAME_MAX] = {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    if (name != nullptr)
        std::memcpy(field, bytes, Utf8CutLength(bytes, nameLen, FP_VENDOR_NAME_MAX));
    apdu->insert(apdu->end(), field, field + sizeof(field));
}

void PutHead(std::vector<uint8_t>* out, uint8_t major, uint32_t arg) {
    // The major type goes in the top three bits, and arguments up to 16 bits take the shortest
    // form. For example, 20000 (0x4E20) as an unsigned integer is 19 4E 20, and 24 already needs
    // the one-byte form 18 18.
    const auto m = static_cast<uint8_t>(major << 5);
    if (arg < 24) {
        out->push_back(static_cast<uint8_t>(m | arg));
    } else if (arg < 0x100) {
        out->push_back(static_cast<uint8_t>(m | 24));
        out->push_back(static_cast<uint8_t>(arg));
    } else {
        out->push_back(static_cast<uint8_t>(m | 25));
        out->push_back(static_cast<uint8_t>(arg >> 8));
        out->push_back(static_cast<uint8_t>(arg));
    }
}

void PutBytes(std::vector<uint8_t>* out, uint8_t major, const uint8_t* data, uint32_t len) {
    PutHead(out, major, len);
    if (len != 0) out->insert(out->end(), data, data + len);
}

void PutTimeout(std::vector<uint8_t>* out) {
    // Member 3 holding BIO_TIMEOUT_MS, so BioBeginParams encodes A1 03 19 4E 20.
    PutHead(out, CBOR_UINT, 3);
    PutHead(out, CBOR_UINT, BIO_TIMEOUT_MS);
}

}  // namespace

std::vector<uint8_t> FpVendorEnrollApdu(uint8_t templateIndex, const char* name,
                                        const uint8_t* auth) {
    // The fifth byte matches the bytes after the header: 4 (00 00 01 and the index) + 16 name + 6
    // fixed = 26 (0x1A), or 42 (0x2A) with the 16 authorisation bytes.
    std::vector<uint8_t> apdu = {0x80, 0x57, 0x02, 0x00,
                                 static_cast<uint8_t>(auth != nullptr ? 0x2A : 0x1A)};
    apdu.insert(apdu.end(), {0x00, 0x00, 0x01, templateIndex});
    // The length is measured no more than 20 bytes into the name, so an unterminated name is read
    // no further. PutNameField then cuts it to 16.
    PutNameField(
        &apdu, name,
        name == nullptr ? 0 : static_cast<uint32_t>(strnlen(name, FP_VENDOR_NAME_MAX + 4)));
    // Sent as the key expects them; their meaning is the key's own.
    apdu.insert(apdu.end(), {0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E});
    if (auth != nullptr) apdu.insert(apdu.end(), auth, auth + FP_VENDOR_AUTH_LEN);
    return apdu;
}

std::vector<uint8_t> FpVendorDeleteApdu(uint8_t templateId, const uint8_t* auth) {
    // The body is 00 00 01 and the id, 4 bytes (0x04), or 20 (0x14) with the authorisation.
    std::vector<uint8_t> apdu = {
        0x80, 0x57, 0x04, 0x01,      static_cast<uint8_t>(auth != nullptr ? 0x14 : 0x04),
        0x00, 0x00, 0x01, templateId};
    if (auth != nullptr) apdu.insert(apdu.end(), auth, auth + FP_VENDOR_AUTH_LEN);
    return apdu;
}

std::vector<uint8_t> FpVendorRenameApdu(uint8_t templateId, const char* name, uint32_t nameLen) {
    // The fixed 0x14 counts 00 00 01, the id and the 16-byte name field, and no authorisation
    // follows.
    std::vector<uint8_t> apdu = {0x80, 0x57, 0x0B, 0x01, 0x14, 0x00, 0x00, 0x01, templateId};
    PutNameField(&apdu, name, nameLen);
    return apdu;
}

uint32_t FpVendorAuth(const uint8_t* token, uint32_t tokenLen, const uint8_t challenge[32],
                      uint8_t auth[FP_VENDOR_AUTH_LEN]) {
    // Only the first 16 token bytes key the MAC, and a shorter token is used whole.
    return PinAuth(token, tokenLen < 16 ? tokenLen : 16, challenge, FP_CHALLENGE_LEN, auth);
}

std::vector<uint8_t> BioBeginParams() {
    std::vector<uint8_t> p;
    PutHead(&p, CBOR_MAP, 1);
    PutTimeout(&p);
    return p;
}

std::vector<uint8_t> BioNextParams(const uint8_t* templateId, uint32_t idLen) {
    std::vector<uint8_t> p;
    PutHead(&p, CBOR_MAP, 2);
    PutHead(&p, CBOR_UINT, 1);
    PutBytes(&p, CBOR_BYTES, templateId, idLen);
    PutTimeout(&p);
    return p;
}

std::vector<uint8_t> BioRemoveParams(uint8_t templateId) {
    const uint8_t id[2] = {0x00, templateId};
    std::vector<uint8_t> p;
    PutHead(&p, CBOR_MAP, 1);
    PutHead(&p, CBOR_UINT, 1);
    PutBytes(&p, CBOR_BYTES, id, sizeof(id));
    return p;
}

std::vector<uint8_t> BioRenameParams(uint8_t templateId, const char* name, uint32_t nameLen) {
    const uint8_t id[2] = {0x00, templateId};
    std::vector<uint8_t> p;
    PutHead(&p, CBOR_MAP, 2);
    PutHead(&p, CBOR_UINT, 1);
    PutBytes(&p, CBOR_BYTES, id, sizeof(id));
    PutHead(&p, CBOR_UINT, 2);
    PutBytes(&p, CBOR_TEXT, reinterpret_cast<const uint8_t*>(name), nameLen);
    return p;
}

uint32_t BioBuildRequest(uint8_t command, uint8_t subCommand, const std::vector<uint8_t>& params,
                         const uint8_t* token, uint32_t tokenLen, SecureBytes* out) {
    const bool auth = token != nullptr && tokenLen != 0;
    uint8_t param[16] = {};
    if (auth) {
        // The MAC covers the modality, the subcommand and params exactly as they are embedded
        // under member 3 below.
        std::vector<uint8_t> message = {kModalityFingerprint, subCommand};
        message.insert(message.end(), params.begin(), params.end());
        uint32_t r =
            PinAuth(token, tokenLen, message.data(), static_cast<uint32_t>(message.size()), param);
        if (r != 0) {
            KaSecureZero(param, sizeof(param));
            return r;
        }
    }
    // Everything but the authorisation, which goes straight into the buffer
    // that wipes itself.
    std::vector<uint8_t> head = {command};
    // The pair count. For example, enumerate with a token has no params, so 2 + 0 + 2 = 4 (A4),
    // and remove with a token gives 5 (A5).
    PutHead(&head, CBOR_MAP, 2 + (params.empty() ? 0 : 1) + (auth ? 2 : 0));
    PutHead(&head, CBOR_UINT, 1);
    PutHead(&head, CBOR_UINT, kModalityFingerprint);
    PutHead(&head, CBOR_UINT, 2);
    PutHead(&head, CBOR_UINT, subCommand);
    if (!params.empty()) {
        PutHead(&head, CBOR_UINT, 3);
        head.insert(head.end(), params.begin(), params.end());
    }
    if (auth) {
        PutHead(&head, CBOR_UINT, 4);
        PutHead(&head, CBOR_UINT, kPinUvProtocol);
        PutHead(&head, CBOR_UINT, 5);
        PutHead(&head, CBOR_BYTES, sizeof(param));
    }
    // out is cleared only after the MAC succeeded, so a failed MAC leaves it as it was. param is
    // wiped on both paths.
    out->Clear();
    out->Append(head.data(), head.size());
    if (auth) out->Append(param, sizeof(param));
    KaSecureZero(param, sizeof(param));
    return 0;
}
