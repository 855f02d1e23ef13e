// The one place that knows what time it is and how to wait.
// Every sleep, busy pause and worker wait in ZEPTool goes through a Clock, so that
// tests can run the link, the workers and the virtual board on a fast clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zep {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary origin.
    virtual std::uint64_t nowMs() = 0;
    // Monotonic microseconds, for pacing finer than a millisecond (by default the
    // millisecond clock's reading).
    virtual std::uint64_t nowUs() { return nowMs() * 1000; }
    // Wall-clock time (used for log file names, time stamps and file ages).
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Sleep for ms milliseconds of this clock's time.
    virtual void sleepMs(std::uint32_t ms) = 0;
    // Sleep for about us microseconds of this clock's time (by default whole
    // milliseconds, rounded up).
    virtual void sleepUs(std::uint32_t us) { sleepMs((us + 999) / 1000); }
    // A short busy pause of about us microseconds (the old program's empty loops).
    virtual void spinUs(std::uint32_t us) = 0;
};

// The process-wide clock. Defaults to the real one; tests install their own.
Clock& clock();
// Installs c as the process-wide clock (nullptr restores the real clock).
// Returns the previous one.
Clock* setClock(Clock* c);

// The real clock.
Clock& systemClock();

// A clock that runs `factor` times faster than real time: sleeps are divided by
// factor (at least 0 ms), while nowMs() advances by the full amount asked for, so
// code that measures elapsed time sees the durations it waited for.
class FastClock final : public Clock {
public:
    explicit FastClock(std::uint32_t factor = 1000);
    std::uint64_t nowMs() override;
    std::uint64_t nowUs() override;
    std::chrono::system_clock::time_point wallNow() override;
    void sleepMs(std::uint32_t ms) override;
    void spinUs(std::uint32_t us) override;
    // Total ms asked for by sleepMs on every thread; safe to use from any thread.
    std::uint64_t sleptMs() const { return slept_.load(); }

private:
    std::uint32_t factor_;
    std::atomic<std::uint64_t> slept_{0};
    std::chrono::steady_clock::time_point origin_;
};

// A clock whose sleeps keep at most capMs of real time each; the rest is skipped but
// counted in nowMs() and wallNow(). For exchanges with a peer that runs in real time
// (the virtual board): every wait still gives it a moment to answer, while the long
// pauses of the link (100 ms around a speed change) take a few milliseconds.
class CappedClock final : public Clock {
public:
    explicit CappedClock(std::uint32_t capMs = 10);
    std::uint64_t nowMs() override;
    std::uint64_t nowUs() override;
    std::chrono::system_clock::time_point wallNow() override;
    void sleepMs(std::uint32_t ms) override;
    void sleepUs(std::uint32_t us) override;
    void spinUs(std::uint32_t) override {}

private:
    std::uint32_t cap_;
    std::chrono::steady_clock::time_point origin_;
    std::atomic<std::uint64_t> skipped_{0};
};

// A busy pause of n x 10000 empty loop turns (about n x 10 us) through zep::clock().
void SpinDelay(std::uint32_t n);

}  // namespace zep
