// A clock standing still at a chosen wall time; sleeps only advance it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace logwin_test {

class FixedClock final : public zep::Clock {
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

inline bool setWriteTime(const std::string& path, std::chrono::system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace logwin_test
