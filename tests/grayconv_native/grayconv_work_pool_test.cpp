// The process's pool of threads: every item once, worker numbers that are
// never shared by two items at once, work started inside the pool that does
// its items itself when the pool is busy, and a failure that stops the rest.
#include "pictures/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace grayconv;

namespace {

TEST(GrayconvWorkPool, EveryItemOnceOnAWorkerOfItsOwn) {
    SetPoolThreads(4);
    for (size_t limit : {size_t(1), size_t(2), size_t(3), SIZE_MAX}) {
        std::vector<std::atomic<int>> runs(500);
        std::vector<std::atomic<int>> busy(PoolThreads());
        std::atomic<bool> shared{false}, beyond{false};
        ParallelFor(
            runs.size(),
            [&](size_t item, size_t worker) {
                if (worker >= std::min(limit, busy.size())) {
                    beyond = true;
                    return;
                }
                if (busy[worker]++ != 0) shared = true;
                ++runs[item];
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                --busy[worker];
            },
            limit);
        for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], 1) << "item " << i << ", limit " << limit;
        EXPECT_FALSE(shared) << limit;
        EXPECT_FALSE(beyond) << limit;
    }
}

TEST(GrayconvWorkPool, WorkInsideABusyPoolIsDoneByItsCaller) {
    // As a batch: files that fill the pool, each with rows of its own. Every
    // row must run, and no file may wait for a thread busy with another (a
    // pool that runs one job at a time deadlocks here).
    SetPoolThreads(4);
    const size_t files = 12, rows = 40;
    std::atomic<size_t> done{0}, outside{0};
    ParallelFor(files, [&](size_t, size_t) {
        const std::thread::id self = std::this_thread::get_id();
        ParallelFor(rows, [&](size_t, size_t worker) {
            if (worker == 0 && std::this_thread::get_id() != self) ++outside;
            ++done;
        });
    });
    EXPECT_EQ(done, files * rows);
    EXPECT_EQ(outside, 0u) << "worker 0 is always the caller";
}

TEST(GrayconvWorkPool, AFailureStopsTheRestAndReachesTheCaller) {
    SetPoolThreads(4);
    std::atomic<size_t> started{0};
    EXPECT_THROW(ParallelFor(10000,
                             [&](size_t item, size_t) {
                                 ++started;
                                 if (item == 10) throw std::runtime_error("item 10");
                                 // Busy, not asleep: some systems sleep a whole tick or none.
                                 const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
                                 while (std::chrono::steady_clock::now() < until) {
                                 }
                             }),
                 std::runtime_error);
    EXPECT_LT(started, 10000u);
    // The pool is whole afterwards.
    std::atomic<size_t> after{0};
    ParallelFor(100, [&](size_t, size_t) { ++after; });
    EXPECT_EQ(after, 100u);
}

} // namespace
