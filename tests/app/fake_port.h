// A serial port double for the main window tests: records what is done to it in
// order, takes every byte, and hands out bytes queued by the test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serialport.h"

namespace zep::app::test {

class FakePort final : public SerialPort {
public:
    // "open <device> <speed>", "close", "w <hex bytes>" in call order.
    std::vector<std::string> events;
    std::vector<std::uint8_t> written;
    std::deque<std::uint8_t> incoming;
    bool failOpen = false;
    std::function<void()> onClose;

    PortError open(const std::string& device) override {
        device_ = device;
        if (failOpen) return PortError::NotFound;
        open_ = true;
        events.push_back("open " + device + " " + std::to_string(speed_));
        return PortError::None;
    }
    void close() override {
        if (!open_) return;
        if (onClose) onClose();
        open_ = false;
        events.push_back("close");
    }
    bool isOpen() const override { return open_; }
    const std::string& device() const override { return device_; }
    PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        return PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }
    IoResult write(const std::uint8_t* data, std::size_t n) override {
        if (!open_) return {0, PortError::Closed};
        std::string e = "w";
        for (std::size_t i = 0; i < n; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02x", data[i]);
            e += b;
            written.push_back(data[i]);
        }
        events.push_back(e);
        return {n, PortError::None};
    }
    IoResult writeByte(std::uint8_t b) override { return write(&b, 1); }
    IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        if (!open_) return {0, PortError::Closed};
        std::size_t n = 0;
        while (n < max && !incoming.empty()) {
            buf[n++] = incoming.front();
            incoming.pop_front();
        }
        return {n, PortError::None};
    }
    void purge() override { incoming.clear(); }
    std::size_t inQueue() override { return incoming.size(); }
    std::size_t outQueue() override { return 0; }

    // The events that start with prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> r;
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0) r.push_back(e);
        return r;
    }

private:
    bool open_ = false;
    std::string device_;
    std::uint32_t speed_ = 115200;
};

}  // namespace zep::app::test
