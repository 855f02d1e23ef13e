// The process-wide clock and the fast test clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

TEST(ClockTest, SetClockInstallsAndRestores) {
    zep::FastClock fast(1000);
    // setClock returns the clock it replaces, which has to be put back before fast goes out of
    // scope.
    zep::Clock* previous = zep::setClock(&fast);
    EXPECT_EQ(&zep::clock(), &fast);
    EXPECT_EQ(zep::setClock(nullptr), &fast);
    EXPECT_EQ(&zep::clock(), &zep::systemClock());
    // The system clock is installed by passing null, so its address is turned back into null here.
    zep::setClock(previous == &zep::systemClock() ? nullptr : previous);
}

TEST(FastClockTest, LongSleepsAreShortButCountInFull) {
    zep::FastClock fast(1000);
    const auto realStart = std::chrono::steady_clock::now();
    const std::uint64_t start = fast.nowMs();
    // At a factor of 1000 these 8000 ms take about 8 ms of real time.
    fast.sleepMs(8000);
    fast.sleepMs(1);
    const auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(fast.nowMs() - start, 8001u);
    EXPECT_EQ(fast.sleptMs(), 8001u);
    // 8 ms of real sleep, with generous room for a loaded machine.
    EXPECT_LT(real, std::chrono::seconds(2));
    // The wall time moves ahead with the sleeps too. The bound is 1 ms below the 8001 slept.
    const auto wallGap = fast.wallNow() - std::chrono::system_clock::now();
    EXPECT_GE(wallGap, std::chrono::milliseconds(8000));
}

TEST(FastClockTest, NowIsMonotonic) {
    zep::FastClock fast(100);
    std::uint64_t last = fast.nowMs();
    for (int i = 0; i < 200; ++i) {
        // Mixes jumps from sleeping with plain readings in between.
        if (i % 10 == 0) fast.sleepMs(50);
        const std::uint64_t now = fast.nowMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(FastClockTest, SleepsFromManyThreadsAllCount) {
    zep::FastClock fast(1000000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&fast] {
            for (int i = 0; i < 1000; ++i) fast.sleepMs(3);
        });
    // The total is read only after every thread has ended; an update lost between threads would
    // leave it below 24000.
    for (auto& th : threads) th.join();
    EXPECT_EQ(fast.sleptMs(), 8u * 1000u * 3u);
}

TEST(FastClockTest, ZeroFactorBehavesAsRealTime) {
    zep::FastClock fast(0);
    fast.sleepMs(1);
    fast.spinUs(10);
    EXPECT_EQ(fast.sleptMs(), 1u);
}

}  // namespace
