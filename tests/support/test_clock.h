// Clocks for tests. Neither waits: a RecordingClock notes each sleep (in a trace shared
// with a FakePort, so that a test sees sends and waits in order) and each busy pause;
// a FixedClock stands at a chosen wall time that only its sleeps move on.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace zep::test {

// Sleeps return at once and are recorded; wall time is whatever the test sets.
class RecordingClock final : public Clock {
public:
    explicit RecordingClock(std::vector<std::string>* trace = nullptr) : trace_(trace) {}
    std::chrono::system_clock::time_point wall{};
    std::uint64_t sleptMs = 0;
    std::vector<std::uint32_t> spun;  // the busy pauses asked for, in µs

    std::uint64_t nowMs() override { return sleptMs; }
    std::chrono::system_clock::time_point wallNow() override { return wall; }
    void sleepMs(std::uint32_t ms) override {
        sleptMs += ms;
        if (trace_) trace_->push_back("sleep " + std::to_string(ms));
    }
    void spinUs(std::uint32_t us) override { spun.push_back(us); }

private:
    std::vector<std::string>* trace_;
};

// Stands still at `wall` / `ms`; a sleep moves both on and is counted.
class FixedClock final : public Clock {
public:
    std::chrono::system_clock::time_point wall{};
    std::uint64_t ms = 0;
    std::uint64_t sleeps = 0;

    std::uint64_t nowMs() override { return ms; }
    std::chrono::system_clock::time_point wallNow() override { return wall; }
    void sleepMs(std::uint32_t n) override {
        ms += n;
        wall += std::chrono::milliseconds(n);
        ++sleeps;
    }
    void spinUs(std::uint32_t) override {}
};

// Local time y-m-d h:m:s plus ms milliseconds.
inline std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s,
                                                       int ms = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

}  // namespace zep::test
