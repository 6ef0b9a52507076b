// Slots a manager does not serve answer 2 and touch nothing, whatever the
// arguments, null pointers included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "device/managers/FidoDevManager.h"
#include "device/managers/GmDevManager.h"
#include "device/managers/ReaderDevManager.h"

namespace {

// Every output a slot could write, filled with a marker.
struct Outputs {
    DevInfoBlock info;
    FpList fps;
    char text[256];
    uint8_t bytes[64];
    uint32_t words[4];
    uint8_t tableSpace[20000];  // stands in for the account and credential tables
    DevRecord* rec;

    Outputs() {
        // The whole object, rec included, is filled with 0xA5, and then rec alone is set to null.
        // The cast to void* is the form this memset of a class object takes.
        std::memset(static_cast<void*>(this), 0xA5, sizeof(*this));
        rec = nullptr;
    }
    bool Untouched() const {
        // The scan covers every byte before rec's offset, padding included. Since rec is the last
        // member, the check covers everything except rec, which the caller checks separately.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(this);
        for (size_t i = 0; i < offsetof(Outputs, rec); ++i)
            if (p[i] != 0xA5) return false;
        return true;
    }
};

using SlotCall = std::function<uint32_t(IDevManager&, DevRecord*, Outputs*, bool nulls)>;

template <typename T>
T* Maybe(T* p, bool nulls) {
    // Each slot is called once with real outputs and once with nulls, so a stub must ignore its
    // pointers entirely.
    return nulls ? nullptr : p;
}

// Slot number -> a call of that slot with outputs (or nulls).
std::vector<std::pair<int, SlotCall>> Slots() {
    // The token is constant and static so that the captureless lambdas can use it. The lengths
    // passed with it, 16, 20 or 32, stay within its 32 bytes.
    static const uint8_t token[32] = {1, 2, 3};
    // These reinterpret the raw table buffer as the table types. A slot that touched the buffer
    // would change its 0xA5 bytes and fail Untouched.
    auto table = [](Outputs* o, bool n) {
        return Maybe(reinterpret_cast<OtpAccountTable*>(o->tableSpace), n);
    };
    auto creds = [](Outputs* o, bool n) {
        return Maybe(reinterpret_cast<CredentialList*>(o->tableSpace), n);
    };
    // The vector's order matches the slot numbers 0 through 45, 46 entries in all. Connect writes
    // to &o->rec, which Untouched skips and the tests check for null instead.
    return {
        {0, [](IDevManager& m, DevRecord*, Outputs* o,
               bool n) { return m.Connect(n ? nullptr : "no such device", Maybe(&o->rec, n), 2); }},
        {1, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.Disconnect(h); }},
        {2, [](IDevManager& m, DevRecord* h, Outputs* o,
               bool n) { return m.FidoGetDevInfo(h, Maybe(&o->info, n)); }},
        {3, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoReset(h); }},
        {4, [](IDevManager& m, DevRecord* h, Outputs*,
               bool n) { return m.FidoSetPin(h, n ? nullptr : "1234", 4); }},
        {5,
         [](IDevManager& m, DevRecord* h, Outputs*, bool n) {
             return m.FidoChangePin(h, n ? nullptr : "1234", 4, n ? nullptr : "5678", 4);
         }},
        {6, [](IDevManager& m, DevRecord* h, Outputs* o,
               bool n) { return m.OTPGenerateSeed(h, Maybe(o->text, n), Maybe(&o->words[0], n)); }},
        {7, [](IDevManager& m, DevRecord* h, Outputs*,
               bool n) { return m.OTPWriteHotpSeed(h, n ? nullptr : token, n ? 0 : 20, 6); }},
        {8,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.FidoVerifyPin(h, n ? nullptr : "1234", 4, Maybe(o->bytes, n),
                                    Maybe(&o->words[0], n));
         }},
        {9,
         [](IDevManager& m, DevRecord* h, Outputs*, bool n) {
             return m.FidoFpEnroll(h, -1, n ? nullptr : "f", n ? nullptr : token, 32);
         }},
        {10, [](IDevManager& m, DevRecord* h, Outputs* o,
                bool n) { return m.FidoFpGetEnrollState(h, Maybe(o->bytes, n)); }},
        {11,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.FidoFpVerify(h, Maybe(o->bytes, n), Maybe(&o->words[0], n),
                                   Maybe(&o->words[1], n));
         }},
        {12, [](IDevManager& m, DevRecord* h, Outputs*,
                bool n) { return m.FidoFpDelete(h, 1, n ? nullptr : token, 32); }},
        {13,
         [](IDevManager& m, DevRecord* h, Outputs*, bool n) {
             return m.FidoFpRename(h, 1, n ? nullptr : "x", n ? nullptr : token, 32);
         }},
        {14, [](IDevManager& m, DevRecord* h, Outputs* o,
                bool n) { return m.FidoFpEnum(h, Maybe(&o->fps, n), n ? nullptr : token, 32); }},
        {15,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.FidoFpGetInfo(h, Maybe(&o->words[0], n), Maybe(&o->words[1], n),
                                    Maybe(&o->words[2], n));
         }},
        {16, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoCancel(h, 2); }},
        {17, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoFpEnrollNoAuth(h); }},
        {18,
         [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoSetInterfaces(h, 7); }},
        {19,
         [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoEnableAutoEnter(h, 1); }},
        {20,
         [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoSetNumericKeypad(h, 1); }},
        {21, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoToggleAlwaysUv(h); }},
        {22, [table](IDevManager& m, DevRecord* h, Outputs* o,
                     bool n) { return m.OTPEnumAccount(h, table(o, n), Maybe(&o->words[0], n)); }},
        {23,
         [](IDevManager& m, DevRecord* h, Outputs*, bool n) {
             return m.OTPAddAccountBase32(h, n ? nullptr : "a", n ? nullptr : "i",
                                          n ? nullptr : "MZXW6", 1, 1, 30, 6, 0);
         }},
        {24, [](IDevManager& m, DevRecord* h, Outputs*,
                bool n) { return m.OTPDeleteAccount(h, n ? nullptr : "a", n ? nullptr : "i"); }},
        {25,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.OTPRefreshToken(h, n ? nullptr : "a", n ? nullptr : "i", 30,
                                      Maybe(o->text, n));
         }},
        {26,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.OTPRefreshTouchToken(h, n ? nullptr : "a", n ? nullptr : "i",
                                           Maybe(o->text, n));
         }},
        {27, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.OTPReset(h); }},
        {28,
         [](IDevManager& m, DevRecord* h, Outputs*, bool n) {
             return m.OTPAddAccount(h, n ? nullptr : "a", n ? nullptr : "i", n ? nullptr : "00", 1,
                                    1, 1, 30, 6, 0);
         }},
        {29, [](IDevManager& m, DevRecord* h, Outputs*,
                bool n) { return m.FidoWriteConfigItem07(h, n ? nullptr : token, 16, 1); }},
        {30, [](IDevManager& m, DevRecord* h, Outputs*,
                bool n) { return m.FidoToggleAlwaysUvAuth(h, n ? nullptr : token, 32); }},
        {31,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.FidoGetPinPermissionToken(h, n ? nullptr : "1234", 4, Maybe(o->bytes, n),
                                                Maybe(&o->words[0], n));
         }},
        {32,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.FidoGetUvPermissionToken(h, Maybe(o->bytes, n), Maybe(&o->words[0], n));
         }},
        {33,
         [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoSetConfigItem09(h, 1); }},
        {34, [](IDevManager& m, DevRecord* h, Outputs*,
                bool n) { return m.FidoSetMinPinLength(h, 6, n ? nullptr : token, 32); }},
        {35, [](IDevManager& m, DevRecord* h, Outputs*,
                bool n) { return m.FidoSetMinPinLengthComplex(h, 6, n ? nullptr : token, 32); }},
        {36, [](IDevManager& m, DevRecord* h, Outputs*,
                bool) { return m.KaFidoSetComplexPinStatus(h, 1); }},
        {37, [](IDevManager& m, DevRecord* h, Outputs* o,
                bool n) { return m.KaFidoGetComplexPinStatus(h, Maybe(o->bytes, n)); }},
        {38, [](IDevManager& m, DevRecord* h, Outputs* o,
                bool n) { return m.FidoHIDCheckState(h, Maybe(&o->words[0], n)); }},
        {39, [](IDevManager& m, DevRecord*, Outputs*,
                bool) { return static_cast<uint32_t>(m.GetDevManagerType()); }},
        {40, [](IDevManager& m, DevRecord* h, Outputs* o,
                bool n) { return m.FidoGetMinPinLen(h, Maybe(&o->words[0], n)); }},
        {41,
         [creds](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.FidoEnumCredentials(h, n ? nullptr : "1234", 4, creds(o, n));
         }},
        {42,
         [](IDevManager& m, DevRecord* h, Outputs*, bool n) {
             return m.FidoDeleteCredential(h, n ? nullptr : "1234", 4, n ? nullptr : token, 32);
         }},
        {43,
         [](IDevManager& m, DevRecord* h, Outputs* o, bool n) {
             return m.OTPGetUsage(h, Maybe(&o->words[0], n), Maybe(&o->words[1], n));
         }},
        {44, [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.FidoResetApplets(h); }},
        {45,
         [](IDevManager& m, DevRecord* h, Outputs*, bool) { return m.KaFidoConfig(h, 1, 0, -1); }},
    };
}

