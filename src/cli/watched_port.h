// A serial port that remembers how it failed. The link treats the port as a
// component that either takes bytes or not; the command-line tool must also tell
// the user why (device gone, not found, denied) and give the failure status.
#pragma once

#include <memory>

#include "platform/serialport.h"

namespace zep::cli {

class WatchedPort final : public SerialPort {
public:
    explicit WatchedPort(std::unique_ptr<SerialPort> inner);

    PortError open(const std::string& device) override;
    void close() override;
    bool isOpen() const override { return inner_->isOpen(); }
    const std::string& device() const override { return inner_->device(); }
    PortError setSpeed(std::uint32_t baud) override;
    std::uint32_t speed() const override { return inner_->speed(); }
    IoResult write(const std::uint8_t* data, std::size_t n) override;
    IoResult writeByte(std::uint8_t b) override;
    IoResult read(std::uint8_t* buf, std::size_t max, int timeoutMs) override;
    void purge() override { inner_->purge(); }
    std::size_t inQueue() override { return inner_->inQueue(); }
    std::size_t outQueue() override { return inner_->outQueue(); }
    void drain() override { inner_->drain(); }

    // The last failed open (None after a successful one).
    PortError openError() const { return openError_; }
    // The first read or write failure since the last successful open.
    PortError ioError() const { return ioError_; }
    SerialPort& inner() { return *inner_; }

private:
    void note(const IoResult& r);

    std::unique_ptr<SerialPort> inner_;
    PortError openError_ = PortError::None;
    PortError ioError_ = PortError::None;
};

}  // namespace zep::cli
