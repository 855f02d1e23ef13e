/*
 * Chooses the serial port implementation for a device string by its scheme. TransportOf classifies
 * the string, and both TransportError and MakeSerialPort switch on its answer, so a new scheme
 * must be recognised there before either can serve it. MakeSerialPort only constructs a port;
 * nothing is opened until the caller does so. LendPort makes a factory that skips this choice and
 * wraps a port that already exists.
 */
#include "platform/portfactory.h"

#include <cctype>

#include "platform/serialport_net.h"
#include "platform/serialport_termios.h"

namespace zep {

namespace {

// A port for a device string no transport serves: it never opens. It keeps the
// speed and the device it was asked for, as a real one does while closed.
class UnavailablePort final : public SerialPort {
public:
    // The reason is fixed here: open returns it for whatever device it is given later, so another
    // device needs a new port from the factory.
    UnavailablePort(std::string device, PortError why) : device_(std::move(device)), why_(why) {}
    PortError open(const std::string& device) override {
        device_ = device;
        return why_;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    const std::string& device() const override { return device_; }
    PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        return PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }
    IoResult write(const std::uint8_t*, std::size_t) override { return {0, PortError::Closed}; }
    IoResult writeByte(std::uint8_t) override { return {0, PortError::Closed}; }
    // Returns at once, without waiting for the timeout.
    IoResult read(std::uint8_t*, std::size_t, int) override { return {0, PortError::Closed}; }
    void purge() override {}
    std::size_t inQueue() override { return 0; }
    std::size_t outQueue() override { return 0; }

private:
    std::string device_;
    PortError why_;
    std::uint32_t speed_ = 115200;
};

// Another's port, lent: every call goes through to it.
class LentPort final : public SerialPort {
public:
    // Holds a reference only: destroying the wrapper neither closes nor frees the port, while
    // close() on it closes the port for everyone using it.
    explicit LentPort(SerialPort& port) : p_(port) {}
    PortError open(const std::string& device) override { return p_.open(device); }
    void close() override { p_.close(); }
    bool isOpen() const override { return p_.isOpen(); }
    const std::string& device() const override { return p_.device(); }
    PortError setSpeed(std::uint32_t baud) override { return p_.setSpeed(baud); }
    std::uint32_t speed() const override { return p_.speed(); }
    IoResult write(const std::uint8_t* data, std::size_t n) override { return p_.write(data, n); }
    IoResult writeByte(std::uint8_t b) override { return p_.writeByte(b); }
    IoResult read(std::uint8_t* buf, std::size_t max, int timeoutMs) override {
        return p_.read(buf, max, timeoutMs);
    }
    void purge() override { p_.purge(); }
    std::size_t inQueue() override { return p_.inQueue(); }
    std::size_t outQueue() override { return p_.outQueue(); }

private:
    SerialPort& p_;
};

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Transport TransportOf(std::string_view device) {
    const std::size_t sep = device.find("://");
    if (sep == std::string_view::npos) return Transport::Device;
    // A scheme is letters, digits, '+', '-' and '.', starting with a letter; a path
    // that merely holds "://" further on is still a device path.
    const std::string_view scheme = device.substr(0, sep);
    const bool isScheme = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                          scheme.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789+-.") == std::string_view::npos;
    if (!isScheme) return Transport::Device;
    if (startsWith(device, "rfc2217://")) return Transport::Rfc2217;
    if (startsWith(device, "socket://")) return Transport::Socket;
    return Transport::Unknown;
}

PortError TransportError(std::string_view device) {
    switch (TransportOf(device)) {
        case Transport::Device:
            // Says only that a transport exists for the string; the device itself is not probed.
            return PortError::None;
        case Transport::Rfc2217:
        case Transport::Socket: {
            // Filled by the parser and dropped; only whether the address parses matters here.
            std::string host, port;
            return ParseNetAddress(device, host, port) ? PortError::None : PortError::BadAddress;
        }
        case Transport::Unknown:
            break;
    }
    return PortError::UnknownScheme;
}

std::string UnservedPortMessage(const std::string& device) {
    // Meant for a device whose TransportError is not None, since the reason in the text comes from
    // that value.
    return "Unable to open " + device + ": " + portErrorText(TransportError(device)) + ".";
}

std::unique_ptr<SerialPort> MakeSerialPort(const std::string& device) {
    switch (TransportOf(device)) {
        case Transport::Device:
            return std::make_unique<TermiosSerialPort>();
        case Transport::Rfc2217:
            // The address is not checked at this point, so a malformed one still gets a network
            // port.
            return std::make_unique<NetSerialPort>(NetSerialPort::Kind::Rfc2217);
        case Transport::Socket:
            return std::make_unique<NetSerialPort>(NetSerialPort::Kind::Socket);
        case Transport::Unknown:
            break;
    }
    return std::make_unique<UnavailablePort>(device, TransportError(device));
}

PortFactory LendPort(SerialPort& port) {
    // Each call makes a new wrapper around the same port, so all of them share its open state and
    // speed. The lambda captures a reference, so the port must also outlive the factory's use.
    return [&port](const std::string&) { return std::make_unique<LentPort>(port); };
}

}  // namespace zep
