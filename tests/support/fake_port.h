// The serial port double every test shares. It takes what it is scripted to, records
// every call in the forms the tests compare (a trace line per call, "open <device>
// <speed>" events, the bytes written with the speed they went at, the size offered
// per call) and hands out scripted bytes: whole chunks, one per read, or a byte queue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "hex.h"
#include "platform/serialport.h"

namespace zep::test {

class FakePort : public SerialPort {
public:
    // A real port starts closed; the windows' tests want one the frame already opened
    // (on "/dev/fake").
    enum Start { Closed, Open };

    struct Write {
        Bytes bytes;
        std::uint32_t speed;
    };

    // With a trace, every open, close, speed change and write adds a line to it
    // ("open 115200", "open 115200 failed", "close", "speed 460800", "write 50 13").
    explicit FakePort(std::vector<std::string>* trace = nullptr) : trace_(trace) {}
    explicit FakePort(Start start, std::vector<std::string>* trace = nullptr) : trace_(trace) {
        if (start == Open) {
            opened = true;
            device_ = "/dev/fake";
        }
    }
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;

    // ---- script ----
    std::deque<PortError> openResults;           // results of the next opens; empty: success
    bool failOpen = false;                       // every open reports NotFound
    std::function<void()> onClose;               // runs when an open port is closed, before it is
    std::deque<Bytes> reads;                     // each read takes from the front chunk only
    std::deque<std::uint8_t> incoming;           // then reads take bytes from here, as many as fit
    std::deque<std::uint8_t>& input = incoming;  // the same queue, under its other name
    std::deque<Bytes> answers;  // each board register read (one byte 0x80 | r) queues the next as a chunk
    bool writesFail = false;    // an open port that reports an I/O error on writes
    bool writesStall = false;   // an open port that accepts nothing
    bool& refuseForever = writesStall;
    int refuseNext = 0;        // this many write calls accept nothing
    long failAfterBytes = -1;  // an I/O error once this many bytes went (-1: never); the call that
                               // reaches the limit takes what fits
    bool readsHangUp = false;  // the device went away: reads report HungUp
    bool opened = false;

    // ---- record ----
    std::vector<std::string> events;      // "open <device> <speed>", "close", "w 50 13" in call order
    std::vector<Write> writes;            // what write() and writeByte() took, in order
    std::vector<std::uint8_t> written;    // the same bytes in one row
    std::vector<std::size_t> writeCalls;  // bytes offered per write/writeByte call, refused or not
    int opens = 0;
    std::string lastOpened;

    Bytes allWritten() const { return written; }
    void clearRecord() {
        writes.clear();
        written.clear();
        events.clear();
        writeCalls.clear();
        if (trace_) trace_->clear();
    }
    // The events that start with prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> r;
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0) r.push_back(e);
        return r;
    }

    // ---- SerialPort ----
    PortError open(const std::string& device) override {
        ++opens;
        lastOpened = device;
        device_ = device;
        PortError e = failOpen ? PortError::NotFound : PortError::None;
        if (!openResults.empty()) {
            if (e == PortError::None) e = openResults.front();
            openResults.pop_front();
        }
        note("open " + std::to_string(speed_) + (e == PortError::None ? "" : " failed"));
        if (e == PortError::None) {
            opened = true;
            events.push_back("open " + device + " " + std::to_string(speed_));
        }
        return e;
    }
    void close() override {
        if (!opened) return;
        if (onClose) onClose();
        opened = false;
        events.push_back("close");
        note("close");
    }
    bool isOpen() const override { return opened; }
    const std::string& device() const override { return device_; }
    PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        note("speed " + std::to_string(baud));
        return PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }

    IoResult write(const std::uint8_t* data, std::size_t n) override {
        writeCalls.push_back(n);
        if (!opened) return {0, PortError::Closed};
        if (writesFail) return {0, PortError::Io};
        if (writesStall) return {0, PortError::None};
        if (refuseNext > 0) {
            --refuseNext;
            return {0, PortError::None};
        }
        std::size_t take = n;
        if (failAfterBytes >= 0) {
            const auto limit = static_cast<std::size_t>(failAfterBytes);
            const std::size_t room = limit - std::min(written.size(), limit);
            if (room == 0) return {0, PortError::Io};
            take = std::min(take, room);
        }
        record(data, take);
        if (take == 1 && (data[0] & 0x80) && !answers.empty()) {
            reads.push_back(answers.front());
            answers.pop_front();
        }
        return {take, PortError::None};
    }
    IoResult writeByte(std::uint8_t b) override { return write(&b, 1); }
    IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        if (!opened) return {0, PortError::Closed};
        if (readsHangUp) return {0, PortError::HungUp};
        std::size_t n = 0;
        if (!reads.empty()) {
            Bytes& front = reads.front();
            n = std::min(front.size(), max);
            std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n), buf);
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
            if (front.empty()) reads.pop_front();
            return {n, PortError::None};
        }
        while (n < max && !incoming.empty()) {
            buf[n++] = incoming.front();
            incoming.pop_front();
        }
        return {n, PortError::None};
    }
    // Drops the byte queue; scripted chunks stand for what the board sends later.
    void purge() override { incoming.clear(); }
    std::size_t inQueue() override { return reads.empty() ? incoming.size() : reads.front().size(); }
    std::size_t outQueue() override { return 0; }

private:
    void record(const std::uint8_t* data, std::size_t n) {
        writes.push_back({Bytes(data, data + n), speed_});
        written.insert(written.end(), data, data + n);
        std::string e = "w";
        char b[4];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, " %02x", data[i]);
            e += b;
        }
        events.push_back(e);
        note("write " + hexOf(data, n));
    }
    void note(const std::string& s) {
        if (trace_) trace_->push_back(s);
    }

    std::vector<std::string>* trace_;
    std::string device_;
    std::uint32_t speed_ = 115200;
};

}  // namespace zep::test
