// The one table of device calls: the device API unless a test puts another in
// place, and whoever took a table keeps calling it, unchanged, however the
// table in place changes meanwhile. Free of Qt, so that it runs under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/monitor/DeviceApiTable.h"
#include "device/DevApi.h"

namespace {

using ResetFn = uint32_t (*)(uint32_t);

// A table whose reset answers `code`.
DeviceApiTable Answering(uint32_t code) {
    DeviceApiTable table = DeviceApiTable::Real();
    table.FidoReset = [code](uint32_t) { return code; };
    return table;
}

TEST(DeviceApiTable, TheDeviceApiIsInPlaceUnlessATestPutsAnotherTable) {
    const auto real = CurrentDeviceApi();
    ASSERT_NE(real->FidoReset.target<ResetFn>(), nullptr);
    EXPECT_EQ(*real->FidoReset.target<ResetFn>(), &::FidoReset);
    {
        const ScopedDeviceApi scope(Answering(7));
        EXPECT_EQ(CurrentDeviceApi()->FidoReset(1), 7u);
    }
    EXPECT_EQ(CurrentDeviceApi(), real);
}

TEST(DeviceApiTable, ScopesEndInReverseOrderAndATakenTableOutlivesItsScope) {
    const auto before = CurrentDeviceApi();
    std::shared_ptr<const DeviceApiTable> taken;
    {
        const ScopedDeviceApi outer(Answering(1));
        {
            const ScopedDeviceApi inner(Answering(2));
            taken = CurrentDeviceApi();
        }
        EXPECT_EQ(CurrentDeviceApi()->FidoReset(0), 1u);
        EXPECT_EQ(taken->FidoReset(0), 2u);
    }
    EXPECT_EQ(CurrentDeviceApi(), before);
    EXPECT_EQ(taken->FidoReset(0), 2u);
}

// A worker that took its table keeps calling it while another thread puts
// tables in place and takes them away.
TEST(DeviceApiTable, AWorkerKeepsItsTableWhileTablesChange) {
    const auto real = CurrentDeviceApi();
    std::shared_ptr<const DeviceApiTable> workersTable;
    {
        const ScopedDeviceApi scope(Answering(42));
        workersTable = CurrentDeviceApi();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> wrongAnswers{0};
    std::thread worker([&, api = workersTable] {
        while (!stop) {
            if (api->FidoReset(0) != 42u) ++wrongAnswers;
            // The table in place meanwhile is whole: the device API or the
            // one the other thread put in.
            const auto now = CurrentDeviceApi();
            if (now != real && now->FidoReset(0) != 5u) ++wrongAnswers;
            ++calls;
        }
    });
    for (int i = 0; i < 200 || calls.load() < 100; ++i) {
        const ScopedDeviceApi scope(Answering(5));
        std::this_thread::yield();
    }
    stop = true;
    worker.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(CurrentDeviceApi(), real);
}

}  // namespace
