/*
 * Supplies the process with time and waiting through one replaceable clock pointer. Callers fetch
 * the clock for each use, so a swap by setClock() takes effect at their next call to clock(). The
 * two simulated clocks add a counter of milliseconds to the real time since their construction.
 * Their sleeps wait for only part of the request and raise that counter, so a measured duration
 * still covers the full wait.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace zep {

namespace {

void busyWaitUs(std::uint32_t us) {
    // Long pauses sleep instead of burning a core.
    if (us >= 2000) {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    // The steady clock sets the end, so a change of the system's wall time cannot stretch or cut
    // the pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < end) {
    }
}

class SystemClock final : public Clock {
public:
    std::uint64_t nowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    std::uint64_t nowUs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    std::chrono::system_clock::time_point wallNow() override { return std::chrono::system_clock::now(); }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void sleepUs(std::uint32_t us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
    void spinUs(std::uint32_t us) override { busyWaitUs(us); }
};

// Null stands for the real clock. The pointer does not own its target: an installed clock must
// outlive its use by every thread.
std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& systemClock() {
    // Built on first use, so it also works for a call made while other static objects are still
    // being initialised.
    static SystemClock real;
    return real;
}

Clock& clock() {
    Clock* c = installed.load(std::memory_order_acquire);
    return c != nullptr ? *c : systemClock();
}

// The result is never null, so a caller can hand it back later to restore what was there before.
Clock* setClock(Clock* c) {
    Clock* previous = installed.exchange(c, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &systemClock();
}

// A factor of 0 becomes 1, as the sleeps and pauses divide by it.
FastClock::FastClock(std::uint32_t factor)
    : factor_(factor == 0 ? 1 : factor), origin_(std::chrono::steady_clock::now()) {}

std::uint64_t FastClock::nowMs() {
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin_);
    return static_cast<std::uint64_t>(real.count()) + slept_.load(std::memory_order_acquire);
}

std::uint64_t FastClock::nowUs() {
    const auto real =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_);
    return static_cast<std::uint64_t>(real.count()) + slept_.load(std::memory_order_acquire) * 1000;
}

// Shifted by the same counter as nowMs(), so wall time moves along with the sleeps.
std::chrono::system_clock::time_point FastClock::wallNow() {
    return std::chrono::system_clock::now() +
           std::chrono::milliseconds(static_cast<std::int64_t>(slept_.load(std::memory_order_acquire)));
}

// With factor 1000 a sleep of 2500 ms really takes 2 ms and adds 2500 to the counter. One of 100
// ms divides to 0 and merely yields, so that a polling loop still lets other threads run.
void FastClock::sleepMs(std::uint32_t ms) {
    const std::uint32_t real = ms / factor_;
    if (real > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(real));
    else
        std::this_thread::yield();
    // Counted after the real wait, so other threads do not see the time pass before the sleep is
    // over.
    slept_.fetch_add(ms, std::memory_order_acq_rel);
}

void FastClock::spinUs(std::uint32_t us) { busyWaitUs(us / factor_); }

CappedClock::CappedClock(std::uint32_t capMs) : cap_(capMs), origin_(std::chrono::steady_clock::now()) {}

std::uint64_t CappedClock::nowMs() {
    const auto real = std::chrono::steady_clock::now() - origin_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) +
           skipped_.load();
}

std::uint64_t CappedClock::nowUs() {
    const auto real = std::chrono::steady_clock::now() - origin_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(real).count()) +
           skipped_.load() * 1000;
}

std::chrono::system_clock::time_point CappedClock::wallNow() {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(skipped_.load());
}

void CappedClock::sleepMs(std::uint32_t ms) {
    // With a cap of 10, a request for 100 ms sleeps 10 and counts the other 90 as skipped.
    const std::uint32_t real = ms < cap_ ? ms : cap_;
    std::this_thread::sleep_for(std::chrono::milliseconds(real));
    skipped_ += ms - real;
}

void CappedClock::sleepUs(std::uint32_t us) {
    // Widened to 64 bits first, because a large cap times 1000 would overflow 32 bits.
    const std::uint64_t capUs = static_cast<std::uint64_t>(cap_) * 1000;
    if (us <= capUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(capUs));
    // The counter holds whole milliseconds: with a cap of 10, a request for 12500 us adds 2 and
    // drops the last 500 us.
    skipped_ += (us - capUs) / 1000;
}

void SpinDelay(std::uint32_t n) {
    // The product is formed in 64 bits and then capped, since from n = 429496730 on it would wrap
    // to a short pause.
    const std::uint64_t us = static_cast<std::uint64_t>(n) * 10;
    clock().spinUs(us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(us));
}

}  // namespace zep
