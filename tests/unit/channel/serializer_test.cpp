// The serializer: byte-exact packed forms, BER lengths, buffer growth, and
// hostile buffers that must be refused rather than overrun anything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/channel/KaSerializer.h"

namespace {

// Uses the two-call pattern: a null destination only reports the packed length, then the second
// call copies that many bytes. An empty vector means the size query failed.
std::vector<uint8_t> Packed(CSerializer& s) {
    uint32_t length = 0;
    if (!s.GetBuffer(nullptr, &length)) return {};
    std::vector<uint8_t> bytes(length);
    s.GetBuffer(bytes.data(), &length);
    return bytes;
}

}  // namespace

TEST(Serializer, PacksEachFieldKindToItsExactBytes) {
    {
        // Each block uses a fresh serializer, so its bytes hold just the one packed item.
        CSerializer s;
        uint32_t value = 0x00001000;
        ASSERT_TRUE(s.Pack("in,v,4", &value));
        // The four value bytes end the item low byte first, so 0x00001000 appears as 00 10 00 00.
        EXPECT_EQ(Packed(s), (std::vector<uint8_t>{0x88, 0x05, 0x04, 0x00, 0x10, 0x00, 0x00}));
    }
    {
        CSerializer s;
        const char* text = "ab";
        ASSERT_TRUE(s.Pack("in,pz", &text));
        // The string travels with its terminating NUL: "ab" gives the three bytes 61 62 00.
        EXPECT_EQ(Packed(s), (std::vector<uint8_t>{0xA8, 0x04, 0x03, 0x61, 0x62, 0x00}));
    }
    {
        CSerializer s;
        const char* text = nullptr;
        ASSERT_TRUE(s.Pack("in,pz", &text));
        // A null pz pointer still packs as an item, two bytes long with no string data, rather
        // than failing the pack.
        EXPECT_EQ(Packed(s), (std::vector<uint8_t>{0xB0, 0x00}));
    }
    {
        CSerializer s;
        ASSERT_TRUE(s.SetName("svc"));
        uint32_t value = 0x00001000;
        ASSERT_TRUE(s.Pack("in,v,4", &value));
        // With a name set, the name and its NUL come first, and the item bytes follow unchanged
        // from the first case.
        EXPECT_EQ(Packed(s), (std::vector<uint8_t>{0x02, 0x04, 0x73, 0x76, 0x63, 0x00, 0x88, 0x05,
                                                   0x04, 0x00, 0x10, 0x00, 0x00}));
    }
    {
        // out: room asked for, no data; inout without out size: the in size.
        CSerializer s;
        uint8_t data[3] = {1, 2, 3};
        uint8_t* p = data;
        // Both items take the same address; the sizes in the format, not the pointer, decide what
        // each item carries.
        ASSERT_TRUE(s.Pack("out,p,16;inout,p,3", &p, &p));
        EXPECT_EQ(Packed(s),
                  (std::vector<uint8_t>{0x64, 0x01, 0x10, 0xEC, 0x05, 0x03, 0x03, 1, 2, 3}));
    }
}

TEST(Serializer, BerLengthsUseTheShortestForm) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {200, {0x81, 0xC8}},
        {255, {0x81, 0xFF}},
        {300, {0x82, 0x01, 0x2C}},
        {0xFFFF, {0x82, 0xFF, 0xFF}},
        {0x10000, {0x83, 0x01, 0x00, 0x00}},
        {0xFFFFFF, {0x83, 0xFF, 0xFF, 0xFF}},
    };
    // Each value is encoded, compared byte for byte, then decoded back, and decoding must report
    // exactly as many bytes consumed as encoding produced. Values up to 127 take one byte; from
    // 128 the first byte is 0x80 plus the count of length bytes, then the value big-endian, e.g.
    // 300 = 0x012C becomes 82 01 2C.
    for (const Case& c : cases) {
        uint8_t out[4];
        size_t n = BerLengthEncode(c.value, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
        uint32_t back = 0;
        EXPECT_EQ(BerLengthDecode(c.bytes.data(), c.bytes.size(), &back), c.bytes.size());
        EXPECT_EQ(back, c.value);
    }
    uint8_t out[4];
    // 0x1000000 would need four length bytes, beyond the three this encoder allows, so it returns
    // 0 bytes written instead of a shortened value.
    EXPECT_EQ(BerLengthEncode(0x1000000, out), 0u);  // never silently cut
}

