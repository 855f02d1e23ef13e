// The transport seam: what the link and the workers need of a serial port.
// The real implementation is termios (TermiosSerialPort); tests use it on a
// pseudo-terminal whose other end is the virtual board, or a small double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zep {

enum class PortError {
    None,
    NotFound,       // no such device
    AccessDenied,   // permission (not in the dialout group)
    Busy,           // held by another program
    BadSpeed,       // speed not supported
    Closed,         // operation on a closed port
    HungUp,         // the device went away (cable pulled, pty master closed)
    NotSerial,      // a regular file, a folder, a FIFO, /dev/null: no serial line
    UnknownScheme,  // "name://..." that names no transport (portfactory.h)
    Unsupported,    // what this kind of port cannot do (a socket:// line's speed, a server without RFC 2217)
    BadAddress,     // a network port that is not scheme://HOST:PORT
    Unreachable,    // no server accepts the connection
    Io,             // any other error
};

const char* portErrorText(PortError e);

struct IoResult {
    std::size_t count = 0;  // bytes transferred
    PortError error = PortError::None;
    bool ok() const { return error == PortError::None; }
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device exclusively, raw 8N1 without flow control, at the current speed.
    virtual PortError open(const std::string& device) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual const std::string& device() const = 0;

    // One of 57600, 115200, 230400, 460800, 921600. Takes effect at once when open,
    // otherwise at the next open.
    virtual PortError setSpeed(std::uint32_t baud) = 0;
    virtual std::uint32_t speed() const = 0;

    // Writes all n bytes (partial writes are continued); count says how many went.
    virtual IoResult write(const std::uint8_t* data, std::size_t n) = 0;
    virtual IoResult writeByte(std::uint8_t b) = 0;
    // Reads up to max bytes, waiting at most timeoutMs for the first (0: only what has arrived).
    virtual IoResult read(std::uint8_t* buf, std::size_t max, int timeoutMs) = 0;
    // Discards what is queued in both directions.
    virtual void purge() = 0;
    virtual std::size_t inQueue() = 0;
    virtual std::size_t outQueue() = 0;
    // Returns once what was written has left the port (at once where nothing is
    // held back on the way).
    virtual void drain() {}
};

std::unique_ptr<SerialPort> makeTermiosSerialPort();

}  // namespace zep