// For each listed slot there are four runs: a real record or a null record, each with real outputs
// or nulls. Every run gets a fresh heap Outputs, since it holds about 20 KB. Each run must answer
// DEV_ERR_NOT_SUPPORTED, leave the marker bytes intact and leave rec null. Slots not in the set
// are skipped, so served slots are never called here.
void ExpectStubs(IDevManager& manager, const std::set<int>& stubs, const char* name) {
    const auto slots = Slots();
    // If the slot table stops having 46 entries, the test stops here rather than checking the
    // wrong slots.
    ASSERT_EQ(slots.size(), 46u);
    for (const auto& slot : slots) {
        if (stubs.count(slot.first) == 0) continue;
        DevRecord rec;
        for (DevRecord* h : {&rec, static_cast<DevRecord*>(nullptr)}) {
            for (bool nulls : {false, true}) {
                auto out = std::make_unique<Outputs>();
                EXPECT_EQ(slot.second(manager, h, out.get(), nulls), DEV_ERR_NOT_SUPPORTED)
                    << name << " slot " << slot.first;
                EXPECT_TRUE(out->Untouched()) << name << " slot " << slot.first;
                EXPECT_EQ(out->rec, nullptr) << name << " slot " << slot.first;
            }
        }
    }
}

TEST(ManagerSlots, EverySlotOfTheBaseIsNotSupported) {
    DevManagerBase base;
    std::set<int> all;
    // The base stubs every slot, 39 included. Since slot 39 returns the manager type cast to a
    // result, the base's type must equal DEV_ERR_NOT_SUPPORTED.
    for (int i = 0; i < 46; ++i) all.insert(i);
    ExpectStubs(base, all, "base");
}