TEST(Serializer, MalformedBerLengthsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"indefinite form", {0x80}},
        {"four length bytes", {0x84, 0, 0, 0, 1}},
        {"long form past the end", {0x82, 0x01}},
        {"0xFF form", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // A zero return is the only failure signal, so every case must give 0. This holds for empty
    // input, the indefinite 0x80 form, a count above three length bytes, and a long form whose
    // bytes run past the given size.
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(BerLengthDecode(c.bytes.data(), c.bytes.size(), &value), 0u) << c.what;
    }
}

TEST(Serializer, BufferGrowsByDoublingThenByHalf) {
    struct Case {
        uint32_t capacity, needed, grown;
    } cases[] = {
        {256, 300, 512},
        {256, 256, 512},
        {256, 2000, 2048},
        {0x10002, 0x10002, 0x18003},
        {0x10000, 0x10000, 0x20000},
        {256, 0x30000, 0x30000 + 0x18000},
    };
    // From the cases: up to 0x10000 the capacity doubles until it exceeds the need, so 256 becomes
    // 512 even for a need of exactly 256, and 2048 for 2000. Above 0x10000 the result is the need
    // plus half of it, e.g. 0x10002 + 0x8001 = 0x18003.
    for (const Case& c : cases) {
        uint32_t grown = 0;
        ASSERT_TRUE(SerializerGrowCapacity(c.capacity, c.needed, &grown)) << c.needed;
        EXPECT_EQ(grown, c.grown) << c.capacity << " for " << c.needed;
        EXPECT_GT(grown, c.needed);
    }
    uint32_t grown = 0;
    // Half again of 0xFFFFFFF0 does not fit in 32 bits, so growth is refused instead of wrapping.
    EXPECT_FALSE(SerializerGrowCapacity(256, 0xFFFFFFF0u, &grown));
    // A pack that outgrows the first buffer keeps everything packed so far.
    CSerializer s;
    std::string big(1000, 'x');
    const char* p = big.c_str();
    uint32_t v = 7;
    // The 1000-character string outgrows the first buffer in the middle of the format, so the
    // second value must still land after it in the same stream.
    ASSERT_TRUE(s.Pack("in,v,4;in,pz;in,v,4", &v, &p, &v));
    EXPECT_GE(s.Capacity(), 1024u);
    std::vector<uint8_t> bytes = Packed(s);
    CSerializer r;
    ASSERT_TRUE(r.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
    uint32_t a = 0, b = 0;
    char* text = nullptr;
    // Targets are matched to items in order; KaUnpackValue takes a plain variable and
    // KaUnpackPointer a pointer that receives a buffer.
    const KaUnpackTarget targets[] = {KaUnpackValue(a), KaUnpackPointer(text), KaUnpackValue(b)};
    ASSERT_TRUE(r.Unpack(targets, 3));
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(std::string(text), big);
    // 1001 is the 1000 characters plus the NUL packed with them.
    EXPECT_EQ(r.GetBufferSize(text), 1001u);
}

TEST(Serializer, BadFormatsAndNullAddressesFailThePack) {
    uint32_t v = 1;
    // Each format fails for its own reason: an unknown direction, an unknown kind, too many
    // fields, no kind, no size, and a size that is not a number.
    const char* formats[] = {"up,v,4", "in,x,4", "in,v,4,4,4", "in", "in,v", "in,v,abc"};
    for (const char* f : formats) {
        CSerializer s;
        EXPECT_FALSE(s.Pack(f, &v)) << f;
    }
    CSerializer s;
    EXPECT_FALSE(s.Pack(nullptr));
    EXPECT_FALSE(s.Pack("in,v,4", static_cast<void*>(nullptr)));
    // An empty format packs no items and succeeds, unlike a null format.
    EXPECT_TRUE(s.Pack(""));
    EXPECT_FALSE(s.SetName(""));
    EXPECT_FALSE(s.SetName(nullptr));
    const char* name = "x";
    // With no name set, GetName fails and also clears the caller's pointer, so the old "x" cannot
    // be read as a name.
    EXPECT_FALSE(s.GetName(&name));
    EXPECT_EQ(name, nullptr);
}

TEST(Serializer, SetBufferRefusesChainsThatDoNotEndExactly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"one whole item", {0x88, 0x05, 0x04, 0x00, 0x10, 0x00, 0x00}, true},
        {"last total one past the end", {0x88, 0x05, 0x04, 0x00, 0x10, 0x00}, false},
        {"bytes after the last item", {0xB0, 0x00, 0x00}, false},
        {"bad BER total", {0x88, 0x80}, false},
        {"name without NUL", {0x02, 0x02, 0x61, 0x62}, false},
        {"empty", {}, true},
    };
    // A non-null pointer for the empty case, since SetBuffer refuses a null pointer even with
    // length 0 and an empty vector's data() may be null.
    const uint8_t none = 0;
    // A buffer loads only if its items chain from start to end, each BER total landing exactly on
    // the next item or on the end. A short last item, a trailing byte, a bad total or a name
    // lacking its NUL each refuse the whole buffer.
    for (const Case& c : cases) {
        CSerializer s;
        const uint8_t* data = c.bytes.empty() ? &none : c.bytes.data();
        EXPECT_EQ(s.SetBuffer(data, static_cast<uint32_t>(c.bytes.size())), c.ok) << c.what;
    }
    CSerializer s;
    EXPECT_FALSE(s.SetBuffer(nullptr, 0));
}

