#include "platform/serialport_net.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/speeds.h"
#include "platform/clock.h"

namespace zep {

namespace {

using telnet::kIac;

constexpr int kConnectTimeoutMs = 3000;
constexpr int kBusyServerMs = 3000;
// How long a raw connection is watched for the server closing it at once.
constexpr int kRawSettleMs = 50;
// How long a close waits for the server to close its side.
constexpr int kCloseLingerMs = 500;
// How long the server gets to agree the options and to answer a speed change.
constexpr int kReplyTimeoutMs = 2000;
// How long write() waits for a socket that takes no bytes at all.
constexpr int kStallLimitMs = 2000;

int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::chrono::steady_clock::time_point after(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// poll() on one descriptor, resumed after signals until the deadline.
int pollOne(int fd, short events, int timeoutMs, short& revents) {
    const auto deadline = after(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0) {
            revents = p.revents;
            return r;
        }
        if (errno != EINTR) return -1;
        timeoutMs = msLeft(deadline);
    }
}

PortError socketError(int err) {
    return err == ECONNRESET || err == EPIPE || err == ENOTCONN ? PortError::HungUp : PortError::Io;
}

bool acceptLocal(std::uint8_t option) {
    return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead ||
           option == telnet::kOptComPort;
}
bool acceptRemote(std::uint8_t option) {
    return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead;
}

}  // namespace

bool ParseNetAddress(std::string_view device, std::string& host, std::string& port) {
    const std::size_t sep = device.find("://");
    if (sep == std::string_view::npos) return false;
    std::string_view rest = device.substr(sep + 3);
    std::size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = std::string(rest.substr(1, close - 1));
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = std::string(rest.substr(0, colon));
        if (host.find(':') != std::string::npos) return false;  // a v6 address needs its brackets
    }
    const std::string_view digits = rest.substr(colon + 1);
    if (host.empty() || digits.empty() || digits.size() > 5) return false;
    unsigned long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n < 1 || n > 65535) return false;
    port = std::string(digits);
    return true;
}

NetSerialPort::~NetSerialPort() { close(); }

PortError NetSerialPort::open(const std::string& device) {
    close();
    device_ = device;
    std::string host, port;
    if (!ParseNetAddress(device, host, port)) return PortError::BadAddress;
    // A server that serves one client at a time (ser2net) takes a moment to let the
    // line go after the last one left, and drops a connection that comes meanwhile:
    // the port closing and opening again (as at a speed change) is given that moment.
    const auto until = after(kBusyServerMs);
    for (;;) {
        if (const PortError e = connectTo(host, port); e != PortError::None) return e;
        PortError e = kind_ == Kind::Rfc2217 ? negotiate() : acceptedRaw();
        if (e == PortError::None) return e;
        close();
        if (e != PortError::HungUp || msLeft(until) <= 0) return e;
        clock().sleepMs(50);
    }
}

PortError NetSerialPort::connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr)
        return PortError::NotFound;
    PortError result = PortError::Unreachable;
    for (addrinfo* a = list; a != nullptr && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            short revents = 0;
            int err = 0;
            socklen_t len = sizeof err;
            r = pollOne(fd, POLLOUT, kConnectTimeoutMs, revents) > 0 &&
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0
                    ? 0
                    : -1;
        }
        if (r != 0) {
            ::close(fd);
            continue;
        }
        // Requests are a few bytes each and wait for their reply: send them at once.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fd_ = fd;
        result = PortError::None;
    }
    ::freeaddrinfo(list);
    return result;
}

PortError NetSerialPort::acceptedRaw() {
    // A busy server may first say so in text and then close: the close is what tells.
    // Bytes from the board stay queued for the link.
    const auto until = after(kRawSettleMs);
    for (int left = kRawSettleMs; left > 0; left = msLeft(until)) {
        short revents = 0;
        if (pollOne(fd_, POLLRDHUP, left, revents) <= 0) return PortError::None;
        if (revents & (POLLRDHUP | POLLHUP | POLLERR)) return PortError::HungUp;
    }
    return PortError::None;
}

