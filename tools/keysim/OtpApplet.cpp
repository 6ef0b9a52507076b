/*
 * Serves the vendor OTP commands over a list of OATH accounts held in OtpState. A key-agreement
 * command hands out the key's P256 public point, made on first use and kept; writes arrive
 * ECDH-encrypted against it, are opened by OpenOtpPayload and parsed into accounts. Reads list
 * accounts in size-limited parts that are handed out one per command, or refresh one account's
 * code, waiting for the button when the account needs it. Every command that carries a host time
 * updates the learnt time that TOTP codes use, and any write or new listing clears the pending
 * parts, whose index ranges a changed list would spoil.
 */
#include "OtpApplet.h"

#include <functional>
#include <sstream>

#include "OathCode.h"
#include "StateJson.h"

namespace keysim {

// The CBC IV used when a payload is opened with PayloadIv::Fixed.
const std::array<uint8_t, 16> kOtpWriteIv = {0x3f, 0x7e, 0x0b, 0x9c, 0x52, 0xa1, 0xd8, 0x46,
                                             0xe0, 0xc5, 0x7b, 0x93, 0xa1, 0xf2, 0x84, 0x6d};

namespace {

// Operation bytes, carried as the first data byte of a read (P2_READ).
constexpr uint8_t OP_REFRESH = 0x01;
constexpr uint8_t OP_TOUCH = 0x02;
constexpr uint8_t OP_LIST = 0x03;
constexpr uint8_t P2_READ = 0x00;
constexpr uint8_t P2_NEXT = 0x01;
constexpr uint8_t P2_WRITE = 0x02;
constexpr uint8_t P2_USAGE = 0x03;
// Set on the first byte of a listing part when more parts follow; written accounts with this bit
// in their kind are refused, so in a listing the bit can only mean more to come.
constexpr uint8_t MORE_DATA = 0x80;
constexpr size_t kMaxText = 64;
constexpr size_t kMaxSecret = 64;

Outcome Sw(uint16_t sw) {
    return Outcome::Now(StatusWordOnly(sw));
}

// Appends the status word big-endian after the data, e.g. sw 0x1234 adds 12 34.
Outcome Data(std::vector<uint8_t> data, uint16_t sw = SW_OK) {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    return Outcome::Now(std::move(data));
}

// Reads 8 bytes big-endian, most significant first.
uint64_t Be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

// The key learns the time from every command that carries one.
void LearnTime(OtpState& otp, uint64_t t) {
    // A time of zero is ignored, so a command sent without a time keeps what was learnt before.
    if (t == 0) return;
    otp.knowsTime = true;
    otp.hostTime = t;
    // The steady clock is used so that counting on from hostTime is not moved by changes to the
    // wall clock.
    otp.hostTimeAt = std::chrono::steady_clock::now();
}

// The host's time now, counted on from what the key last learnt.
bool TimeNow(const OtpState& otp, uint64_t* t) {
    if (!otp.knowsTime) return false;
    // Example: learnt 1000, 45.7 s passed, so the result is 1045 (whole seconds, rounded down).
    auto passed = std::chrono::steady_clock::now() - otp.hostTimeAt;
    *t = otp.hostTime +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(passed).count());
    return true;
}

const crypto::P256Key* KeyPair(OtpState& otp) {
    // The pair is made on first need and kept; if generation fails, haveKeyPair stays false and
    // the next call tries again.
    if (!otp.haveKeyPair) otp.haveKeyPair = crypto::GenerateP256(&otp.keyPair);
    return otp.haveKeyPair ? &otp.keyPair : nullptr;
}

// Strips PKCS#7 padding: 1 to 16 bytes, each holding their count.
bool Unpad16(std::vector<uint8_t>* data) {
    // Example: 32 bytes ending in 03 03 03 become 29 bytes; a final byte of 0 or above 16, or any
    // mismatching pad byte, fails.
    if (data->empty() || data->size() % 16 != 0) return false;
    const uint8_t n = data->back();
    if (n == 0 || n > 16) return false;
    for (size_t i = data->size() - n; i < data->size(); ++i)
        if ((*data)[i] != n) return false;
    data->resize(data->size() - n);
    return true;
}

// Reads "Li issuer Ln name" at data[at]; false when it does not fit.
bool ReadNames(const std::vector<uint8_t>& data, size_t at, std::string* issuer, std::string* name,
               size_t* end) {
    if (at >= data.size()) return false;
    const size_t li = data[at];
    // Checking at + 1 + li < size also makes sure the Ln byte exists. Example: at=9, li=3, ln=4
    // reads the issuer from 10..12 and the name from 14..17, and end is 18.
    if (at + 1 + li >= data.size()) return false;
    const size_t ln = data[at + 1 + li];
    if (at + 2 + li + ln > data.size()) return false;
    issuer->assign(data.begin() + at + 1, data.begin() + at + 1 + li);
    name->assign(data.begin() + at + 2 + li, data.begin() + at + 2 + li + ln);
    *end = at + 2 + li + ln;
    return true;
}

// The pointer points into the vector, so it is spoiled by any later insert or erase on accounts.
OtpAccount* Find(OtpState& otp, const std::string& issuer, const std::string& name) {
    for (auto& a : otp.accounts)
        if (a.issuer == issuer && a.name == name) return &a;
    return nullptr;
}

// kind, algorithm, period, digits, button, Li issuer, Ln name.
void AppendHead(const OtpAccount& a, std::vector<uint8_t>* out) {
    // The period goes out as two big-endian bytes; issuer and name lengths take one byte each,
    // which their 64-byte limits keep in range.
    out->insert(out->end(), {a.kind, a.algorithm, static_cast<uint8_t>(a.period >> 8),
                             static_cast<uint8_t>(a.period), a.digits, a.button,
                             static_cast<uint8_t>(a.issuer.size())});
    out->insert(out->end(), a.issuer.begin(), a.issuer.end());
    out->push_back(static_cast<uint8_t>(a.name.size()));
    out->insert(out->end(), a.name.begin(), a.name.end());
}

void AppendCode(const std::string& code, std::vector<uint8_t>* out) {
    out->push_back(static_cast<uint8_t>(code.size()));
    out->insert(out->end(), code.begin(), code.end());
}

// A listed entry carries a code only for a time-based account that needs
// no press; listing never moves a counter.
bool ListsCode(const OtpAccount& a) {
    return a.Totp() && !a.NeedsPress();
}

size_t ListedSize(const OtpAccount& a) {
    // 8 bytes are the six head bytes plus the two length bytes; a listed code adds its length byte
    // and one byte per digit. Example: issuer 5, name 7, 6-digit TOTP without button gives 8+5+7+7
    // = 27.
    return 8 + a.issuer.size() + a.name.size() + (ListsCode(a) ? 1 + a.digits : 0);
}

Outcome GivePart(OtpState& otp, uint64_t t) {
    // Without a pending listing there is nothing to continue, so a next-part command fails.
    if (otp.pendingParts.empty()) return Sw(SW_CONDITIONS_NOT_SATISFIED);
    auto range = otp.pendingParts.front();
    otp.pendingParts.erase(otp.pendingParts.begin());
    std::vector<uint8_t> part;
    // Codes are computed when the part is given, at this command's time, not when the listing was
    // split.
    for (size_t i = range.first; i < range.second; ++i) {
        OtpAccount& a = otp.accounts[i];
        AppendHead(a, &part);
        if (ListsCode(a)) AppendCode(NextOtpCode(a, t), &part);
    }
    // part[0] is the kind byte of the part's first entry; ranges are never empty, so it exists.
    if (!otp.pendingParts.empty()) part[0] |= MORE_DATA;
    return Data(std::move(part));
}

Outcome List(OtpState& otp, const Apdu& apdu) {
    // One op byte plus an 8-byte host time.
    if (apdu.data.size() != 9) return Sw(SW_WRONG_LENGTH);
    const uint64_t t = Be64(apdu.data.data() + 1);
    LearnTime(otp, t);
    otp.pendingParts.clear();
    if (otp.accounts.empty()) return Sw(SW_NOT_FOUND);
    // Whole entries only: a part ends before the entry that would not fit.
    size_t first = 0, bytes = 0;
    for (size_t i = 0; i < otp.accounts.size(); ++i) {
        const size_t n = ListedSize(otp.accounts[i]);
        if (i > first && bytes + n > otp.listPart) {
            otp.pendingParts.push_back({first, i});
            first = i;
            bytes = 0;
        }
        bytes += n;
    }
    otp.pendingParts.push_back({first, otp.accounts.size()});
    return GivePart(otp, t);
}

// A refresh names its account after its operation byte and time:
// op, time (8), Li issuer, Ln name, and nothing more.
bool ReadRefreshTarget(const Apdu& apdu, uint64_t* t, std::string* issuer, std::string* name) {
    // At least 11 bytes: op, 8 time bytes and the two length bytes; end must reach the last byte
    // exactly.
    size_t end = 0;
    if (apdu.data.size() < 11 || !ReadNames(apdu.data, 9, issuer, name, &end) ||
        end != apdu.data.size())
        return false;
    *t = Be64(apdu.data.data() + 1);
    return true;
}

// A refreshed entry: the account's head and its code at the host's time.
std::vector<uint8_t> RefreshedEntry(OtpState& otp, const std::string& issuer,
                                    const std::string& name, uint64_t t) {
    // The account is looked up again because this may run after a button press, when it may be
    // gone; for HOTP the counter advances.
    OtpAccount* a = Find(otp, issuer, name);
    if (a == nullptr) return StatusWordOnly(SW_NOT_FOUND);
    std::vector<uint8_t> reply;
    AppendHead(*a, &reply);
    AppendCode(NextOtpCode(*a, t), &reply);
    reply.push_back(SW_OK >> 8);
    reply.push_back(SW_OK & 0xFF);
    return reply;
}

// The code of an account that needs the button, once it is pressed.
std::vector<uint8_t> PressedCode(KeyState* state, const std::string& issuer,
                                 const std::string& name) {
    // The request's time is not used here: a TOTP code is taken at the time counted on from the
    // last learnt one, and fails if the key never learnt a time.
    OtpState& otp = state->otp;
    OtpAccount* a = Find(otp, issuer, name);
    if (a == nullptr) return StatusWordOnly(SW_NOT_FOUND);
    uint64_t t = 0;
    if (a->Totp() && !TimeNow(otp, &t)) return StatusWordOnly(SW_CONDITIONS_NOT_SATISFIED);
    std::vector<uint8_t> reply;
    AppendCode(NextOtpCode(*a, t), &reply);
    reply.push_back(SW_OK >> 8);
    reply.push_back(SW_OK & 0xFF);
    return reply;
}

// A refresh of one account: its reply at once, or, for an account that needs
// the button, once the button is pressed (the key waits for it).
using RefreshReply = std::function<std::vector<uint8_t>(KeyState*, const std::string& issuer,
                                                        const std::string& name, uint64_t t)>;

// The account must exist before any wait starts; for a button account the reply is built after the
// press, so names and time are copied into the waiting call and the state must outlive it. Timeout
// and cancel each get their own status word.
Outcome RefreshAccount(KeyState& state, const Apdu& apdu, RefreshReply reply) {
    std::string issuer, name;
    uint64_t t = 0;
    if (!ReadRefreshTarget(apdu, &t, &issuer, &name)) return Sw(SW_WRONG_LENGTH);
    LearnTime(state.otp, t);
    OtpAccount* a = Find(state.otp, issuer, name);
    if (a == nullptr) return Sw(SW_NOT_FOUND);
    KeyState* s = &state;
    if (!a->NeedsPress()) return Outcome::Now(reply(s, issuer, name, t));
    Outcome waiting;
    waiting.wait = WaitForPress([s, issuer, name, t, reply] { return reply(s, issuer, name, t); },
                                StatusWordOnly(SW_USER_TIMEOUT), StatusWordOnly(SW_CANCELLED));
    return waiting;
}

// A plain refresh gives the account's head and its code at the host's time.
Outcome Refresh(KeyState& state, const Apdu& apdu) {
    return RefreshAccount(state, apdu,
                          [](KeyState* s, const std::string& issuer, const std::string& name,
                             uint64_t t) { return RefreshedEntry(s->otp, issuer, name, t); });
}

// A touch refresh gives the code alone, at the time the key learnt last.
Outcome TouchRefresh(KeyState& state, const Apdu& apdu) {
    return RefreshAccount(
        state, apdu, [](KeyState* s, const std::string& issuer, const std::string& name, uint64_t) {
            return PressedCode(s, issuer, name);
        });
}

// An entry written by the host: kind, algorithm, period, digits, button,
// Li issuer, Ln name, L3 secret, and nothing after it.
bool ParseWrittenEntry(const std::vector<uint8_t>& p, OtpAccount* a) {
    // At least 9 bytes: six head bytes and the three length bytes. The fields are filled only
    // after the whole layout fits, and a zero-length secret is let through because Write reads it
    // as a delete.
    if (p.size() < 9) return false;
    size_t end = 0;
    if (!ReadNames(p, 6, &a->issuer, &a->name, &end) || end >= p.size()) return false;
    const size_t l3 = p[end];
    if (end + 1 + l3 != p.size()) return false;
    a->kind = p[0];
    a->algorithm = p[1];
    a->period = static_cast<uint16_t>(p[2] << 8 | p[3]);
    a->digits = p[4];
    a->button = p[5];
    a->secret.assign(p.begin() + end + 1, p.end());
    return true;
}

bool Acceptable(const OtpAccount& a) {
    // Checks the ranges the rest of the applet relies on: SHA-1 or SHA-256 algorithm byte, 4..10
    // digits, button 0 or 1, non-empty name, texts and secret of at most 64 bytes, and a non-zero
    // period for TOTP.
    return (a.kind & MORE_DATA) == 0 && (a.algorithm == 0xC1 || a.algorithm == 0xC2) &&
           a.digits >= 4 && a.digits <= 10 && a.button <= 1 && !a.name.empty() &&
           a.name.size() <= kMaxText && a.issuer.size() <= kMaxText && !a.secret.empty() &&
           a.secret.size() <= kMaxSecret && !(a.Totp() && a.period == 0);
}

Outcome Write(KeyState& state, const Apdu& apdu) {
    OtpState& otp = state.otp;
    otp.pendingParts.clear();
    // Empty data erases every account, wiping each secret before the list is cleared.
    if (apdu.data.empty()) {  // erase everything
        for (auto& a : otp.accounts) crypto::Wipe(&a.secret);
        otp.accounts.clear();
        return Sw(SW_OK);
    }
    std::vector<uint8_t> plain;
    uint16_t sw = SW_OK;
    if (!OpenOtpPayload(state, apdu.data, PayloadIv::Fixed, &plain, &sw)) return Sw(sw);
    OtpAccount entry;
    const bool parsed = ParseWrittenEntry(plain, &entry);
    crypto::Wipe(&plain);
    if (!parsed) return Sw(SW_WRONG_DATA);
    OtpAccount* existing = Find(otp, entry.issuer, entry.name);
    // A delete is matched by issuer and name alone and is not checked by Acceptable.
    if (entry.secret.empty()) {  // a delete
        if (existing == nullptr) return Sw(SW_NOT_FOUND);
        crypto::Wipe(&existing->secret);
        // The pointer is turned back into an index for erase.
        otp.accounts.erase(otp.accounts.begin() + (existing - otp.accounts.data()));
        return Sw(SW_OK);
    }
    if (!Acceptable(entry)) {
        crypto::Wipe(&entry.secret);
        return Sw(SW_WRONG_DATA);
    }
    // Replacing is allowed even when the applet is full, since the count does not change.
    if (existing != nullptr) {  // the same name and issuer: replaced in place
        crypto::Wipe(&existing->secret);
        *existing = std::move(entry);
        return Sw(SW_OK);
    }
    if (otp.accounts.size() >= otp.capacity) {
        crypto::Wipe(&entry.secret);
        return Sw(SW_FULL);
    }
    otp.accounts.push_back(std::move(entry));
    return Sw(SW_OK);
}

Outcome Usage(OtpState& otp) {
    const size_t used = otp.accounts.size();
    // Used and capacity counts as two big-endian 16-bit numbers, e.g. 3 of 32 gives 00 03 00 20.
    return Data({static_cast<uint8_t>(used >> 8), static_cast<uint8_t>(used),
                 static_cast<uint8_t>(otp.capacity >> 8), static_cast<uint8_t>(otp.capacity)});
}

Outcome OtpCommand(KeyState& state, const Apdu& apdu) {
    OtpState& otp = state.otp;
    switch (apdu.p2) {
        case P2_READ:
            if (apdu.data.empty()) return Sw(SW_WRONG_LENGTH);
            switch (apdu.data[0]) {
                case OP_LIST:
                    return List(otp, apdu);
                case OP_REFRESH:
                    return Refresh(state, apdu);
                case OP_TOUCH:
                    return TouchRefresh(state, apdu);
                default:
                    return Sw(SW_WRONG_DATA);
            }
        case P2_NEXT:
            // A next-part command carries only the 8-byte host time, with no op byte.
            if (apdu.data.size() != 8) return Sw(SW_WRONG_LENGTH);
            LearnTime(otp, Be64(apdu.data.data()));
            return GivePart(otp, Be64(apdu.data.data()));
        case P2_WRITE:
            return Write(state, apdu);
        case P2_USAGE:
            return Usage(otp);
        default:
            return Sw(SW_WRONG_P1P2);
    }
}

Outcome OtpKeyAgreement(KeyState& state, const Apdu& apdu) {
    // Takes no data and answers with the raw x then y coordinates of the key's public point.
    if (apdu.p2 != 0) return Sw(SW_WRONG_P1P2);
    if (!apdu.data.empty()) return Sw(SW_WRONG_LENGTH);
    const crypto::P256Key* pair = KeyPair(state.otp);
    if (pair == nullptr) return Sw(SW_UNKNOWN);
    std::vector<uint8_t> xy(pair->x.begin(), pair->x.end());
    xy.insert(xy.end(), pair->y.begin(), pair->y.end());
    return Data(std::move(xy));
}

}  // namespace

