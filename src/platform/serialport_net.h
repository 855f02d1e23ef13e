// Serial lines reached over the network: "rfc2217://HOST:PORT", a telnet server
// with the COM-PORT-OPTION of RFC 2217 (ser2net's telnet(rfc2217) accepter), which
// sets the far line's speed and reports its state; and "socket://HOST:PORT", raw
// bytes over TCP to a line whose speed the server keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serialport.h"
#include "platform/telnet.h"

namespace zep {

// HOST and PORT of "scheme://HOST:PORT" (HOST may be "[v6 address]"); false when
// the text after the scheme is not that form or PORT is not 1..65535.
bool ParseNetAddress(std::string_view device, std::string& host, std::string& port);

class NetSerialPort final : public SerialPort {
public:
    enum class Kind { Rfc2217, Socket };
    explicit NetSerialPort(Kind kind) : kind_(kind) {}
    ~NetSerialPort() override;
    NetSerialPort(const NetSerialPort&) = delete;
    NetSerialPort& operator=(const NetSerialPort&) = delete;

    // Connects (and, over RFC 2217, agrees the options and sets the line to the
    // current speed, 8N1 without flow control).
    PortError open(const std::string& device) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    const std::string& device() const override { return device_; }

    // RFC 2217: the server is asked and its answer awaited. A socket:// line stays
    // at the server's speed: any other is Unsupported and changes nothing.
    PortError setSpeed(std::uint32_t baud) override;
    std::uint32_t speed() const override { return speed_; }

    IoResult write(const std::uint8_t* data, std::size_t n) override;
    IoResult writeByte(std::uint8_t b) override { return write(&b, 1); }
    IoResult read(std::uint8_t* buf, std::size_t max, int timeoutMs) override;
    // What has arrived is dropped, and an RFC 2217 server drops what it has
    // received from the line; what was sent is never taken back.
    void purge() override;
    std::size_t inQueue() override;
    std::size_t outQueue() override;

    // The server's latest NOTIFY-LINESTATE and NOTIFY-MODEMSTATE values.
    std::uint8_t lineState() const { return lineState_; }
    std::uint8_t modemState() const { return modemState_; }

private:
    PortError connectTo(const std::string& host, const std::string& port);
    PortError negotiate();
    // A raw line has no negotiation: a server still busy with the last client shows
    // itself by closing the connection at once.
    PortError acceptedRaw();
    // Reads what the socket holds (waiting up to timeoutMs for the first bytes) and
    // decodes it into rx_; the port's error, or None.
    PortError pump(int timeoutMs);
    void handle(const telnet::Event& e);
    PortError sendAll(const std::uint8_t* data, std::size_t n);
    PortError sendControl(const std::vector<std::uint8_t>& bytes);
    void answer(std::uint8_t verb, std::uint8_t option);
    // Pumps until the server's answer to command has come, or timeoutMs passes.
    PortError awaitReply(std::uint8_t command, int timeoutMs);
    PortError fail(PortError e);

    Kind kind_;
    int fd_ = -1;
    std::string device_;
    std::uint32_t speed_ = 115200;
    std::vector<std::uint8_t> rx_;
    std::size_t rxPos_ = 0;
    telnet::Decoder decoder_;
    std::vector<telnet::Event> events_;
    std::array<bool, 256> localOn_{};   // options we perform (we said WILL)
    std::array<bool, 256> remoteOn_{};  // options we asked the server to perform (DO)
    bool comPortRefused_ = false;
    std::array<bool, 256> replied_{};  // COM-PORT answers seen since the last ask
    std::uint32_t serverBaud_ = 0;
    std::uint8_t lineState_ = 0, modemState_ = 0;
    std::vector<std::uint8_t> txBuf_;
};

}  // namespace zep