PortError NetSerialPort::negotiate() {
    localOn_ = {};
    remoteOn_ = {};
    comPortRefused_ = false;
    decoder_ = {};
    const std::uint8_t hello[] = {
        kIac, telnet::kWill, telnet::kOptBinary,          kIac, telnet::kDo, telnet::kOptBinary,
        kIac, telnet::kWill, telnet::kOptSuppressGoAhead, kIac, telnet::kDo, telnet::kOptSuppressGoAhead,
        kIac, telnet::kWill, telnet::kOptComPort};
    for (const std::uint8_t o : {telnet::kOptBinary, telnet::kOptSuppressGoAhead, telnet::kOptComPort})
        localOn_[o] = true;
    for (const std::uint8_t o : {telnet::kOptBinary, telnet::kOptSuppressGoAhead}) remoteOn_[o] = true;
    if (const PortError e = sendAll(hello, sizeof hello); e != PortError::None) return e;
    // The line is set up once the server has said it does the COM-PORT-OPTION: its
    // answer to the speed says so, whether or not its DO came first.
    replied_ = {};
    const std::uint8_t commands[][2] = {{telnet::kSetDataSize, 8},
                                        {telnet::kSetParity, 1},  // none
                                        {telnet::kSetStopSize, 1},
                                        {telnet::kSetControl, 1}};  // no flow control
    std::vector<std::uint8_t> setup = telnet::ComPortCommand(telnet::kSetBaudRate, telnet::BaudValue(speed_));
    for (const auto& c : commands) {
        const auto bytes = telnet::ComPortCommand(c[0], {c[1]});
        setup.insert(setup.end(), bytes.begin(), bytes.end());
    }
    if (const PortError e = sendControl(setup); e != PortError::None) return e;
    if (const PortError e = awaitReply(telnet::kSetBaudRate, kReplyTimeoutMs); e != PortError::None) return e;
    if (serverBaud_ != speed_) return PortError::BadSpeed;
    return PortError::None;
}

PortError NetSerialPort::fail(PortError e) {
    close();
    return e;
}

void NetSerialPort::close() {
    if (fd_ >= 0) {
        // A server that serves one client at a time lets the line go once it has seen
        // the client leave: half-close and wait (a little) for it to close its side,
        // so that the next connection, ours or another program's, is not dropped.
        ::shutdown(fd_, SHUT_WR);
        const auto until = after(kCloseLingerMs);
        std::uint8_t sink[512];
        for (;;) {
            short revents = 0;
            const int left = msLeft(until);
            if (left <= 0 || pollOne(fd_, POLLIN, left, revents) <= 0) break;
            const ssize_t got = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        ::close(fd_);
    }
    fd_ = -1;
    rx_.clear();
    rxPos_ = 0;
}

PortError NetSerialPort::setSpeed(std::uint32_t baud) {
    if (SpeedOfBaud(baud) == nullptr) return PortError::BadSpeed;
    if (baud == speed_) return PortError::None;
    if (kind_ == Kind::Socket) return PortError::Unsupported;
    if (fd_ < 0) {
        speed_ = baud;
        return PortError::None;
    }
    replied_[telnet::kSetBaudRate] = false;
    if (const PortError e =
            sendControl(telnet::ComPortCommand(telnet::kSetBaudRate, telnet::BaudValue(baud)));
        e != PortError::None)
        return e;
    if (const PortError e = awaitReply(telnet::kSetBaudRate, kReplyTimeoutMs); e != PortError::None) return e;
    if (serverBaud_ != baud) {
        // The server took another speed: ask for the one the line had.
        replied_[telnet::kSetBaudRate] = false;
        (void)sendControl(telnet::ComPortCommand(telnet::kSetBaudRate, telnet::BaudValue(speed_)));
        (void)awaitReply(telnet::kSetBaudRate, kReplyTimeoutMs);
        return PortError::BadSpeed;
    }
    speed_ = baud;
    return PortError::None;
}

PortError NetSerialPort::awaitReply(std::uint8_t command, int timeoutMs) {
    const auto deadline = after(timeoutMs);
    while (!replied_[command]) {
        if (comPortRefused_) return PortError::Unsupported;
        const int left = msLeft(deadline);
        if (left <= 0) return PortError::Io;
        if (const PortError e = pump(left); e != PortError::None) return fail(e);
    }
    return PortError::None;
}

PortError NetSerialPort::pump(int timeoutMs) {
    std::uint8_t buf[16384];
    short revents = 0;
    const int r = pollOne(fd_, POLLIN, timeoutMs > 0 ? timeoutMs : 0, revents);
    if (r < 0) return PortError::Io;
    if (r == 0) return PortError::None;
    if ((revents & POLLIN) == 0) return (revents & POLLNVAL) ? PortError::Io : PortError::HungUp;
    for (;;) {
        const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
        if (got == 0) return PortError::HungUp;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return PortError::None;
            return socketError(errno);
        }
        // A server that sends without TCP_NODELAY waits for our acknowledgement before
        // its next small segment; acknowledge at once rather than after the delayed-ACK
        // time (up to 40 ms a block). Linux drops the setting again, so it is renewed.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        if (rxPos_ == rx_.size()) {
            rx_.clear();
            rxPos_ = 0;
        }
        if (kind_ == Kind::Socket) {
            rx_.insert(rx_.end(), buf, buf + got);
        } else {
            events_.clear();
            decoder_.feed(buf, static_cast<std::size_t>(got), rx_, events_);
            for (const telnet::Event& e : events_) handle(e);
        }
        if (static_cast<std::size_t>(got) < sizeof buf) return PortError::None;
    }
}

void NetSerialPort::answer(std::uint8_t verb, std::uint8_t option) {
    (void)sendControl({kIac, verb, option});
}