bool IsOtpAppletApdu(const Apdu& apdu) {
    // Recognizes three P1 values under the vendor instruction.
    return apdu.ins == INS_VENDOR &&
           (apdu.p1 == P1_HOTP_SEED || apdu.p1 == P1_OTP_KEY_AGREEMENT || apdu.p1 == P1_OTP);
}

// Data layout: the host's public point (x then y, 32 bytes each), then at least one 16-byte
// ciphertext block; e.g. 96 bytes leave 32 bytes of ciphertext. sw stays wrong-data for any
// failure after the length check.
bool OpenOtpPayload(KeyState& state, const std::vector<uint8_t>& data, PayloadIv iv,
                    std::vector<uint8_t>* plain, uint16_t* sw) {
    *sw = SW_WRONG_DATA;
    if (data.size() < 64 + 16 || (data.size() - 64) % 16 != 0) {
        *sw = SW_WRONG_LENGTH;
        return false;
    }
    const crypto::P256Key* pair = KeyPair(state.otp);
    crypto::Bytes shared;
    if (pair == nullptr ||
        !crypto::EcdhP256(*pair, crypto::Bytes(data.begin(), data.begin() + 32),
                          crypto::Bytes(data.begin() + 32, data.begin() + 64), &shared))
        return false;
    // The AES-256 key is the SHA-256 of the ECDH shared secret; with PayloadIv::Shared the IV is
    // taken from the start of the shared secret.
    crypto::Bytes key = crypto::Sha256(shared);
    const uint8_t* ivBytes = iv == PayloadIv::Fixed ? kOtpWriteIv.data() : shared.data();
    const bool ok = crypto::Aes256Cbc(false, key.data(), ivBytes,
                                      crypto::Bytes(data.begin() + 64, data.end()), plain);
    crypto::Wipe(&key);
    crypto::Wipe(&shared);
    // plain is wiped on each failure, so a caller never gets a partly decrypted payload.
    if (!ok) {
        crypto::Wipe(plain);
        return false;
    }
    if (!Unpad16(plain)) {  // bad padding
        crypto::Wipe(plain);
        return false;
    }
    return true;
}

