// Test doubles for the link: a scriptable serial port and a clock that only records.
// Both write into one trace, so that a test can check the order of sends and waits.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serialport.h"

namespace zep::link::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string hexOf(const std::uint8_t* b, std::size_t n) {
    std::string s;
    char h[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
        s += h;
    }
    return s;
}
inline std::string hexOf(const Bytes& b) { return hexOf(b.data(), b.size()); }

class FakePort final : public SerialPort {
public:
    struct Write {
        Bytes bytes;
        std::uint32_t speed;
    };

    explicit FakePort(std::vector<std::string>* trace = nullptr) : trace_(trace) {}

    // ---- script ----
    std::deque<PortError> openResults;  // results of the next opens; empty: success
    std::deque<Bytes> reads;            // each read takes from the front chunk
    std::deque<Bytes> answers;          // each board register read (one byte 0x80 | r) queues the next
    bool writesFail = false;            // an open port that reports an I/O error on writes
    bool writesStall = false;           // an open port that accepts nothing
    bool readsHangUp = false;           // the device went away: reads report HungUp

    // ---- record ----
    std::vector<Write> writes;  // write() and writeByte() alike, in order
    int opens = 0;
    std::string lastOpened;

    Bytes allWritten() const {
        Bytes all;
        for (const Write& w : writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
        return all;
    }
    void clearRecord() {
        writes.clear();
        if (trace_) trace_->clear();
    }

    // ---- SerialPort ----
    PortError open(const std::string& device) override {
        ++opens;
        lastOpened = device;
        PortError e = PortError::None;
        if (!openResults.empty()) {
            e = openResults.front();
            openResults.pop_front();
        }
        note("open " + std::to_string(speed_) + (e == PortError::None ? "" : " failed"));
        if (e == PortError::None) {
            open_ = true;
            device_ = device;
        }
        return e;
    }
    void close() override {
        if (open_) note("close");
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    const std::string& device() const override { return device_; }
    PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        note("speed " + std::to_string(baud));
        return PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }

    IoResult write(const std::uint8_t* data, std::size_t n) override {
        if (!open_) return {0, PortError::Closed};
        if (writesFail) return {0, PortError::Io};
        if (writesStall) return {0, PortError::None};
        writes.push_back({Bytes(data, data + n), speed_});
        note("write " + hexOf(data, n));
        if (n == 1 && (data[0] & 0x80) && !answers.empty()) {
            reads.push_back(answers.front());
            answers.pop_front();
        }
        return {n, PortError::None};
    }
    IoResult writeByte(std::uint8_t b) override { return write(&b, 1); }
    IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        if (!open_) return {0, PortError::Closed};
        if (readsHangUp) return {0, PortError::HungUp};
        if (reads.empty()) return {0, PortError::None};
        Bytes& front = reads.front();
        const std::size_t n = front.size() < max ? front.size() : max;
        std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n), buf);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty()) reads.pop_front();
        return {n, PortError::None};
    }
    void purge() override {}
    std::size_t inQueue() override { return reads.empty() ? 0 : reads.front().size(); }
    std::size_t outQueue() override { return 0; }

private:
    void note(const std::string& s) {
        if (trace_) trace_->push_back(s);
    }
    std::vector<std::string>* trace_;
    bool open_ = false;
    std::string device_;
    std::uint32_t speed_ = 115200;
};

// Sleeps return at once and are recorded; wall time is whatever the test sets.
class RecordingClock final : public Clock {
public:
    explicit RecordingClock(std::vector<std::string>* trace = nullptr) : trace_(trace) {}
    std::chrono::system_clock::time_point wall{};
    std::uint64_t sleptMs = 0;

    std::uint64_t nowMs() override { return sleptMs; }
    std::chrono::system_clock::time_point wallNow() override { return wall; }
    void sleepMs(std::uint32_t ms) override {
        sleptMs += ms;
        if (trace_) trace_->push_back("sleep " + std::to_string(ms));
    }
    void spinUs(std::uint32_t) override {}

private:
    std::vector<std::string>* trace_;
};

}  // namespace zep::link::test
