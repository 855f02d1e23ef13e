// A serial port double: records what is written, answers reads from a queue,
// and can refuse writes or fail.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "platform/serialport.h"

namespace logwin_test {

class FakePort final : public zep::SerialPort {
public:
    bool opened = true;
    std::vector<std::uint8_t> written;
    std::vector<std::size_t> writeCalls;  // bytes offered per write/writeByte call
    int refuseNext = 0;                   // calls that accept nothing
    long failAfterBytes = -1;             // error once this many bytes went (-1: never)
    bool refuseForever = false;
    std::deque<std::uint8_t> input;

    zep::PortError open(const std::string& device) override {
        device_ = device;
        opened = true;
        return zep::PortError::None;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    const std::string& device() const override { return device_; }
    zep::PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        return zep::PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }

    zep::IoResult write(const std::uint8_t* data, std::size_t n) override {
        writeCalls.push_back(n);
        if (!opened) return {0, zep::PortError::Closed};
        if (refuseForever) return {0, zep::PortError::None};
        if (refuseNext > 0) {
            --refuseNext;
            return {0, zep::PortError::None};
        }
        std::size_t take = n;
        if (failAfterBytes >= 0) {
            const std::size_t room = static_cast<std::size_t>(failAfterBytes) -
                                     std::min(written.size(), static_cast<std::size_t>(failAfterBytes));
            if (room == 0) return {0, zep::PortError::Io};
            take = std::min(take, room);
        }
        written.insert(written.end(), data, data + take);
        return {take, zep::PortError::None};
    }
    zep::IoResult writeByte(std::uint8_t b) override { return write(&b, 1); }
    zep::IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        if (!opened) return {0, zep::PortError::Closed};
        std::size_t n = 0;
        while (n < max && !input.empty()) {
            buf[n++] = input.front();
            input.pop_front();
        }
        return {n, zep::PortError::None};
    }
    void purge() override { input.clear(); }
    std::size_t inQueue() override { return input.size(); }
    std::size_t outQueue() override { return 0; }

private:
    std::string device_ = "/dev/fake";
    std::uint32_t speed_ = 115200;
};

}  // namespace logwin_test