void NetSerialPort::handle(const telnet::Event& e) {
    if (e.kind == telnet::Event::Negotiation) {
        const std::uint8_t o = e.option;
        // Answer only a change of state, so that two ends never echo each other.
        switch (e.verb) {
            case telnet::kDo:
                if (!acceptLocal(o)) {
                    answer(telnet::kWont, o);
                } else if (!localOn_[o]) {
                    localOn_[o] = true;
                    answer(telnet::kWill, o);
                }
                break;
            case telnet::kDont:
                if (o == telnet::kOptComPort) comPortRefused_ = true;
                if (localOn_[o]) {
                    localOn_[o] = false;
                    answer(telnet::kWont, o);
                }
                break;
            case telnet::kWill:
                if (!acceptRemote(o)) {
                    answer(telnet::kDont, o);
                } else if (!remoteOn_[o]) {
                    remoteOn_[o] = true;
                    answer(telnet::kDo, o);
                }
                break;
            case telnet::kWont:
                if (remoteOn_[o]) {
                    remoteOn_[o] = false;
                    answer(telnet::kDont, o);
                }
                break;
            default:
                break;
        }
        return;
    }
    if (e.option != telnet::kOptComPort || e.payload.empty()) return;
    const std::uint8_t command = e.payload[0];
    if (command < telnet::kServerOffset) return;  // a client's command: not ours to answer
    const std::uint8_t asked = static_cast<std::uint8_t>(command - telnet::kServerOffset);
    if (asked == telnet::kSetBaudRate && e.payload.size() >= 5)
        serverBaud_ = (std::uint32_t{e.payload[1]} << 24) | (std::uint32_t{e.payload[2]} << 16) |
                      (std::uint32_t{e.payload[3]} << 8) | e.payload[4];
    if (asked == telnet::kNotifyLineState && e.payload.size() >= 2) lineState_ = e.payload[1];
    if (asked == telnet::kNotifyModemState && e.payload.size() >= 2) modemState_ = e.payload[1];
    replied_[asked] = true;
}

PortError NetSerialPort::sendAll(const std::uint8_t* data, std::size_t n) {
    std::size_t sent = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (sent < n) {
        const ssize_t w = ::send(fd_, data + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return socketError(errno);
        const int left = msLeft(lastProgress + std::chrono::milliseconds(kStallLimitMs));
        short revents = 0;
        const int r = left > 0 ? pollOne(fd_, POLLOUT, left, revents) : 0;
        if (r > 0 && (revents & (POLLHUP | POLLERR))) return PortError::HungUp;
        if (r <= 0 || (revents & POLLNVAL)) return PortError::Io;
    }
    return PortError::None;
}

PortError NetSerialPort::sendControl(const std::vector<std::uint8_t>& bytes) {
    if (fd_ < 0) return PortError::Closed;
    return sendAll(bytes.data(), bytes.size());
}

IoResult NetSerialPort::write(const std::uint8_t* data, std::size_t n) {
    IoResult res;
    if (fd_ < 0) {
        res.error = PortError::Closed;
        return res;
    }
    if (kind_ == Kind::Socket) {
        res.error = sendAll(data, n);
    } else {
        txBuf_.clear();
        telnet::AppendEscaped(data, n, txBuf_);
        res.error = sendAll(txBuf_.data(), txBuf_.size());
    }
    if (res.ok()) res.count = n;
    return res;
}

IoResult NetSerialPort::read(std::uint8_t* buf, std::size_t max, int timeoutMs) {
    IoResult res;
    if (fd_ < 0) {
        res.error = PortError::Closed;
        return res;
    }
    if (max == 0) return res;
    const auto deadline = after(timeoutMs > 0 ? timeoutMs : 0);
    // Telnet commands alone give no data: keep waiting until data or the deadline.
    while (rxPos_ == rx_.size()) {
        if (const PortError e = pump(msLeft(deadline)); e != PortError::None) {
            res.error = e;
            return res;
        }
        if (msLeft(deadline) <= 0) break;
    }
    const std::size_t n = std::min(max, rx_.size() - rxPos_);
    if (n == 0) return res;  // nothing came in time (and an empty buffer has no data())
    std::memcpy(buf, rx_.data() + rxPos_, n);
    rxPos_ += n;
    res.count = n;
    return res;
}

void NetSerialPort::purge() {
    if (fd_ < 0) return;
    for (int i = 0; i < 64; ++i) {
        const std::size_t before = rx_.size();
        if (pump(0) != PortError::None || rx_.size() == before) break;
    }
    rx_.clear();
    rxPos_ = 0;
    if (kind_ == Kind::Rfc2217)
        (void)sendControl(telnet::ComPortCommand(telnet::kPurgeData, {1}));  // the server's receive buffer
}

std::size_t NetSerialPort::inQueue() {
    if (fd_ < 0) return 0;
    (void)pump(0);
    return rx_.size() - rxPos_;
}

std::size_t NetSerialPort::outQueue() {
    if (fd_ < 0) return 0;
    int n = 0;
    if (::ioctl(fd_, SIOCOUTQ, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

}  // namespace zep
