/*
 * Answers the maker's fingerprint APDUs: list, information, enrolment, verification, deletion and
 * renaming, each registered under INS_FINGERPRINT with its own second key. Each is refused with
 * SW_INS_NOT_SUPPORTED unless the key has a sensor not driven by CTAP 2.1. Command data starts
 * with the bytes 00 00 01, then a template id. Enrolment and deletion may carry a 16-byte
 * authorisation, which is checked against the key's stored challenge and its PIN/UV tokens.
 * Enrolment and verification return UserWaits that change the state when a finger comes, and
 * FingerprintsJson dumps the state.
 */
#include "Fingerprints.h"

#include <sstream>

#include "FingerWaits.h"
#include "OtpApplet.h"
#include "SimCrypto.h"
#include "StateJson.h"

namespace keysim {
namespace {

constexpr size_t kVendorName = 16;
constexpr size_t kAuth = 16;
constexpr int kSamples = 4;
const uint8_t kPrefix[3] = {0x00, 0x00, 0x01};

Outcome Sw(uint16_t sw) {
    return Outcome::Now(StatusWordOnly(sw));
}

std::vector<uint8_t> WithOk(std::vector<uint8_t> data) {
    data.push_back(SW_OK >> 8);
    data.push_back(SW_OK & 0xFF);
    return data;
}

bool HasPrefix(const std::vector<uint8_t>& d) {
    return d.size() >= 3 && d[0] == kPrefix[0] && d[1] == kPrefix[1] && d[2] == kPrefix[2];
}

// A name field: the bytes up to the first NUL.
std::string FieldText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

bool VerifiedLately(const FingerprintState& fp) {
    // Reads the steady clock directly rather than a time passed in, and is false while no match
    // has been recorded.
    return fp.matchedAt && std::chrono::steady_clock::now() < *fp.matchedAt + FP_MATCH_HOLDS;
}

// Nothing to protect yet, or a finger verified lately.
bool NoVerificationNeeded(const KeyState& state) {
    const FingerprintState& fp = state.fingerprints;
    // With no PIN and no template there is nothing to protect.
    return (!state.fido.pinSet && fp.templates.empty()) || VerifiedLately(fp);
}

// HMAC-SHA-256 under the first 16 bytes of a PIN/UV token (of either
// protocol) over the challenge matches auth.
bool MatchesAToken(const KeyState& state, const crypto::Bytes& challenge, const uint8_t* auth) {
    bool match = false;
    // Both protocols are always checked, with no early return, and a token under 16 bytes, such as
    // an empty one, is skipped.
    for (const PinUvProtocolState& p : state.fido.protocols) {
        if (p.token.size() < kAuth) continue;
        crypto::Bytes key(p.token.begin(), p.token.begin() + kAuth);
        crypto::Bytes mac = crypto::HmacSha256(key, challenge);
        mac.resize(kAuth);
        // SameBytes stands before the ||, so it runs for every token, even after a match.
        match = crypto::SameBytes(mac, crypto::Bytes(auth, auth + kAuth)) || match;
        crypto::Wipe(&key);
        crypto::Wipe(&mac);
    }
    return match;
}

// Checks an authorisation if one is given, and asks for one where it is
// needed.
uint16_t Authorise(KeyState& state, const uint8_t* auth) {
    // Without an authorisation, the command passes only when no verification is needed.
    if (auth == nullptr) return NoVerificationNeeded(state) ? SW_OK : SW_SECURITY_NOT_SATISFIED;
    // The key's last GET CHALLENGE answer serves one authorisation.
    std::vector<uint8_t> challenge;
    challenge.swap(state.vendor.challenge);
    // The challenge is gone now whether or not it matches, so a failed authorisation needs a fresh
    // one.
    if (challenge.empty() || !MatchesAToken(state, challenge, auth))
        return SW_SECURITY_NOT_SATISFIED;
    return SW_OK;
}

void CountSample(KeyState* state, bool good) {
    ++(good ? state->fingerprints.goodSamples : state->fingerprints.badSamples);
}

Outcome Enrol(KeyState& state, const Apdu& apdu) {
    const auto& d = apdu.data;
    if (apdu.p2 != 0) return Sw(SW_WRONG_P1P2);
    // 26 bytes hold the prefix, the id at byte 3, a 16-byte name from byte 4, and six bytes not
    // read here. With the authorisation at byte 26 the length is 42.
    if ((d.size() != 26 && d.size() != 26 + kAuth) || !HasPrefix(d)) return Sw(SW_WRONG_LENGTH);
    FingerprintState& fp = state.fingerprints;
    const uint8_t index = d[3];
    if (index >= MAX_TEMPLATES) return Sw(SW_WRONG_DATA);
    // Checked before Authorise, so a taken id or a full list does not use up the challenge.
    if (fp.Find(index) != nullptr) return Sw(SW_EXISTS);
    if (fp.templates.size() >= MAX_TEMPLATES) return Sw(SW_FULL);
    const uint16_t sw = Authorise(state, d.size() > 26 ? d.data() + 26 : nullptr);
    if (sw != SW_OK) return Sw(sw);
    const std::string name = FieldText(d.data() + 4, kVendorName);
    KeyState* s = &state;
    CaptureReplies replies;
    // The template is added only when all samples are taken, so a time-out or cancel leaves the
    // list as it was. The lambdas hold a raw KeyState pointer, so the state must outlive the wait.
    replies.onDone = [s, index, name] {
        s->fingerprints.templates.push_back({index, name});
        return StatusWordOnly(SW_OK);
    };
    replies.onTimeout = StatusWordOnly(SW_USER_TIMEOUT);
    replies.onCancel = StatusWordOnly(SW_CANCELLED);
    replies.onSample = [s](bool good) { CountSample(s, good); };
    Outcome o;
    o.wait = CaptureSamples(kSamples, std::chrono::milliseconds(state.model.fingerMs),
                            state.model.holdsFingers, replies);
    return o;
}

Outcome Verify(KeyState& state, const Apdu& apdu) {
    if (apdu.data.size() != 3 || !HasPrefix(apdu.data)) return Sw(SW_WRONG_LENGTH);
    FingerprintState& fp = state.fingerprints;
    if (fp.templates.empty()) return Sw(SW_NOT_FOUND);
    // A blocked key answers before any finger is asked for.
    if (state.fido.uvRetries <= 0) return Sw(SW_AUTH_BLOCKED);
    KeyState* s = &state;
    Outcome o;
    o.wait = WaitForFinger(
        WAIT_STATUS_PRESS,
        [s](bool good) {
            FingerprintState& f = s->fingerprints;
            int& retries = s->fido.uvRetries;
            CountSample(s, good);
            // Checked again when the finger comes, as the templates may have been deleted since
            // the command.
            if (f.templates.empty()) return StatusWordOnly(SW_NOT_FOUND);
            if (good) {
                ++f.matches;
                retries = MAX_UV_RETRIES;
                // Counted from the match: the commands it spares do not extend it.
                f.matchedAt = std::chrono::steady_clock::now();
                // A good match reports the first template's id with the retries reset: 00, id, 08,
                // then SW_OK.
                return WithOk({0x00, f.templates.front().id, static_cast<uint8_t>(retries)});
            }
            ++f.mismatches;
            // Retries stop at zero. From 3, a mismatch replies 01 FF 02, then SW_OK.
            if (retries > 0) --retries;
            return WithOk({0x01, 0xFF, static_cast<uint8_t>(retries)});
        },
        StatusWordOnly(SW_USER_TIMEOUT), StatusWordOnly(SW_CANCELLED));
    return o;
}

Outcome Delete(KeyState& state, const Apdu& apdu) {
    const auto& d = apdu.data;
    if ((d.size() != 4 && d.size() != 4 + kAuth) || !HasPrefix(d)) return Sw(SW_WRONG_LENGTH);
    // The authorisation is checked before the id is looked up, so an unknown id still uses up the
    // challenge.
    const uint16_t sw = Authorise(state, d.size() > 4 ? d.data() + 4 : nullptr);
    if (sw != SW_OK) return Sw(sw);
    auto& list = state.fingerprints.templates;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == d[3]) {
            list.erase(it);
            return Sw(SW_OK);
        }
    }
    return Sw(SW_NOT_FOUND);
}

