// Shared sections: range checks, sharing between handles, and a capacity
// that never exceeds what is really mapped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "channel_test_util.h"
#include "runtime/channel/KaShm.h"

TEST(SharedSection, ReadsAndWritesAreRangeChecked) {
    std::string name = PrivateName("shm");
    KaShm* shm = nullptr;
    bool created = false;
    ASSERT_EQ(KaShmCreateOrOpen(nullptr, 0, name.c_str(), 100, &shm, &created), KA_OK);
    EXPECT_TRUE(created);
    ASSERT_EQ(KaShmGetCapacity(shm), 100u);
    uint8_t data[4] = {1, 2, 3, 4};
    struct Case {
        uint32_t offset, length;
        KaResult expected;
    } cases[] = {
        {100, 1, KA_E_OFFSET_RANGE},
        {99, 2, KA_E_LENGTH_RANGE},
        {99, 1, KA_OK},
        {0, 4, KA_OK},
        {200, 0, KA_OK},
        {96, 4, KA_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KaShmWrite(shm, c.offset, data, c.length), c.expected) << c.offset;
        uint8_t out[4];
        EXPECT_EQ(KaShmRead(shm, c.offset, out, c.length), c.expected) << c.offset;
    }
    EXPECT_EQ(KaShmWrite(nullptr, 0, data, 1), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaShmWrite(shm, 0, nullptr, 1), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaShmRead(shm, 0, nullptr, 1), KA_E_INVALID_PARAM);

    // A second handle sees the same bytes and size.
    KaShm* other = nullptr;
    ASSERT_EQ(KaShmOpen(0, name.c_str(), &other), KA_OK);
    EXPECT_EQ(KaShmGetCapacity(other), 100u);
    uint8_t out[4] = {};
    ASSERT_EQ(KaShmRead(other, 96, out, 4), KA_OK);
    EXPECT_EQ(std::memcmp(out, data, 4), 0);
    EXPECT_EQ(KaShmClose(other), KA_OK);
    EXPECT_EQ(KaShmClose(shm), KA_OK);
    // Nobody holds it any more: it is gone.
    EXPECT_NE(KaShmOpen(0, name.c_str(), &other), KA_OK);
    EXPECT_NE(KaShmOpen(0, name.c_str(), &other), KA_OK);
}

TEST(SharedSection, CapacityIsBoundedByTheMappedSize) {
    std::string name = PrivateName("shmsize");
    KaShm* shm = nullptr;
    ASSERT_EQ(KaShmCreateOrOpen(nullptr, 0, name.c_str(), 64, &shm), KA_OK);
    // Another process claims a far larger size in the first word.
    auto* sizeWord = static_cast<uint32_t*>(KaShmGetData(shm)) - 1;
    EXPECT_EQ(*sizeWord, 68u);
    *sizeWord = 0xFFFFFFF0u;
    KaShm* other = nullptr;
    ASSERT_EQ(KaShmOpen(0, name.c_str(), &other), KA_OK);
    EXPECT_EQ(KaShmGetCapacity(other), 64u);
    uint8_t byte = 1;
    EXPECT_EQ(KaShmWrite(other, 64, &byte, 1), KA_E_OFFSET_RANGE);
    KaShmClose(other);
    // And a size word claiming less than is mapped limits it the other way.
    *sizeWord = 20;
    ASSERT_EQ(KaShmOpen(0, name.c_str(), &other), KA_OK);
    EXPECT_EQ(KaShmGetCapacity(other), 16u);
    KaShmClose(other);
    KaShmClose(shm);
}

TEST(SharedSection, OpeningNeedsANameAndCreatingASize) {
    KaShm* shm = nullptr;
    EXPECT_EQ(KaShmOpen(0, "", &shm), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaShmOpen(0, nullptr, &shm), KA_E_INVALID_PARAM);
    std::string name = PrivateName("nosize");
    EXPECT_NE(KaShmCreateOrOpen(nullptr, 0, name.c_str(), 0, &shm), KA_OK);
    EXPECT_EQ(shm, nullptr);
    ASSERT_EQ(KaShmOpenLocal(name.c_str(), 8, &shm), KA_OK);
    EXPECT_EQ(KaShmGetCapacity(shm), 8u);
    // Local names carry no scope prefix, so the scoped open does not find it.
    KaShm* scoped = nullptr;
    EXPECT_NE(KaShmOpen(0, name.c_str(), &scoped), KA_OK);
    KaShmClose(shm);
}
