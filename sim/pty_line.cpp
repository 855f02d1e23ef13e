#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zep::sim {

namespace {

struct SpeedEntry {
    speed_t speed;
    std::uint32_t baud;
};

constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1500000, 1500000}, {B2000000, 2000000},
};

std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::uint32_t baudFromSpeed(unsigned speed) {
    for (const auto& e : kSpeeds)
        if (e.speed == speed) return e.baud;
    return 0;
}

unsigned speedFromBaud(std::uint32_t baud) {
    for (const auto& e : kSpeeds)
        if (e.baud == baud) return e.speed;
    return B0;
}

PtyLine::~PtyLine() { close(); }

void PtyLine::close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    slavePath_.clear();
}

bool PtyLine::open(std::uint32_t initialBaud, std::string* error) {
    close();
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m < 0) {
        if (error) *error = errorText("posix_openpt");
        return false;
    }
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
        if (error) *error = errorText("grantpt/unlockpt");
        ::close(m);
        return false;
    }
    char name[128];
    if (::ptsname_r(m, name, sizeof name) != 0) {
        if (error) *error = errorText("ptsname");
        ::close(m);
        return false;
    }
    // The slave's settings live as long as the master: raw, no echo, at the board's
    // default speed, whichever host opens it next.
    termios t{};
    if (::tcgetattr(m, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, speedFromBaud(initialBaud));
        ::cfsetospeed(&t, speedFromBaud(initialBaud));
        ::tcsetattr(m, TCSANOW, &t);
    }
    // Opening and closing the slave once puts the master into the hung-up state, so
    // the board can tell that no host is there yet.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s >= 0) ::close(s);
    master_ = m;
    slavePath_ = name;
    return true;
}

PtyLine::Ready PtyLine::wait(int timeoutMs, bool wantWrite) {
    if (master_ < 0) return Ready::Failed;
    pollfd p{master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? Ready::Nothing : Ready::Failed;
    if (r == 0) return Ready::Nothing;
    if (p.revents & POLLIN) return Ready::Input;
    if (p.revents & POLLHUP) return Ready::HungUp;
    if (p.revents & (POLLERR | POLLNVAL)) return Ready::Failed;
    return Ready::Nothing;
}

ssize_t PtyLine::read(std::uint8_t* buf, std::size_t n) {
    if (master_ < 0) return -1;
    return ::read(master_, buf, n);
}

ssize_t PtyLine::write(const std::uint8_t* buf, std::size_t n) {
    if (master_ < 0) return -1;
    return ::write(master_, buf, n);
}

std::size_t PtyLine::available() const {
    int n = 0;
    if (master_ < 0 || ::ioctl(master_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

bool PtyLine::clearExclusive() {
    if (master_ < 0) return true;
    const int s = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) {
        if (errno != EBUSY) return true;
        // A host that has just opened the line again (the link reopens it for every
        // speed change) holds it exclusively by right: only a flag on a line nobody
        // holds is stuck.
        pollfd p{master_, POLLIN, 0};
        return !(::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP));
    }
    ::ioctl(s, TIOCNXCL);
    // Closing the last slave descriptor puts the master back into the hung-up state.
    ::close(s);
    return true;
}

std::uint32_t PtyLine::hostBaud() const {
    termios t{};
    if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return 0;
    return baudFromSpeed(::cfgetospeed(&t));
}

}  // namespace zep::sim
