// The serial port on Linux: a tty device opened exclusively through termios.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serialport.h"

namespace zep {

// Maps the errno of a failed open() of a serial device to the port error the
// user is told about.
PortError portErrorFromOpenErrno(int err);

// Opens a tty for a serial link: read/write, no controlling terminal, non-blocking,
// close-on-exec, and exclusive against other programs (flock, then TIOCEXCL; root
// ignores TIOCEXCL but not the lock). Returns the descriptor, or -1 with err set.
// The line settings are left as they are.
int openExclusiveTty(const std::string& device, PortError& err);
// Closes a descriptor from openExclusiveTty. The exclusive flag belongs to the tty,
// not to the descriptor, and a pty keeps it after the close: clear it so that the
// next program (or our own next open) is not refused.
void closeExclusiveTty(int fd);

class TermiosSerialPort final : public SerialPort {
public:
    TermiosSerialPort() = default;
    ~TermiosSerialPort() override;
    TermiosSerialPort(const TermiosSerialPort&) = delete;
    TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

    // Closes a device that is already open first. device() is the last device
    // asked for, kept after close so the link can reopen it.
    PortError open(const std::string& device) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    const std::string& device() const override { return device_; }

    PortError setSpeed(std::uint32_t baud) override;
    std::uint32_t speed() const override { return speed_; }

    // Gives up with Io when the device accepts nothing for the stall limit.
    IoResult write(const std::uint8_t* data, std::size_t n) override;
    IoResult writeByte(std::uint8_t b) override;
    IoResult read(std::uint8_t* buf, std::size_t max, int timeoutMs) override;
    void purge() override;
    std::size_t inQueue() override;
    std::size_t outQueue() override;
    void drain() override;

    // How long write() waits for a device that takes no bytes at all (default 2000 ms).
    // A slow line that keeps taking bytes never hits it, however long the write is.
    void setWriteStallLimitMs(int ms) { stallLimitMs_ = ms; }

private:
    PortError applyLineSettings(std::uint32_t baud);

    int fd_ = -1;
    std::string device_;
    std::uint32_t speed_ = 115200;
    int stallLimitMs_ = 2000;
};

}  // namespace zep