TEST(Serializer, UnpackNeverWritesPastItsDestination) {
    // An 8-byte value arriving for a 4-byte variable is refused.
    CSerializer s;
    uint64_t wide = 0x1122334455667788ull;
    ASSERT_TRUE(s.Pack("in,v,8", &wide));
    std::vector<uint8_t> bytes = Packed(s);
    CSerializer r;
    ASSERT_TRUE(r.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
    struct {
        uint32_t narrow = 0;
        uint32_t canary = 0xCAFEBABE;
    } dest;
    const KaUnpackTarget tooSmall[] = {KaUnpackValue(dest.narrow)};
    // The value item holds 8 bytes and the target 4, so Unpack refuses before writing; the canary
    // next to narrow shows nothing spilled.
    EXPECT_FALSE(r.Unpack(tooSmall, 1));
    EXPECT_EQ(dest.canary, 0xCAFEBABEu);
    EXPECT_EQ(dest.narrow, 0u);
    // Asking for more items than the buffer holds fails at the missing one.
    uint64_t got = 0;
    uint32_t extra = 5;
    const KaUnpackTarget two[] = {KaUnpackValue(got), KaUnpackValue(extra)};
    // Unpack restarts at the first item on each call, so got receives the 8-byte value again. The
    // failure comes at the second target, leaving extra unchanged.
    EXPECT_FALSE(r.Unpack(two, 2));
    EXPECT_EQ(got, wide);
    EXPECT_EQ(extra, 5u);
    // A pointer item is not stored into a value, nor a value into a pointer.
    char* pointer = nullptr;
    const KaUnpackTarget wrongKind[] = {KaUnpackPointer(pointer)};
    // The first item is a value, so a pointer target is refused.
    EXPECT_FALSE(r.Unpack(wrongKind, 1));
    // Zero targets with a null array is a successful no-op.
    EXPECT_TRUE(r.Unpack(nullptr, 0));
}

TEST(Serializer, HostileItemLengthsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // In length 200 inside an item whose total is 3.
        {"in length beyond the item", {0x88, 0x03, 0x81, 0xC8, 0x00}},
        {"malformed in length", {0x88, 0x02, 0x80, 0x00}},
        {"out length missing", {0x4C, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        CSerializer r;
        // A buffer that SetBuffer already refuses is equally acceptable, so only those it loads go
        // on to Unpack.
        if (!r.SetBuffer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))) continue;
        uint8_t dest[256] = {};
        const KaUnpackTarget targets[] = {KaUnpackBytes(dest, sizeof(dest))};
        // Each loaded case must fail at Unpack, because the item's inner lengths are malformed,
        // missing or larger than its total.
        EXPECT_FALSE(r.Unpack(targets, 1)) << c.what;
    }
}

