/*
 * Checks a passkey whose texts exceed a credential record's fields, seen through the device API.
 * Three "make" actions are handed to the python script. The listing is then keyed by user id, and
 * dave's truncated fields are compared byte for byte before his credential is deleted and the
 * count checked again.
 */
#include "LongPasskeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "device/CredentialList.h"
#include "device/DevApi.h"

namespace {

// Copies exactly n bytes, so the result never depends on a terminator in the record.
std::string Field(const uint8_t* p, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

const char kE[] = "\xC3\xA9";  // é, two bytes in UTF-8

}  // namespace

std::vector<std::string> LongPasskeyActions() {
    // dave: "dave" and 150 two-byte characters (304 bytes), an icon of 320.
    return {"make:1234:example.com:alice", "make:1234:example.com:dave:150",
            "make:1234:other.org:carol"};
}

void ExpectLongPasskeyListedBesideTheOthers(uint32_t handle) {
    auto list = std::make_unique<CredentialList>();
    // Each enumeration starts from an all-zero list.
    std::memset(list.get(), 0, sizeof(*list));
    ASSERT_EQ(FidoEnumCredentials(handle, "1234", 4, list.get()), 0u);
    ASSERT_EQ(list->count, 3u);
    std::map<std::string, const CredentialRecord*> byUser;
    for (uint32_t i = 0; i < list->count; ++i) {
        const CredentialRecord& r = list->records[i];
        // Keyed by user id rather than name, because dave's name is the cut one. A duplicate id
        // would shrink the map, and the size check below catches that.
        byUser[Field(r.userId, r.userIdLen)] = &r;
    }
    ASSERT_EQ(byUser.size(), 3u);
    for (const char* plain : {"alice", "carol"}) {
        const CredentialRecord* r = byUser[plain];
        ASSERT_NE(r, nullptr) << plain;
        EXPECT_EQ(Field(r->userName, r->userNameLen), plain);
        EXPECT_GT(r->credIdLen, 0u) << plain;
    }
    const CredentialRecord* dave = byUser["dave"];
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(Field(dave->rpId, dave->rpIdLen), "example.com");
    // 255 bytes would end on the first byte of a character: 254 are kept.
    EXPECT_EQ(Field(dave->userName, dave->userNameLen), "dave" + Repeat(kE, 125));
    EXPECT_EQ(Field(dave->displayName, dave->displayNameLen), "Dave" + Repeat(kE, 125));
    // The icon is ASCII, so no character needs cutting. The 20-byte prefix plus 235 'i' fills all
    // 255 bytes.
    EXPECT_EQ(Field(dave->userIcon, dave->userIconLen),
              "https://example.com/" + std::string(255 - 20, 'i'));
    ASSERT_GT(dave->credIdLen, 0u);
    // Deleting uses the id from the listing still held, before the list is zeroed and filled
    // again.
    ASSERT_EQ(FidoDeleteCredential(handle, "1234", 4, dave->credId, dave->credIdLen), 0u);
    std::memset(list.get(), 0, sizeof(*list));
    ASSERT_EQ(FidoEnumCredentials(handle, "1234", 4, list.get()), 0u);
    EXPECT_EQ(list->count, 2u);
}
