#include "BioEnrollment.h"

#include "Cbor.h"
#include "FingerWaits.h"
#include "Fingerprints.h"
#include "KeyAuth.h"
#include "KeyCrypto.h"

namespace keysim {
namespace {

using cbor::Value;
using Bytes = std::vector<uint8_t>;

// CTAP status codes of this command.
constexpr uint8_t kInvalidParameter = 0x02;
constexpr uint8_t kUnexpectedType = 0x11;
constexpr uint8_t kMissingParameter = 0x14;
constexpr uint8_t kDatabaseFull = 0x17;
constexpr uint8_t kUnsupportedOption = 0x2B;
constexpr uint8_t kInvalidOption = 0x2C;
constexpr uint8_t kPinAuthInvalid = 0x33;
constexpr uint8_t kPuatRequired = 0x36;
constexpr uint8_t kInvalidSubcommand = 0x3E;

// Subcommands.
constexpr int64_t kEnrollBegin = 1;
constexpr int64_t kCaptureNext = 2;
constexpr int64_t kCancel = 3;
constexpr int64_t kEnumerate = 4;
constexpr int64_t kSetName = 5;
constexpr int64_t kRemove = 6;
constexpr int64_t kSensorInfo = 7;

constexpr int64_t kFingerprint = 1;  // the modality
constexpr uint8_t kPermissionBio = 0x08;
constexpr uint8_t kFeedbackGood = 0x00;
constexpr uint8_t kFeedbackPoorQuality = 0x07;
constexpr uint8_t kSamplesNeeded = 4;
constexpr size_t kMaxName = 32;

Outcome Status(uint8_t status) {
    return Outcome::Now({status});
}

Bytes Reply(const Value& map) {
    Bytes r = {CTAP2_OK};
    Bytes body = cbor::Encode(map);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// The request: each member's value, and the bytes of subCommandParams as
// they came (the authorisation covers them).
struct Request {
    Value map;
    Bytes rawParams;
};

bool ParseRequest(const uint8_t* p, size_t len, Request* out, uint8_t* status) {
    *status = CTAP2_ERR_INVALID_CBOR;
    if (len == 0) {
        out->map = Value::Map({});
        return true;
    }
    size_t used = 0;
    if (!cbor::Decode(p, len, &out->map, &used) || used != len) return false;
    *status = kUnexpectedType;
    if (out->map.type != Value::Type::Map) return false;
    // Walk the members again for the raw bytes of key 3.
    size_t at = 1;
    const uint8_t head = p[0] & 0x1F;
    if (head == 24)
        at = 2;
    else if (head > 24)
        return false;
    for (size_t i = 0; i < out->map.entries.size(); ++i) {
        Value key, value;
        size_t k = 0, v = 0;
        if (!cbor::Decode(p + at, len - at, &key, &k) ||
            !cbor::Decode(p + at + k, len - at - k, &value, &v))
            return false;
        if (key == Value::Int(3)) out->rawParams.assign(p + at + k, p + at + k + v);
        at += k + v;
    }
    return true;
}

const Value* Member(const Value& map, int64_t key) {
    return map.type == Value::Type::Map ? map.Find(Value::Int(key)) : nullptr;
}

// 00 nn: the template ids this key hands out.
Value TemplateId(uint8_t id) {
    return Value::Bytes({0x00, id});
}

bool ReadTemplateId(const Value* v, uint8_t* id) {
    if (v == nullptr || v->type != Value::Type::Bytes || v->bytes.size() != 2 || v->bytes[0] != 0)
        return false;
    *id = v->bytes[1];
    return true;
}

uint8_t FreeTemplateId(const FingerprintState& fp) {
    for (uint8_t id = 1; id <= MAX_TEMPLATES; ++id)
        if (fp.Find(id) == nullptr) return id;
    return 0;
}

// Waits for one sample of the running enrolment; the reply carries the
// template id on the first one.
Outcome Sample(KeyState& state, bool first) {
    KeyState* s = &state;
    Outcome o;
    o.wait = WaitForFinger(
        WAIT_STATUS_PRESS,
        [s, first](bool good) {
            FingerprintState& fp = s->fingerprints;
            ++(good ? fp.goodSamples : fp.badSamples);
            if (!fp.enrolling) return Bytes{CTAP2_ERR_KEEPALIVE_CANCEL};
            if (good && fp.remaining > 0) --fp.remaining;
            std::vector<std::pair<Value, Value>> reply;
            if (first) reply.push_back({Value::Int(4), TemplateId(fp.enrolId)});
            reply.push_back(
                {Value::Int(5), Value::Int(good ? kFeedbackGood : kFeedbackPoorQuality)});
            reply.push_back({Value::Int(6), Value::Int(fp.remaining)});
            if (fp.remaining == 0) {
                fp.templates.push_back({fp.enrolId, ""});
                fp.enrolling = false;
            }
            return Reply(Value::Map(reply));
        },
        {CTAP2_ERR_USER_ACTION_TIMEOUT}, {CTAP2_ERR_KEEPALIVE_CANCEL},
        // A sample that does not come ends the enrolment.
        [s] { s->fingerprints.enrolling = false; });
    return o;
}

Outcome EnrollBegin(KeyState& state) {
    FingerprintState& fp = state.fingerprints;
    const uint8_t id = FreeTemplateId(fp);
    if (id == 0) return Status(kDatabaseFull);
    fp.enrolling = true;
    fp.enrolId = id;
    fp.remaining = kSamplesNeeded;
    return Sample(state, true);
}

Outcome CaptureNext(KeyState& state, const Value& params) {
    FingerprintState& fp = state.fingerprints;
    uint8_t id = 0;
    if (!ReadTemplateId(Member(params, 1), &id)) return Status(kMissingParameter);
    if (!fp.enrolling || id != fp.enrolId) return Status(kInvalidParameter);
    return Sample(state, false);
}

Outcome Enumerate(KeyState& state) {
    const FingerprintState& fp = state.fingerprints;
    if (fp.templates.empty()) return Status(kInvalidOption);
    std::vector<Value> infos;
    for (const auto& t : fp.templates)
        infos.push_back(
            Value::Map({{Value::Int(1), TemplateId(t.id)}, {Value::Int(2), Value::Text(t.name)}}));
    return Outcome::Now(Reply(Value::Map({{Value::Int(7), Value::Array(infos)}})));
}

FpTemplate* FindTemplate(KeyState& state, const Value& params, uint8_t* status) {
    uint8_t id = 0;
    if (!ReadTemplateId(Member(params, 1), &id)) {
        *status = kMissingParameter;
        return nullptr;
    }
    for (auto& t : state.fingerprints.templates)
        if (t.id == id) return &t;
    *status = kInvalidOption;
    return nullptr;
}

Outcome SetName(KeyState& state, const Value& params) {
    uint8_t status = 0;
    FpTemplate* t = FindTemplate(state, params, &status);
    if (t == nullptr) return Status(status);
    const Value* name = Member(params, 2);
    if (name == nullptr) return Status(kMissingParameter);
    if (name->type != Value::Type::Text) return Status(kUnexpectedType);
    if (name->text.size() > kMaxName) return Status(kInvalidParameter);
    t->name = name->text;
    return Status(CTAP2_OK);
}

Outcome Remove(KeyState& state, const Value& params) {
    uint8_t status = 0;
    FpTemplate* t = FindTemplate(state, params, &status);
    if (t == nullptr) return Status(status);
    auto& list = state.fingerprints.templates;
    list.erase(list.begin() + (t - list.data()));
    return Status(CTAP2_OK);
}

Outcome SensorInfo() {
    return Outcome::Now(Reply(Value::Map({
        {Value::Int(2), Value::Int(1)},  // fingerprintKind: touch
        {Value::Int(3), Value::Int(kSamplesNeeded)},
        {Value::Int(8), Value::Int(kMaxName)},
    })));
}

bool NeedsAuth(int64_t sub) {
    return sub == kEnrollBegin || sub == kCaptureNext || sub == kEnumerate || sub == kSetName ||
           sub == kRemove;
}

// vendor: the maker's enrolment without a PIN (no authorisation members).
Outcome Handle(KeyState& state, const uint8_t* params, size_t len, bool vendor) {
    if (!HasCtapFingerprints(state)) return Status(CTAP1_ERR_INVALID_COMMAND);
    Request req;
    uint8_t status = 0;
    if (!ParseRequest(params, len, &req, &status)) return Status(status);
    const Value& m = req.map;
    const Value* getModality = Member(m, 6);
    if (getModality != nullptr) {
        if (getModality->type != Value::Type::Bool) return Status(kUnexpectedType);
        if (getModality->boolean)
            return Outcome::Now(Reply(Value::Map({{Value::Int(1), Value::Int(kFingerprint)}})));
    }
    const Value* modality = Member(m, 1);
    const Value* sub = Member(m, 2);
    if (modality == nullptr || sub == nullptr) return Status(kMissingParameter);
    if (!modality->IsInt() || !sub->IsInt()) return Status(kUnexpectedType);
    if (modality->AsInt() != kFingerprint) return Status(kUnsupportedOption);
    const int64_t subCommand = sub->AsInt();
    if (subCommand < kEnrollBegin || subCommand > kSensorInfo || (vendor && subCommand > kCancel))
        return Status(kInvalidSubcommand);
    const Value* paramsMember = Member(m, 3);
    const Value emptyMap = Value::Map({});
    const Value& p = paramsMember != nullptr ? *paramsMember : emptyMap;
    if (p.type != Value::Type::Map) return Status(kUnexpectedType);

    if (vendor) {
        // Without a PIN there is nothing to authorise with; with one, the
        // standard command and its authorisation are the way.
        if (PinIsSet(state)) return Status(kPuatRequired);
    } else if (NeedsAuth(subCommand)) {
        const Value* protocol = Member(m, 4);
        const Value* param = Member(m, 5);
        if (param == nullptr) return Status(kPuatRequired);
        if (protocol == nullptr) return Status(kMissingParameter);
        if (!protocol->IsInt() || param->type != Value::Type::Bytes) return Status(kUnexpectedType);
        Bytes message = {static_cast<uint8_t>(kFingerprint), static_cast<uint8_t>(subCommand)};
        message.insert(message.end(), req.rawParams.begin(), req.rawParams.end());
        const uint8_t auth =
            CheckPinUvAuthParam(state, protocol->AsInt(), param->bytes, message, kPermissionBio);
        if (auth != CTAP2_OK) return Status(auth);
    }

    switch (subCommand) {
        case kEnrollBegin:
            return EnrollBegin(state);
        case kCaptureNext:
            return CaptureNext(state, p);
        case kCancel:
            state.fingerprints.enrolling = false;
            return Status(CTAP2_OK);
        case kEnumerate:
            return Enumerate(state);
        case kSetName:
            return SetName(state, p);
        case kRemove:
            return Remove(state, p);
        default:
            return SensorInfo();
    }
}

}  // namespace

uint8_t CheckPinUvAuthParam(const KeyState& state, int64_t protocol, const Bytes& param,
                            const Bytes& message, uint8_t permission) {
    size_t macLen = 0;
    if (protocol == 1)
        macLen = 16;
    else if (protocol == 2)
        macLen = 32;
    else
        return kInvalidParameter;
    const Bytes& token = PinUvToken(state);
    if (token.empty() || param.size() != macLen) return kPinAuthInvalid;
    Bytes mac = crypto::Hmac(crypto::Hash::Sha256, token.data(), token.size(), message.data(),
                             message.size());
    const bool ok = mac.size() >= macLen && crypto::SameBytes(mac.data(), param.data(), macLen);
    crypto::Wipe(&mac);
    if (!ok || !TokenAllows(state, permission)) return kPinAuthInvalid;
    return CTAP2_OK;
}

void RegisterBioEnrollment(Authenticator& authenticator) {
    auto standard = [](KeyState& s, const uint8_t* p, size_t n) { return Handle(s, p, n, false); };
    authenticator.Register(CTAP2_BIO_ENROLLMENT, standard);
    authenticator.Register(CTAP2_BIO_ENROLLMENT_PREVIEW, standard);
    authenticator.Register(
        CTAP2_BIO_ENROLLMENT_VENDOR,
        [](KeyState& s, const uint8_t* p, size_t n) { return Handle(s, p, n, true); });
}

}  // namespace keysim
