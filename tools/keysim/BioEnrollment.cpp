/*
 * Answers bio enrolment in three command forms through one Handle. Handle parses the CBOR request,
 * answers getModality at once, checks the modality and subcommand range, authorises according to
 * the form, and calls one function per subcommand. Enrolment lives in state.fingerprints.
 * EnrollBegin picks a free template id and sets the remaining count. Each sample, begun by
 * EnrollBegin or CaptureNext, waits for a finger and counts down, and the template is stored only
 * when the count reaches zero. A cancel, or the callback for a sample that never comes, clears
 * enrolling, after which a pending sample answers cancelled.
 */
#include "BioEnrollment.h"

#include <algorithm>

#include "Cbor.h"
#include "CtapParams.h"
#include "CtapStatus.h"
#include "FingerWaits.h"
#include "Fingerprints.h"
#include "TokenAuth.h"

namespace keysim {
namespace {

using cbor::Value;
using Bytes = std::vector<uint8_t>;

// The status enrollBegin returns when FreeTemplateId finds no free id.
constexpr uint8_t CTAP2_ERR_FP_DATABASE_FULL = 0x17;

// Subcommands.
constexpr int64_t kEnrollBegin = 1;
constexpr int64_t kCaptureNext = 2;
constexpr int64_t kCancel = 3;
constexpr int64_t kEnumerate = 4;
constexpr int64_t kSetName = 5;
constexpr int64_t kRemove = 6;
constexpr int64_t kSensorInfo = 7;

constexpr int64_t kFingerprint = 1;  // the modality
constexpr uint8_t kFeedbackGood = 0x00;
constexpr uint8_t kFeedbackPoorQuality = 0x07;
// Good samples needed per template; SensorInfo reports the same number.
constexpr uint8_t kSamplesNeeded = 4;
// Longest friendly name, compared with the text's size(); SetName enforces it and SensorInfo
// reports it.
constexpr size_t kMaxName = 32;

Outcome Status(uint8_t status) {
    return Outcome::Now({status});
}

// The status byte CTAP2_OK followed by the CBOR of map, returned as bytes so the wait callbacks
// can hand it back directly.
Bytes Reply(const Value& map) {
    Bytes r = {CTAP2_OK};
    Bytes body = cbor::Encode(map);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Null for a non-map as well as for a missing key, so callers need no type check first.
const Value* Member(const Value& map, int64_t key) {
    return map.type == Value::Type::Map ? map.Find(Value::Int(key)) : nullptr;
}

// 00 nn: the template ids this key hands out.
Value TemplateId(uint8_t id) {
    // Example: id 3 becomes the byte string 00 03.
    return Value::Bytes({0x00, id});
}

// The template id of the parameters: 0, or the status for an id that is
// absent, not a byte string, or (unknown) of no form this key hands out.
uint8_t ReadTemplateId(const Value& params, uint8_t* id, uint8_t unknown) {
    const Value* v = Member(params, 1);
    if (v == nullptr) return CTAP2_ERR_MISSING_PARAMETER;
    if (v->type != Value::Type::Bytes) return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
    // Example: 00 03 gives id 3, while 01 03 or a three-byte string gives the caller's unknown
    // status.
    if (v->bytes.size() != 2 || v->bytes[0] != 0) return unknown;
    *id = v->bytes[1];
    return CTAP2_OK;
}

uint8_t FreeTemplateId(const FingerprintState& fp) {
    // The lowest id not in use; 0 means every id from 1 to MAX_TEMPLATES is taken, which
    // EnrollBegin reports as a full database.
    for (uint8_t id = 1; id <= MAX_TEMPLATES; ++id)
        if (fp.Find(id) == nullptr) return id;
    return 0;
}

// Waits for one sample of the running enrolment; the reply carries the
// template id on the first one.
Outcome Sample(KeyState& state, bool first) {
    // The callbacks run after this call returns, so they capture a pointer to the state rather
    // than the reference parameter.
    KeyState* s = &state;
    Outcome o;
    o.wait = WaitForFinger(
        WAIT_STATUS_PRESS,
        [s, first](bool good) {
            FingerprintState& fp = s->fingerprints;
            // Every sample is tallied, good or bad, before checking whether the enrolment is still
            // running.
            ++(good ? fp.goodSamples : fp.badSamples);
            // A cancel during the wait has cleared enrolling, so the sample answers cancelled.
            if (!fp.enrolling) return Bytes{CTAP2_ERR_KEEPALIVE_CANCEL};
            // Only a good sample counts down; a poor one reports feedback 07 and leaves the count
            // unchanged. Example: remaining 4, then three good samples and one poor one, leaves 1.
            if (good && fp.remaining > 0) --fp.remaining;
            std::vector<std::pair<Value, Value>> reply;
            if (first) reply.push_back({Value::Int(4), TemplateId(fp.enrolId)});
            reply.push_back(
                {Value::Int(5), Value::Int(good ? kFeedbackGood : kFeedbackPoorQuality)});
            reply.push_back({Value::Int(6), Value::Int(fp.remaining)});
            // The last good sample stores the template with an empty name and ends the enrolment,
            // so a later CaptureNext gets invalid parameter.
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

// A sample waits no longer than the host's timeoutMilliseconds (params
// key 3) where it gives one.
Outcome Limited(Outcome o, const Value& params) {
    // Example: 5000 limits the wait to 5 seconds and values above 3600000 are held to one hour; 0,
    // or a value that is not unsigned, leaves the wait unchanged.
    const Value* ms = Member(params, 3);
    if (o.wait && ms != nullptr && ms->type == Value::Type::Unsigned && ms->number > 0)
        o.wait = WithTimeLimit(o.wait,
                               std::chrono::milliseconds(std::min<uint64_t>(ms->number, 3600000)));
    return o;
}

Outcome EnrollBegin(KeyState& state, const Value& params) {
    FingerprintState& fp = state.fingerprints;
    const uint8_t id = FreeTemplateId(fp);
    if (id == 0) return Status(CTAP2_ERR_FP_DATABASE_FULL);
    fp.enrolling = true;
    fp.enrolId = id;
    // Starts a fresh count even while another enrolment runs; the earlier id is simply replaced.
    fp.remaining = kSamplesNeeded;
    return Limited(Sample(state, true), params);
}

Outcome CaptureNext(KeyState& state, const Value& params) {
    FingerprintState& fp = state.fingerprints;
    uint8_t id = 0;
    if (uint8_t status = ReadTemplateId(params, &id, CTAP1_ERR_INVALID_PARAMETER))
        return Status(status);
    // A sample is taken only for the enrolment running now, identified by its id.
    if (!fp.enrolling || id != fp.enrolId) return Status(CTAP1_ERR_INVALID_PARAMETER);
    return Limited(Sample(state, false), params);
}

Outcome Enumerate(KeyState& state) {
    const FingerprintState& fp = state.fingerprints;
    // With no templates the reply is invalid option, not an empty list.
    if (fp.templates.empty()) return Status(CTAP2_ERR_INVALID_OPTION);
    std::vector<Value> infos;
    for (const auto& t : fp.templates)
        infos.push_back(
            Value::Map({{Value::Int(1), TemplateId(t.id)}, {Value::Int(2), Value::Text(t.name)}}));
    return Outcome::Now(Reply(Value::Map({{Value::Int(7), Value::Array(infos)}})));
}

FpTemplate* FindTemplate(KeyState& state, const Value& params, uint8_t* status) {
    uint8_t id = 0;
    *status = ReadTemplateId(params, &id, CTAP2_ERR_INVALID_OPTION);
    if (*status != CTAP2_OK) return nullptr;
    for (auto& t : state.fingerprints.templates)
        if (t.id == id) return &t;
    *status = CTAP2_ERR_INVALID_OPTION;
    return nullptr;
}

Outcome SetName(KeyState& state, const Value& params) {
    uint8_t status = 0;
    FpTemplate* t = FindTemplate(state, params, &status);
    if (t == nullptr) return Status(status);
    const Value* name = Member(params, 2);
    if (name == nullptr) return Status(CTAP2_ERR_MISSING_PARAMETER);
    if (name->type != Value::Type::Text) return Status(CTAP2_ERR_CBOR_UNEXPECTED_TYPE);
    // The limit applies to the text's size(), checked before the name is stored.
    if (name->text.size() > kMaxName) return Status(CTAP1_ERR_INVALID_PARAMETER);
    t->name = name->text;
    return Status(CTAP2_OK);
}

Outcome Remove(KeyState& state, const Value& params) {
    uint8_t status = 0;
    FpTemplate* t = FindTemplate(state, params, &status);
    if (t == nullptr) return Status(status);
    auto& list = state.fingerprints.templates;
    // The pointer's offset in the vector gives the position to erase; t must not be used
    // afterward.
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

// cancelCurrentEnrollment and getFingerprintSensorInfo need no token.
bool NeedsAuth(int64_t sub) {
    return sub == kEnrollBegin || sub == kCaptureNext || sub == kEnumerate || sub == kSetName ||
           sub == kRemove;
}

enum class Form { Standard, Preview, Vendor };

// The maker's enrolment without a PIN (Vendor) has no authorisation
// members; the preview predates permissions: any token of the key serves.
Outcome Handle(KeyState& state, const uint8_t* data, size_t len, Form form) {
    const bool vendor = form == Form::Vendor;
    if (!HasCtapFingerprints(state)) return Status(CTAP1_ERR_INVALID_COMMAND);
    CtapParams req;
    if (uint8_t status = req.Parse(data, len)) return Status(status);
    const Value* getModality;
    const Value* modality;
    const Value* sub;
    const Value* params;
    // getModality (key 6) is checked first and, when true, answered alone without looking at the
    // other members.
    uint8_t status = req.Get(6, Value::Type::Bool, false, &getModality);
    if (status == CTAP2_OK && getModality != nullptr && getModality->boolean)
        return Outcome::Now(Reply(Value::Map({{Value::Int(1), Value::Int(kFingerprint)}})));
    // Each read runs only if the earlier ones succeeded; modality and subCommand are required, and
    // subCommandParams is optional.
    if (status == CTAP2_OK) status = req.Get(1, Value::Type::Unsigned, true, &modality);
    if (status == CTAP2_OK) status = req.Get(2, Value::Type::Unsigned, true, &sub);
    if (status == CTAP2_OK) status = req.Get(3, Value::Type::Map, false, &params);
    if (status != CTAP2_OK) return Status(status);
    // Only the fingerprint modality, 1, is served.
    if (modality->AsInt() != kFingerprint) return Status(CTAP2_ERR_UNSUPPORTED_OPTION);
    const int64_t subCommand = sub->AsInt();
    // The vendor form allows only enrollBegin, captureNext and cancel, that is 1 to 3.
    if (subCommand < kEnrollBegin || subCommand > kSensorInfo || (vendor && subCommand > kCancel))
        return Status(CTAP2_ERR_INVALID_SUBCOMMAND);
    // Absent subCommandParams become an empty map, so the subcommand functions need no null check;
    // their reads then report a missing parameter.
    const Value emptyMap = Value::Map({});
    const Value& p = params != nullptr ? *params : emptyMap;

    if (vendor) {
        // Without a PIN there is nothing to authorise with; with one, the
        // standard command and its authorisation are the way.
        if (state.fido.pinSet) return Status(CTAP2_ERR_PUAT_REQUIRED);
    } else if (NeedsAuth(subCommand)) {
        if (!req.Has(5)) return Status(CTAP2_ERR_PUAT_REQUIRED);
        // The token authenticates the modality byte and the subcommand byte, followed by key 3's
        // bytes exactly as received (Raw), so re-encoding cannot change what is checked.
        Bytes message = {static_cast<uint8_t>(kFingerprint), static_cast<uint8_t>(subCommand)};
        Bytes raw = req.Raw(3);
        message.insert(message.end(), raw.begin(), raw.end());
        TokenScope scope;
        // The preview leaves the scope without a permission, so any token of the key serves.
        if (form == Form::Standard) scope.permission = PERMISSION_BE;
        // Keys 4 and 5 are pinUvAuthProtocol and pinUvAuthParam.
        status = CheckTokenAuth(state, req, 4, 5, message, scope);
        if (status != CTAP2_OK) return Status(status);
    }

    switch (subCommand) {
        case kEnrollBegin:
            return EnrollBegin(state, p);
        case kCaptureNext:
            return CaptureNext(state, p);
        case kCancel:
            // Cancel succeeds even when no enrolment is running.
            state.fingerprints.enrolling = false;
            return Status(CTAP2_OK);
        case kEnumerate:
            return Enumerate(state);
        case kSetName:
            return SetName(state, p);
        case kRemove:
            return Remove(state, p);
        default:
            // Only getFingerprintSensorInfo reaches here, because the range check excluded the
            // rest.
            return SensorInfo();
    }
}

}  // namespace

// Each form bumps its own counter before parsing, so malformed requests are counted too.
void RegisterBioEnrollment(Authenticator& authenticator) {
    authenticator.Register(CTAP2_BIO_ENROLLMENT, [](KeyState& s, const uint8_t* p, size_t n) {
        ++s.fingerprints.bioCommands;
        return Handle(s, p, n, Form::Standard);
    });
    authenticator.Register(CTAP2_BIO_ENROLLMENT_PREVIEW,
                           [](KeyState& s, const uint8_t* p, size_t n) {
                               ++s.fingerprints.bioPreviewCommands;
                               return Handle(s, p, n, Form::Preview);
                           });
    authenticator.Register(CTAP2_BIO_ENROLLMENT_VENDOR,
                           [](KeyState& s, const uint8_t* p, size_t n) {
                               ++s.fingerprints.bioVendorCommands;
                               return Handle(s, p, n, Form::Vendor);
                           });
}

}  // namespace keysim