Outcome Rename(KeyState& state, const Apdu& apdu) {
    const auto& d = apdu.data;
    // Exactly 20 bytes, with no authorisation.
    if (d.size() != 4 + kVendorName || !HasPrefix(d)) return Sw(SW_WRONG_LENGTH);
    for (auto& t : state.fingerprints.templates) {
        if (t.id == d[3]) {
            t.name = FieldText(d.data() + 4, kVendorName);
            return Sw(SW_OK);
        }
    }
    return Sw(SW_NOT_FOUND);
}

Outcome List(KeyState& state, const Apdu&) {
    const FingerprintState& fp = state.fingerprints;
    if (fp.templates.empty()) return Sw(SW_NOT_FOUND);
    std::vector<uint8_t> out;
    for (const auto& t : fp.templates) {
        // Each entry is a length covering the id and name, then the id, then the name: id 2 named
        // "ab" gives 03 02 61 62.
        out.push_back(static_cast<uint8_t>(1 + t.name.size()));
        out.push_back(t.id);
        out.insert(out.end(), t.name.begin(), t.name.end());
    }
    return Outcome::Now(WithOk(out));
}

Outcome Info(KeyState& state, const Apdu&) {
    const FingerprintState& fp = state.fingerprints;
    return Outcome::Now(
        WithOk({static_cast<uint8_t>(MAX_TEMPLATES), static_cast<uint8_t>(fp.templates.size()),
                0x00, static_cast<uint8_t>(state.fido.uvRetries),
                static_cast<uint8_t>(NoVerificationNeeded(state) ? 1 : 0)}));
}

