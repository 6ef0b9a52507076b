// One pass of the device list: which paths are kept, of which kind, and
// which one is chosen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/monitor/DeviceList.h"
#include "app/monitor/IgnoredPaths.h"
#include "app/monitor/MonitorLog.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/Driver.h"

namespace {

// Each name is followed by a NUL and the list by one more, so the result ends in two NULs.
std::string MultiString(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) list += name + '\0';
    return list + '\0';
}

// Skipped holds ParseDeviceList's return value; Entries copies the first count entries as (type,
// path) pairs so that whole tables can be compared at once.
struct Parsed {
    uint32_t skipped;
    DeviceListTable table;
    std::vector<std::pair<uint32_t, std::string>> Entries() const {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (uint32_t i = 0; i < table.count; ++i)
            out.emplace_back(table.entries[i].type, table.entries[i].path);
        return out;
    }
};

Parsed Parse(const DeviceListContext& context, const std::string& list) {
    Parsed p;
    // The length passed is the whole string, including the embedded NULs and the final one.
    p.skipped = ParseDeviceList(context, list.data(), static_cast<uint32_t>(list.size()), &p.table);
    return p;
}

// The three HID paths differ in their interface part, mi_01, mi_00 or none, while the readers
// carry no hid prefix at all.
const std::string kFido = "hid#vid_3a5b&pid_fc01&mi_01#/dev/hidraw1";
const std::string kOtp = "hid#vid_3a5b&pid_fc01&mi_00#/dev/hidraw0";
const std::string kPlain = "hid#vid_3a5b&pid_f801#/dev/hidraw2";
const std::string kReader = "Generic Card Reader 00 00";
const std::string kEmptyReader = "Other reader 00 01";

}  // namespace

// Seven ids inside the filter give 0 and three outside give 1; the eighth pair, with value 0, ends
// the table after the seven families.
TEST(DeviceList, FilterHoldsTheSevenProductFamilies) {
    const DevFilterTable filter = BuildDeviceFilter();
    for (uint32_t id : {0x3A5BE100u, 0x3A5BF9FFu, 0x3A5BF012u, 0x3A5BF801u, 0x3A5B8000u,
                        0x3A5BFC01u, 0x3A5BFE7Fu})
        EXPECT_EQ(Driver::MatchFilter(filter, id), 0u) << std::hex << id;
    for (uint32_t id : {0x3A5B0010u, 0x3A5BF700u, 0x1234F801u})
        EXPECT_EQ(Driver::MatchFilter(filter, id), 1u) << std::hex << id;
    EXPECT_EQ(filter.pairs[7].value, 0u);
}

// The two interfaces get types 1 and 2, a path without an interface gets 3, and a reader that the
// card check accepts gets 4; the rejected reader is dropped, and list order is kept.
TEST(DeviceList, KindsFollowTheInterfaceAndTheAccessRights) {
    DeviceListContext context;
    context.isSupportedCard = [](const char* name) { return std::string(name) == kReader; };
    const std::string list = MultiString({kOtp, kFido, kPlain, kReader, kEmptyReader});
    using E = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ(Parse(context, list).Entries(),
              (E{{2, kOtp}, {1, kFido}, {3, kPlain}, {4, kReader}}));
    context.noAdmin = true;  // interface 0 becomes the preferred one
    EXPECT_EQ(Parse(context, list).Entries(),
              (E{{1, kOtp}, {2, kFido}, {3, kPlain}, {4, kReader}}));
}

// The connected path is taken as a type 4 reader without calling isSupportedCard; only "odd name"
// is probed, and it is rejected.
TEST(DeviceList, TheConnectedCardIsNotProbedAgain) {
    int probes = 0;
    DeviceListContext context;
    context.isSupportedCard = [&](const char*) { return ++probes, false; };
    context.connectedPath = kEmptyReader;
    const Parsed p = Parse(context, MultiString({kEmptyReader, "odd name"}));
    ASSERT_EQ(p.table.count, 1u);
    EXPECT_EQ(p.table.entries[0].type, 4u);
    EXPECT_EQ(probes, 1);  // only "odd name", which is then dropped
}

TEST(DeviceList, LongNamesAndAFullTableAreSkippedNotCut) {
    DeviceListContext context;
    std::vector<std::string> names;
    // The 22-character prefix plus 240 characters gives 262, too long to store, so the name is
    // skipped whole.
    names.push_back("hid#vid_3a5b&pid_f801#" + std::string(240, 'x'));  // 262 characters
    // 34 names for a table of 32 entries leave two over, which with the long name makes the 3
    // skipped.
    for (int i = 0; i < 34; ++i) names.push_back(kPlain + std::to_string(i));
    std::string list = MultiString(names);
    // Just past the long name's NUL, which puts a second NUL there; entries 0 to 31 are still
    // parsed, so this empty name neither ends the list nor counts as skipped.
    list.insert(list.begin() + static_cast<long>(names[0].size() + 1), '\0');  // an empty name
    const Parsed p = Parse(context, list);
    EXPECT_EQ(p.skipped, 3u);  // the long name and two beyond the table
    ASSERT_EQ(p.table.count, kDeviceListCapacity);
    EXPECT_EQ(std::string(p.table.entries[0].path), kPlain + "0");
    EXPECT_EQ(std::string(p.table.entries[31].path), kPlain + "31");

    // A name without its terminator within the given length is not a name.
    const std::string cut = kPlain;
    DeviceListTable table;
    // Without a NUL inside the given length, the one name counts as skipped and nothing is stored.
    EXPECT_EQ(ParseDeviceList(context, cut.data(), static_cast<uint32_t>(cut.size()), &table), 1u);
    EXPECT_EQ(table.count, 0u);
}