TEST(Serializer, PointerItemsBecomeGuardedBuffers) {
    CSerializer s;
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    uint8_t* p = data;
    uint8_t* null = nullptr;
    // The last argument is a null pointer, so its in item carries no data.
    ASSERT_TRUE(s.Pack("in,p,6;out,p,10;inout,p,6,2;in,p,4", &p, &p, &p, &null));
    std::vector<uint8_t> bytes = Packed(s);
    CSerializer r;
    ASSERT_TRUE(r.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // none starts non-null so the test can see Unpack overwrite it with null.
    uint8_t *in = nullptr, *out = nullptr, *inout = nullptr, *none = data;
    const KaUnpackTarget targets[] = {KaUnpackPointer(in), KaUnpackPointer(out),
                                      KaUnpackPointer(inout), KaUnpackPointer(none)};
    ASSERT_TRUE(r.Unpack(targets, 4));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(std::memcmp(in, data, 6), 0);
    EXPECT_EQ(r.GetBufferSize(in), 6u);
    EXPECT_EQ(r.GetBufferSize(out), 10u);
    // The answer room is 2, but the 6 bytes sent still fit.
    EXPECT_EQ(r.GetBufferSize(inout), 6u);
    EXPECT_EQ(std::memcmp(inout, data, 6), 0);
    // A null pointer packed in comes back as null, and GetBufferSize reports 0 for a null pointer.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(r.GetBufferSize(nullptr), 0u);

    in[0] ^= 0xFF;  // changed while lent out: checksum no longer holds
    out[10] ^= 1;   // one byte past its end: the guard breaks
    uint8_t guardBroken = 0, checksumBad = 0;
    // ReleaseBuffers returns true even when it finds damage; the findings come back through the
    // two flags, one per kind of damage.
    EXPECT_TRUE(r.ReleaseBuffers(&guardBroken, &checksumBad));
    EXPECT_EQ(guardBroken, 1);
    EXPECT_EQ(checksumBad, 1);
    // The first release freed every lent buffer, so a second one has nothing to report.
    EXPECT_TRUE(r.ReleaseBuffers(&guardBroken, &checksumBad));
    EXPECT_EQ(guardBroken, 0);
    EXPECT_EQ(checksumBad, 0);
}

TEST(Serializer, GuardedChecksumFoldsTrailingBytesBigEndian) {
    const uint8_t data[7] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC};
    // The first four bytes form a word low byte first, 0x04030201. The three leftover bytes fold
    // high byte first into 0x00AABBCC, which is XORed in, and no bytes gives 0.
    EXPECT_EQ(GuardedBufferChecksum(data, 7), 0x04030201u ^ 0x00AABBCCu);
    EXPECT_EQ(GuardedBufferChecksum(data, 4), 0x04030201u);
    EXPECT_EQ(GuardedBufferChecksum(data, 0), 0u);
}