TEST(ManagerSlots, ReaderManagerStubs) {
    ReaderDevManager reader;
    // These twenty slots are the reader's stubs. The other twenty-six are served and are not
    // called by this test.
    ExpectStubs(reader,
                {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 29, 30, 32, 33, 36, 40, 45},
                "reader");
}

TEST(ManagerSlots, GmManagerStubs) {
    // Both GM types share one set of eight stubbed slots, so the type passed to the constructor
    // does not change which slots are stubs.
    for (uint32_t type : {DEV_TYPE_GM_HID, DEV_TYPE_GM_CCID}) {
        GmDevManager gm(type);
        ExpectStubs(gm, {21, 30, 31, 32, 34, 40, 41, 42}, "gm");
    }
}

TEST(ManagerSlots, ManagerTypes) {
    EXPECT_EQ(ReaderDevManager().GetDevManagerType(), DEV_TYPE_READER);
    EXPECT_EQ(FidoDevManager().GetDevManagerType(), DEV_TYPE_FIDO);
    EXPECT_EQ(GmDevManager(DEV_TYPE_GM_HID).GetDevManagerType(), DEV_TYPE_GM_HID);
    EXPECT_EQ(GmDevManager(DEV_TYPE_GM_CCID).GetDevManagerType(), DEV_TYPE_GM_CCID);
}

// The slots this layer serves refuse a null record before touching a key.
TEST(ManagerSlots, ServedSlotsRefuseANullRecord) {
    FidoDevManager fido;
    GmDevManager gmHid(DEV_TYPE_GM_HID), gmCard(DEV_TYPE_GM_CCID);
    ReaderDevManager reader;
    IDevManager* managers[] = {&fido, &gmHid, &gmCard, &reader};
    // For each manager, a null record is refused with DEV_ERR_BAD_PARAM and nothing is written:
    // present keeps 5 and the marker bytes stay intact. Disconnect(nullptr), however, answers 0.
    for (IDevManager* m : managers) {
        auto out = std::make_unique<Outputs>();
        uint32_t present = 5;
        EXPECT_EQ(m->FidoHIDCheckState(nullptr, &present), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(present, 5u);
        EXPECT_EQ(m->FidoGetDevInfo(nullptr, &out->info), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(m->KaFidoGetComplexPinStatus(nullptr, out->bytes), DEV_ERR_BAD_PARAM);
        EXPECT_EQ(m->Disconnect(nullptr), 0u);
        EXPECT_TRUE(out->Untouched());
    }
    uint32_t minLen = 5;
    // Only the FIDO manager serves slot 40, the minimum PIN length. The reader and GM managers
    // stub it, so they are not checked here.
    EXPECT_EQ(fido.FidoGetMinPinLen(nullptr, &minLen), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(minLen, 5u);
}

}  // namespace
