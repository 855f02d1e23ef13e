// Network serial ports: the telnet framing of RFC 2217 on its own, and the port
// against a small server in the test that plays the far end byte by byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/portfactory.h"
#include "platform/serialport_net.h"
#include "platform/telnet.h"

namespace zep {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Telnet, DataIsEscapedAndUnescapedAndCommandsAreFoundWhereverTheStreamIsCut) {
    Bytes escaped;
    const Bytes data{0x01, 0xFF, 0xFF, 0xFA, 0x00};
    telnet::AppendEscaped(data.data(), data.size(), escaped);
    EXPECT_EQ(escaped, (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA, 0x00}));
    EXPECT_EQ(telnet::ComPortCommand(1, telnet::BaudValue(0x00FF1234)),
              (Bytes{0xFF, 0xFA, 44, 1, 0x00, 0xFF, 0xFF, 0x12, 0x34, 0xFF, 0xF0}));

    // Data with a doubled IAC, a DO, a NOP, a server's baud answer holding an IAC,
    // and more data: fed whole and one byte at a time.
    const Bytes stream{'a', 0xFF, 0xFF, 0xFF, 253,  44,   'b',  0xFF, 241, 0xFF, 250, 44,
                       101, 0x00, 0x0E, 0xFF, 0xFF, 0x00, 0xFF, 240,  'c', 0xFF, 0xFF};
    for (const std::size_t step : {stream.size(), std::size_t{1}, std::size_t{2}}) {
        telnet::Decoder d;
        Bytes got;
        std::vector<telnet::Event> events;
        for (std::size_t i = 0; i < stream.size(); i += step)
            d.feed(stream.data() + i, std::min(step, stream.size() - i), got, events);
        EXPECT_EQ(got, (Bytes{'a', 0xFF, 'b', 'c', 0xFF})) << step;
        ASSERT_EQ(events.size(), 2u) << step;
        EXPECT_EQ(events[0].kind, telnet::Event::Negotiation);
        EXPECT_EQ(events[0].verb, 253);
        EXPECT_EQ(events[0].option, 44);
        EXPECT_EQ(events[1].kind, telnet::Event::Subnegotiation);
        EXPECT_EQ(events[1].option, 44);
        EXPECT_EQ(events[1].payload, (Bytes{101, 0x00, 0x0E, 0xFF, 0x00}));
    }
}

TEST(NetAddress, HostAndPortAreTakenApart) {
    struct Case {
        const char* device;
        bool ok;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:2000", true, "127.0.0.1", "2000"},
        {"socket://board.lan:23", true, "board.lan", "23"},
        {"rfc2217://[::1]:65535", true, "::1", "65535"},
        {"rfc2217://::1:2000", false, "", ""},
        {"rfc2217://host", false, "", ""},
        {"rfc2217://host:", false, "", ""},
        {"rfc2217://:2000", false, "", ""},
        {"rfc2217://host:0", false, "", ""},
        {"rfc2217://host:65536", false, "", ""},
        {"rfc2217://host:20x0", false, "", ""},
        {"rfc2217://[::1]2000", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string host, port;
        EXPECT_EQ(ParseNetAddress(c.device, host, port), c.ok) << c.device;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// One connection's far end on a loopback port: what the port sent, and bytes to
// send it.
class FarEnd {
public:
    FarEnd() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~FarEnd() {
        hangUp();
        ::close(listen_);
    }
    std::string url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    bool accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        conn_ = ::accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
    }
    void send(const Bytes& b) { (void)::send(conn_, b.data(), b.size(), MSG_NOSIGNAL); }
    // Everything that arrives within ms of the last byte.
    Bytes take(int ms = 100) {
        Bytes got;
        std::uint8_t buf[4096];
        for (;;) {
            pollfd p{conn_, POLLIN, 0};
            if (::poll(&p, 1, ms) != 1) return got;
            const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
            if (n <= 0) return got;
            got.insert(got.end(), buf, buf + n);
        }
    }
    // Reads until the bytes end with tail (or 5 s pass).
    Bytes takeUntil(const Bytes& tail) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            Bytes more = take(20);
            got.insert(got.end(), more.begin(), more.end());
            if (got.size() >= tail.size() && std::equal(tail.begin(), tail.end(), got.end() - tail.size()))
                break;
        }
        return got;
    }
    void hangUp() {
        if (conn_ >= 0) ::close(conn_);
        conn_ = -1;
    }

private:
    int listen_ = -1, conn_ = -1;
    int port_ = 0;
};

bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The server's part of an open: a DO for the COM-PORT-OPTION, an offer of ECHO the
// port must refuse, and the answers to the line settings.
Bytes serverHello(std::uint32_t baud) {
    Bytes b{0xFF, 253, 44, 0xFF, 251, 1};
    const Bytes speed = telnet::ComPortCommand(101, telnet::BaudValue(baud));
    b.insert(b.end(), speed.begin(), speed.end());
    return b;
}