using VendorHandler = Outcome (*)(KeyState&, const Apdu&);

// Only a key with a sensor driven by these commands answers them.
ApduDispatcher::Handler Vendor(VendorHandler handler) {
    return [handler](KeyState& state, const Apdu& apdu) {
        // Checked on each call, so the model in the state at that moment decides.
        if (!HasVendorFingerprints(state)) return Sw(SW_INS_NOT_SUPPORTED);
        return handler(state, apdu);
    };
}

}  // namespace

bool HasVendorFingerprints(const KeyState& state) {
    return state.model.fingerprint && !state.model.info.ctap21Bio;
}

bool HasCtapFingerprints(const KeyState& state) {
    return state.model.fingerprint && state.model.info.ctap21Bio;
}

void RegisterFingerprintApdus(ApduDispatcher& dispatcher) {
    dispatcher.Register(INS_FINGERPRINT, 0x00, Vendor(List));
    dispatcher.Register(INS_FINGERPRINT, 0x01, Vendor(Info));
    dispatcher.Register(INS_FINGERPRINT, 0x02, Vendor(Enrol));
    dispatcher.Register(INS_FINGERPRINT, 0x03, Vendor(Verify));
    dispatcher.Register(INS_FINGERPRINT, 0x04, Vendor(Delete));
    dispatcher.Register(INS_FINGERPRINT, 0x0B, Vendor(Rename));
    // A cancel with nothing waiting has nothing to end.
    dispatcher.Register(INS_FINGERPRINT, 0x05, [](KeyState&, const Apdu&) { return Sw(SW_OK); });
}

std::string FingerprintsJson(const KeyState& state) {
    const FingerprintState& fp = state.fingerprints;
    std::ostringstream j;
    j << "{\"sensor\":" << JsonBool(state.model.fingerprint)
      << ",\"ctap21\":" << JsonBool(HasCtapFingerprints(state))
      << ",\"uvRetries\":" << state.fido.uvRetries
      << ",\"verifiedLately\":" << JsonBool(VerifiedLately(fp))
      << ",\"enrolling\":" << JsonBool(fp.enrolling) << ",\"remaining\":" << int(fp.remaining)
      << ",\"goodSamples\":" << fp.goodSamples << ",\"badSamples\":" << fp.badSamples
      << ",\"matches\":" << fp.matches << ",\"mismatches\":" << fp.mismatches
      << ",\"bioCommands\":" << fp.bioCommands
      << ",\"bioPreviewCommands\":" << fp.bioPreviewCommands
      << ",\"bioVendorCommands\":" << fp.bioVendorCommands << ",\"templates\":[";
    // Ids are printed through int so that they appear as numbers rather than characters, and names
    // are escaped by JsonString.
    for (size_t i = 0; i < fp.templates.size(); ++i)
        j << (i ? "," : "") << "{\"id\":" << int(fp.templates[i].id)
          << ",\"name\":" << JsonString(fp.templates[i].name) << "}";
    j << "]}";
    return j.str();
}

}  // namespace keysim
