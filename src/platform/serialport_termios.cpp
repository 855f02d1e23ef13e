#include "platform/serialport_termios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/speeds.h"
#include "platform/clock.h"

namespace zep {

namespace {

constexpr std::uint32_t kBusyWaitMs = 1000;
constexpr std::uint32_t kBusyRetryMs = 50;

// The termios code of each link speed, in the order of the speed table.
constexpr speed_t kTermiosSpeeds[kSpeedTable.size()] = {B57600, B115200, B230400, B460800, B921600};

bool speedCode(std::uint32_t baud, speed_t& code) {
    const SpeedRow* row = SpeedOfBaud(baud);
    if (!row) return false;
    code = kTermiosSpeeds[static_cast<std::size_t>(row->item)];
    return true;
}

// Read and write errors: EIO on a tty means the other end is gone (USB adapter
// unplugged, pty master closed).
PortError transferError(int err) { return err == EIO || err == ENXIO ? PortError::HungUp : PortError::Io; }

int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() on one descriptor, resumed after signals until the deadline.
int pollOne(int fd, short events, int timeoutMs, short& revents) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0) {
            revents = p.revents;
            return r;
        }
        if (errno != EINTR) return -1;
        timeoutMs = msLeft(deadline);
    }
}

}  // namespace

PortError portErrorFromOpenErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return PortError::NotFound;
        case EACCES:
        case EPERM:
            return PortError::AccessDenied;
        case EBUSY:
            return PortError::Busy;
        default:
            return PortError::Io;
    }
}

int openExclusiveTty(const std::string& device, PortError& err) {
    // Only a character device can be a serial line; opening anything else (a FIFO
    // would even take the bytes) is refused before it is touched.
    struct stat st {};
    if (::stat(device.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
        err = PortError::NotSerial;
        return -1;
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = portErrorFromOpenErrno(errno);
        return -1;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {  // not a tty (/dev/null): nothing we can talk to
        err = errno == ENOTTY || errno == EINVAL ? PortError::NotSerial : PortError::Io;
        ::close(fd);
        return -1;
    }
    // The lock first, so that a refused lock never leaves our exclusive flag on
    // someone else's line.
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        err = errno == EWOULDBLOCK ? PortError::Busy : PortError::Io;
        ::close(fd);
        return -1;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        err = PortError::Io;
        return -1;
    }
    err = PortError::None;
    return fd;
}

void closeExclusiveTty(int fd) {
    if (fd < 0) return;
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

TermiosSerialPort::~TermiosSerialPort() { close(); }

PortError TermiosSerialPort::open(const std::string& device) {
    close();
    device_ = device;
    PortError err;
    int fd = openExclusiveTty(device, err);
    // A line held for a moment by another program (a modem manager probing a new
    // adapter, a tool that is just letting it go) is asked again for a second.
    for (std::uint32_t waited = 0; fd < 0 && err == PortError::Busy && waited < kBusyWaitMs;
         waited += kBusyRetryMs) {
        clock().sleepMs(kBusyRetryMs);
        fd = openExclusiveTty(device, err);
    }
    if (fd < 0) return err;
    fd_ = fd;
    err = applyLineSettings(speed_);
    if (err != PortError::None) {
        close();
        return err;
    }
    // What waits in the driver is from before this open: the board went on talking
    // while nobody listened, so its end need not join what comes next (a pseudo-
    // terminal keeps it across a reopen, and a receiver starting in the old stream
    // would take the new one's bytes for the rest of an old packet).
    ::tcflush(fd_, TCIFLUSH);
    return err;
}

void TermiosSerialPort::close() {
    closeExclusiveTty(fd_);
    fd_ = -1;
}

PortError TermiosSerialPort::applyLineSettings(std::uint32_t baud) {
    speed_t code;
    if (!speedCode(baud, code)) return PortError::BadSpeed;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return transferError(errno);
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0) return PortError::BadSpeed;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return transferError(errno);
    // tcsetattr succeeds when any part of the change took; check that the speed did.
    termios now{};
    if (::tcgetattr(fd_, &now) != 0) return transferError(errno);
    if (::cfgetospeed(&now) != code) return PortError::BadSpeed;
    return PortError::None;
}

PortError TermiosSerialPort::setSpeed(std::uint32_t baud) {
    speed_t code;
    if (!speedCode(baud, code)) return PortError::BadSpeed;
    if (fd_ >= 0) {
        PortError err = applyLineSettings(baud);
        if (err != PortError::None) {
            // Leave the line as it was.
            (void)applyLineSettings(speed_);
            return err;
        }
    }
    speed_ = baud;
    return PortError::None;
}

IoResult TermiosSerialPort::write(const std::uint8_t* data, std::size_t n) {
    IoResult res;
    if (fd_ < 0) {
        res.error = PortError::Closed;
        return res;
    }
    auto lastProgress = std::chrono::steady_clock::now();
    while (res.count < n) {
        ssize_t w = ::write(fd_, data + res.count, n - res.count);
        if (w > 0) {
            res.count += static_cast<std::size_t>(w);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            res.error = transferError(errno);
            return res;
        }
        // The output queue is full: wait for room, but not for ever.
        int left = msLeft(lastProgress + std::chrono::milliseconds(stallLimitMs_));
        short revents = 0;
        int r = left > 0 ? pollOne(fd_, POLLOUT, left, revents) : 0;
        if (r > 0 && (revents & (POLLHUP | POLLERR))) {
            res.error = PortError::HungUp;
            return res;
        }
        if (r <= 0 || (revents & POLLNVAL)) {  // stalled, or the descriptor is unusable
            res.error = PortError::Io;
            return res;
        }
    }
    return res;
}

IoResult TermiosSerialPort::writeByte(std::uint8_t b) { return write(&b, 1); }

IoResult TermiosSerialPort::read(std::uint8_t* buf, std::size_t max, int timeoutMs) {
    IoResult res;
    if (fd_ < 0) {
        res.error = PortError::Closed;
        return res;
    }
    if (max == 0) return res;
    // poll() also moves bytes the other end has just written into the input queue,
    // so a zero time-out still sees them.
    short revents = 0;
    int r = pollOne(fd_, POLLIN, timeoutMs > 0 ? timeoutMs : 0, revents);
    if (r < 0) {
        res.error = PortError::Io;
        return res;
    }
    if (r == 0) return res;
    if (revents & POLLIN) {
        ssize_t got;
        do {
            got = ::read(fd_, buf, max);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            res.count = static_cast<std::size_t>(got);
        } else if (got == 0) {
            // Readable yet empty: the line is gone. Reporting it keeps callers from spinning.
            res.error = PortError::HungUp;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            res.error = transferError(errno);
        }
        return res;
    }
    if (revents & (POLLHUP | POLLERR)) {
        res.error = PortError::HungUp;
    } else if (revents & POLLNVAL) {
        res.error = PortError::Io;
    }
    return res;
}

void TermiosSerialPort::purge() {
    if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

std::size_t TermiosSerialPort::inQueue() {
    if (fd_ < 0) return 0;
    short revents = 0;
    (void)pollOne(fd_, POLLIN, 0, revents);  // let just-written bytes reach the queue
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

void TermiosSerialPort::drain() {
    if (fd_ < 0) return;
    while (::tcdrain(fd_) != 0 && errno == EINTR) {
    }
}

std::size_t TermiosSerialPort::outQueue() {
    if (fd_ < 0) return 0;
    int n = 0;
    if (::ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

std::unique_ptr<SerialPort> makeTermiosSerialPort() { return std::make_unique<TermiosSerialPort>(); }

}  // namespace zep