std::string NextOtpCode(OtpAccount& a, uint64_t hostTime) {
    // Any algorithm byte other than 0xC1 is taken as SHA-256.
    const bool sha256 = a.algorithm != 0xC1;
    // TOTP time step is hostTime / period, e.g. 1000 / 30 = 33; a zero period uses step 0.
    if (a.Totp()) return OathCode(a.secret, sha256, a.period ? hostTime / a.period : 0, a.digits);
    // HOTP uses the current counter and then advances it, so every code given out moves the
    // counter by one.
    return OathCode(a.secret, sha256, a.counter++, a.digits);
}

void RegisterOtpApdus(ApduDispatcher& dispatcher) {
    dispatcher.Register(INS_VENDOR, P1_OTP_KEY_AGREEMENT, OtpKeyAgreement);
    dispatcher.Register(INS_VENDOR, P1_OTP, OtpCommand);
}

// The JSON gives each secret's length, never its bytes; any algorithm other than 0xC1 is shown as
// sha256.
std::string OtpJson(const KeyState& state) {
    const OtpState& otp = state.otp;
    std::ostringstream j;
    j << "{\"capacity\":" << otp.capacity << ",\"used\":" << otp.accounts.size()
      << ",\"listPart\":" << otp.listPart << ",\"pendingParts\":" << otp.pendingParts.size()
      << ",\"accounts\":[";
    for (size_t i = 0; i < otp.accounts.size(); ++i) {
        const OtpAccount& a = otp.accounts[i];
        j << (i ? "," : "") << "{\"name\":" << JsonString(a.name)
          << ",\"issuer\":" << JsonString(a.issuer) << ",\"kind\":" << int(a.kind)
          << ",\"totp\":" << JsonBool(a.Totp())
          << ",\"algorithm\":" << (a.algorithm == 0xC1 ? "\"sha1\"" : "\"sha256\"")
          << ",\"period\":" << a.period << ",\"digits\":" << int(a.digits)
          << ",\"button\":" << JsonBool(a.NeedsPress()) << ",\"secretLength\":" << a.secret.size()
          << ",\"counter\":" << a.counter << "}";
    }
    j << "]}";
    return j.str();
}

}  // namespace keysim
