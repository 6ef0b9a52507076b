// The cancel word belongs to the operation that waits for the user: a cancel
// with none running is dropped, each operation starts without one, and one
// asked for between two exchanges of a running operation waits for it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "device/CancelWord.h"

namespace {

TEST(CancelWord, ACancelWithNothingRunningIsDropped) {
    CancelWord w;
    EXPECT_FALSE(w.Set(0xFFFFFFFF));
    w.Begin();
    EXPECT_FALSE(w.Take());
    w.End();
}

TEST(CancelWord, ACancelReachesTheRunningOperationOnce) {
    CancelWord w;
    w.Begin();
    ASSERT_TRUE(w.Set(0xFFFFFFFF));
    // Between two exchanges: still there for the next one.
    EXPECT_TRUE(w.Take());
    EXPECT_FALSE(w.Take());
    w.End();
    EXPECT_EQ(w.Running(), 0u);
}

TEST(CancelWord, AnOperationStartsAndEndsWithoutACancel) {
    CancelWord w;
    w.Begin();
    ASSERT_TRUE(w.Set(1));
    w.End();  // the cancel raced the end: nothing is left behind
    w.Begin();
    EXPECT_FALSE(w.Take());
    ASSERT_TRUE(w.Set(1));
    w.Begin();  // a new operation drops what an earlier one was asked
    EXPECT_FALSE(w.Take());
    w.End();
    EXPECT_EQ(w.Running(), 1u);
    ASSERT_TRUE(w.Set(1));
    w.End();
    EXPECT_FALSE(w.Take());
    EXPECT_FALSE(w.Set(1));
    w.End();  // an end without its begin changes nothing
    EXPECT_EQ(w.Running(), 0u);
}

TEST(CancelWord, CancelsBesideRunningOperationsLeaveNothingBehind) {
    CancelWord w;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&w, t] {
            for (int i = 0; i < 20000; ++i) {
                if (t % 2 == 0) {
                    w.Begin();
                    w.Take();
                    w.End();
                } else {
                    w.Set(0xFFFFFFFF);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(w.Running(), 0u);
    EXPECT_FALSE(w.Take());
}

}  // namespace