TEST(DeviceList, ReadersRotateOnlyWhenAllAreReaders) {
    DeviceListContext context;
    context.isSupportedCard = [](const char*) { return true; };
    Parsed p = Parse(context, MultiString({"A reader", "B reader", "C reader"}));
    // With three readers, one rotation moves the first to the end: A, B, C becomes B, C, A.
    RotateReaderList(&p.table, 4);
    EXPECT_EQ(std::string(p.table.entries[0].path), "B reader");
    EXPECT_EQ(std::string(p.table.entries[2].path), "A reader");

    p = Parse(context, MultiString({"A reader", kPlain}));
    // A reader next to a plain device keeps its place.
    RotateReaderList(&p.table, 1);
    EXPECT_EQ(std::string(p.table.entries[0].path), "A reader");
}

TEST(DeviceList, TheFirstPathNotIgnoredIsChosen) {
    DeviceListContext context;
    const Parsed p = Parse(context, MultiString({kFido, kPlain, kPlain + "b"}));
    std::set<std::string> ignored = {kPlain};
    auto isIgnored = [&](const char* path) { return ignored.count(path) != 0; };
    // Entry 0 is type 1 and entry 1 is ignored, so index 2 is the first type 3 path not ignored;
    // no type 4 entry gives -1.
    EXPECT_EQ(FindNotIgnoredDevice(p.table, 3, isIgnored), 2);
    EXPECT_EQ(FindNotIgnoredDevice(p.table, 4, isIgnored), -1);
    EXPECT_EQ(CountDevicesOfType(p.table, 3), 2);
}

TEST(IgnoredPaths, HoldsThirtyTwoPathsAndForgetsThoseThatLeft) {
    IgnoredPaths paths;
    // 33 distinct paths against 32 places evict p0, and re-adding p32 neither grows the list nor
    // evicts anything.
    for (int i = 0; i < 33; ++i) paths.Add("p" + std::to_string(i));
    paths.Add("p32");  // already there
    EXPECT_EQ(paths.Size(), IgnoredPaths::kCapacity);
    EXPECT_FALSE(paths.Contains("p0"));  // the oldest made room
    EXPECT_TRUE(paths.Contains("p1"));
    // KeepOnly drops the paths that the predicate rejects: 32 less p5 leaves 31.
    paths.KeepOnly([](const char* path) { return std::string(path) != "p5"; });
    EXPECT_FALSE(paths.Contains("p5"));
    EXPECT_EQ(paths.Size(), 31u);
    paths.Clear();
    EXPECT_EQ(paths.Size(), 0u);
}

TEST(LogThrottle, FirstThenEveryFiftieth) {
    LogThrottle throttle;
    std::vector<int> logged;
    for (int i = 1; i <= 120; ++i)
        if (throttle.Tick()) logged.push_back(i);
    // The first Tick logs and then every fiftieth after it, so calls 1, 51 and 101 log.
    EXPECT_EQ(logged, (std::vector<int>{1, 51, 101}));
    throttle.Restart();
    EXPECT_TRUE(throttle.Tick());
}

TEST(DevBusyGuard, OneHolderAndReleasedOnEveryPath) {
    {
        DevBusyGuard first;
        ASSERT_TRUE(first.owned());
        // While the flag is held, a second guard owns nothing and leaves the flag at 1.
        DevBusyGuard second;
        EXPECT_FALSE(second.owned());
        EXPECT_EQ(g_bDevBusy.load(), 1u);
    }
    EXPECT_EQ(g_bDevBusy.load(), 0u);
    auto early = [] {
        DevBusyGuard guard;
        // Leaving early through the destructor still releases the flag.
        if (guard.owned()) return 1;  // an early return releases it too
        return 0;
    };
    EXPECT_EQ(early(), 1);
    EXPECT_EQ(g_bDevBusy.load(), 0u);
}

// Who holds the flag and what for: the thread that took it, until it hands
// it to a worker with what the worker does; nobody once it is free.
TEST(DevBusyGuard, SaysWhoHoldsItAndWhatFor) {
    EXPECT_FALSE(DevBusyHeldByThisThread());
    {
        DevBusyGuard mine;
        ASSERT_TRUE(mine.owned());
        EXPECT_TRUE(DevBusyHeldByThisThread());
        EXPECT_EQ(DevBusyHeldFor(), DevBusyReason::kCodeTouch);
        bool elsewhere = true;
        // Another thread never counts as the holder.
        std::thread([&] { elsewhere = DevBusyHeldByThisThread(); }).join();
        EXPECT_FALSE(elsewhere);

        // HandOver moves ownership and a reason into the new guard; the flag stays at 1, but this
        // thread no longer counts as its holder.
        DevBusyGuard worker = mine.HandOver(DevBusyReason::kPasskeysRead);
        EXPECT_FALSE(mine.owned());
        EXPECT_TRUE(worker.owned());
        EXPECT_EQ(g_bDevBusy.load(), 1u);
        EXPECT_FALSE(DevBusyHeldByThisThread());
        EXPECT_EQ(DevBusyHeldFor(), DevBusyReason::kPasskeysRead);
    }
    // The guard that was handed ownership releases the flag at the end of the scope.
    EXPECT_EQ(g_bDevBusy.load(), 0u);
    EXPECT_FALSE(DevBusyHeldByThisThread());
    // The next holder starts with the default.
    DevBusyGuard next;
    EXPECT_EQ(DevBusyHeldFor(), DevBusyReason::kCodeTouch);
    // HandOver without a reason keeps the default.
    DevBusyGuard handed = next.HandOver();
    EXPECT_EQ(DevBusyHeldFor(), DevBusyReason::kCodeTouch);
}