TEST(Rfc2217Port, OpensWithTheLineSettingsAndEscapesIacBothWays) {
    FarEnd far;
    NetSerialPort port(NetSerialPort::Kind::Rfc2217);
    std::thread server([&] {
        ASSERT_TRUE(far.accept());
        const Bytes hello = far.takeUntil({0xFF, 0xFA, 44, 5, 1, 0xFF, 0xF0});
        // WILL COM-PORT-OPTION, then 115200 8N1 without flow control.
        EXPECT_TRUE(contains(hello, {0xFF, 251, 44}));
        EXPECT_TRUE(contains(hello, {0xFF, 0xFA, 44, 1, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0}));
        EXPECT_TRUE(contains(hello, {0xFF, 0xFA, 44, 2, 8, 0xFF, 0xF0}));
        EXPECT_TRUE(contains(hello, {0xFF, 0xFA, 44, 3, 1, 0xFF, 0xF0}));
        EXPECT_TRUE(contains(hello, {0xFF, 0xFA, 44, 4, 1, 0xFF, 0xF0}));
        far.send(serverHello(115200));
    });
    ASSERT_EQ(port.open(far.url("rfc2217")), PortError::None);
    server.join();
    EXPECT_EQ(port.speed(), 115200u);

    // The refusal of ECHO, then the data with its IAC doubled.
    const Bytes out{0x50, 0xFF, 0x10};
    ASSERT_TRUE(port.write(out.data(), out.size()).ok());
    const Bytes wire = far.take();
    EXPECT_TRUE(contains(wire, {0xFF, 254, 1})) << "DONT ECHO";
    EXPECT_TRUE(contains(wire, {0x50, 0xFF, 0xFF, 0x10}));

    // Telnet commands alone are no data: the read waits its time and gives nothing.
    far.send({0xFF, 241});  // NOP
    std::uint8_t none = 0;
    const IoResult quiet = port.read(&none, 1, 50);
    EXPECT_TRUE(quiet.ok());
    EXPECT_EQ(quiet.count, 0u);

    // A doubled IAC arrives as one byte; a modem-state notice in the middle is read
    // and kept.
    far.send({0x01, 0xFF, 0xFF, 0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0, 0x02});
    Bytes got(8);
    std::size_t n = 0;
    for (int i = 0; i < 10 && n < 3; ++i) n += port.read(got.data() + n, got.size() - n, 200).count;
    got.resize(n);
    EXPECT_EQ(got, (Bytes{0x01, 0xFF, 0x02}));
    EXPECT_EQ(port.modemState(), 0x30);

    // A speed change waits for the server's answer.
    std::thread answer([&] {
        const Bytes asked = far.takeUntil({0xFF, 0xF0});
        EXPECT_TRUE(contains(asked, {0xFF, 0xFA, 44, 1, 0x00, 0x0E, 0x10, 0x00, 0xFF, 0xF0}));
        far.send(telnet::ComPortCommand(101, telnet::BaudValue(921600)));
    });
    EXPECT_EQ(port.setSpeed(921600), PortError::None);
    answer.join();
    EXPECT_EQ(port.speed(), 921600u);

    far.hangUp();
    std::uint8_t b = 0;
    EXPECT_EQ(port.read(&b, 1, 1000).error, PortError::HungUp);
}

TEST(Rfc2217Port, AServerThatRefusesTheOptionOrTheSpeedIsReported) {
    {
        FarEnd far;
        NetSerialPort port(NetSerialPort::Kind::Rfc2217);
        std::thread server([&] {
            ASSERT_TRUE(far.accept());
            (void)far.take();
            far.send({0xFF, 254, 44});  // DONT COM-PORT-OPTION: a plain telnet server
        });
        EXPECT_EQ(port.open(far.url("rfc2217")), PortError::Unsupported);
        server.join();
        EXPECT_FALSE(port.isOpen());
    }
    {
        FarEnd far;
        NetSerialPort port(NetSerialPort::Kind::Rfc2217);
        std::thread server([&] {
            ASSERT_TRUE(far.accept());
            (void)far.takeUntil({0xFF, 0xFA, 44, 5, 1, 0xFF, 0xF0});
            far.send(serverHello(115200));
            (void)far.takeUntil({0xFF, 0xF0});
            far.send(telnet::ComPortCommand(101, telnet::BaudValue(460800)));  // not what was asked
            (void)far.takeUntil({0xFF, 0xF0});
            far.send(telnet::ComPortCommand(101, telnet::BaudValue(115200)));
        });
        ASSERT_EQ(port.open(far.url("rfc2217")), PortError::None);
        EXPECT_EQ(port.setSpeed(921600), PortError::BadSpeed);
        server.join();
        EXPECT_EQ(port.speed(), 115200u);
    }
}

TEST(SocketPort, MovesBytesAsTheyAreAndKeepsTheServersSpeed) {
    FarEnd far;
    std::unique_ptr<SerialPort> port = MakeSerialPort(far.url("socket"));
    std::thread server([&] { ASSERT_TRUE(far.accept()); });
    ASSERT_EQ(port->open(far.url("socket")), PortError::None);
    server.join();
    const Bytes out{0xFF, 0x00, 0xFF};
    ASSERT_TRUE(port->write(out.data(), out.size()).ok());
    EXPECT_EQ(far.take(), out);
    far.send({0xFF, 0xFA, 0x01});
    Bytes got(3);
    std::size_t n = 0;
    for (int i = 0; i < 10 && n < 3; ++i) n += port->read(got.data() + n, 3 - n, 200).count;
    EXPECT_EQ(got, (Bytes{0xFF, 0xFA, 0x01}));

    EXPECT_EQ(port->setSpeed(921600), PortError::Unsupported);
    EXPECT_EQ(port->speed(), 115200u);
    EXPECT_EQ(port->setSpeed(115200), PortError::None);
}

TEST(SocketPort, NoServerIsUnreachable) {
    int port = 0;
    {
        FarEnd gone;  // a port that was free a moment ago
        port = std::stoi(gone.url("socket").substr(sizeof "socket://127.0.0.1:" - 1));
    }
    NetSerialPort p(NetSerialPort::Kind::Socket);
    EXPECT_EQ(p.open("socket://127.0.0.1:" + std::to_string(port)), PortError::Unreachable);
    EXPECT_FALSE(p.isOpen());
}

}  // namespace
}  // namespace zep
