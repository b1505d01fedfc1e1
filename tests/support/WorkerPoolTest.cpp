#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/support/WorkerPool.h"

namespace {

// Every piece runs exactly once, whatever the count, and the call returns
// only when all have.
TEST(WorkerPoolTest, RunsEachPieceOnceAndWaitsForAll)
{
    for (size_t count : {0u, 1u, 2u, 7u, 100u}) {
        std::vector<std::atomic<int>> runs(count);
        platform::RunParallel(count, [&](size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(i % 3 * 200));
            runs[i]++;
        });
        for (size_t i = 0; i < count; i++)
            EXPECT_EQ(runs[i].load(), 1) << count << " pieces, piece " << i;
    }
}

// Pieces that run parallel work themselves, from several threads at once
// (the walk of a volume whose pieces stat folders): nothing waits for a
// piece nobody runs, even with more pieces than workers.
TEST(WorkerPoolTest, NestedAndConcurrentCallsFinish)
{
    std::atomic<size_t> leaves{0};
    auto walk = [&]() {
        platform::RunParallel(8, [&](size_t) {
            platform::RunParallel(9, [&](size_t) { leaves++; });
        });
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; t++)
        callers.emplace_back(walk);
    walk();
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(leaves.load(), 5u * 8 * 9);
}

// The pieces do run at once: two that each wait for the other finish.
TEST(WorkerPoolTest, PiecesRunAtTheSameTime)
{
    std::atomic<int> arrived{0};
    platform::RunParallel(2, [&](size_t) {
        arrived++;
        while (arrived.load() < 2)
            std::this_thread::yield();
    });
    EXPECT_EQ(arrived.load(), 2);
}

}  // namespace

// Work in the background has run once Wait (or the end of its handle)
// returns, whether a worker took it or the caller had to; many at once,
// beside parallel calls.
TEST(WorkerPoolTest, BackgroundWorkHasRunWhenWaitedFor)
{
    std::atomic<int> done{0};
    {
        std::vector<std::unique_ptr<platform::BackgroundWork>> works;
        for (int i = 0; i < 100; i++)
            works.push_back(std::make_unique<platform::BackgroundWork>([&]() { done++; }));
        platform::RunParallel(16, [&](size_t) { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
        works[0]->Wait();
        works[0]->Wait();
    }
    EXPECT_EQ(done.load(), 100);
}