TEST(Serializer, NameTravelsWithTheBufferAndPackStartsAfresh) {
    CSerializer s;
    ASSERT_TRUE(s.SetName("svc"));
    uint32_t v = 9;
    ASSERT_TRUE(s.Pack("in,v,4", &v));
    std::vector<uint8_t> bytes = Packed(s);
    CSerializer r;
    ASSERT_TRUE(r.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
    const char* name = nullptr;
    ASSERT_TRUE(r.GetName(&name));
    // The name set before packing arrives with the loaded buffer.
    EXPECT_STREQ(name, "svc");
    uint32_t got = 0;
    const KaUnpackTarget targets[] = {KaUnpackValue(got)};
    ASSERT_TRUE(r.Unpack(targets, 1));
    EXPECT_EQ(got, 9u);
    // Packing after a load empties the loaded items first.
    uint32_t w = 0x01020304;
    // The loaded name stays but the loaded item is dropped, so the result holds the name and only
    // the new item.
    ASSERT_TRUE(r.Pack("in,v,4", &w));
    EXPECT_EQ(Packed(r), (std::vector<uint8_t>{0x02, 0x04, 0x73, 0x76, 0x63, 0x00, 0x88, 0x05, 0x04,
                                               0x04, 0x03, 0x02, 0x01}));
    // A named serializer marks out items in as well.
    CSerializer named;
    ASSERT_TRUE(named.SetName("n"));
    uint8_t* p = &bytes[0];
    // p points into bytes, but an out item carries only its room of 16, so none of that data is
    // copied.
    ASSERT_TRUE(named.Pack("out,p,16", &p));
    EXPECT_EQ(Packed(named),
              (std::vector<uint8_t>{0x02, 0x02, 0x6E, 0x00, 0xEC, 0x02, 0x00, 0x10}));
}

// Random and mutated buffers: loading and unpacking either succeed or
// refuse, and never read or write outside their buffers (the sanitizer run
// checks the latter).
TEST(Serializer, RandomBuffersNeverOverrun) {
    uint32_t seed = 12345;
    // A linear congruential generator with fixed constants, so every run sees the same 3000
    // buffers; bits 16 to 23 of the state form each byte.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    CSerializer source;
    uint32_t v = 0xA5A5A5A5;
    const char* text = "text";
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t* p = data;
    ASSERT_TRUE(source.Pack("in,v,4;in,pz;inout,p,8,4;out,p,3", &v, &text, &p, &p));
    std::vector<uint8_t> valid = Packed(source);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes;
        // Even rounds are random buffers of 0 to 39 bytes. Odd rounds change one to three bytes of
        // a valid packed buffer, which keeps most of its structure and so reaches the deeper
        // checks.
        if (round % 2 == 0) {
            bytes.resize(next() % 40);
            for (uint8_t& b : bytes) b = next();
        } else {
            bytes = valid;
            for (int flips = 1 + next() % 3; flips > 0; --flips)
                bytes[next() % bytes.size()] = next();
        }
        CSerializer r;
        const uint8_t none = 0;
        if (!r.SetBuffer(bytes.empty() ? &none : bytes.data(),
                         static_cast<uint32_t>(bytes.size()))) {
            continue;
        }
        ++loaded;
        uint32_t value = 0;
        uint8_t* pointers[3] = {};
        const KaUnpackTarget targets[] = {KaUnpackValue(value), KaUnpackPointer(pointers[0]),
                                          KaUnpackPointer(pointers[1]),
                                          KaUnpackPointer(pointers[2])};
        if (r.Unpack(targets, 4)) {
            for (uint8_t* lent : pointers) {
                // Filling each lent buffer up to its reported size must stay inside its guard.
                if (lent != nullptr) std::memset(lent, 0x11, r.GetBufferSize(lent));
            }
        }
        uint8_t guard = 0, checksum = 0;
        r.ReleaseBuffers(&guard, &checksum);
        // Only the guard flag is checked: filling an in buffer with 0x11 changes its contents, so
        // a checksum flag may be set and is expected here.
        EXPECT_EQ(guard, 0);
    }
    // At least some buffers must load, or the unpack path was never exercised.
    EXPECT_GT(loaded, 0);
}
