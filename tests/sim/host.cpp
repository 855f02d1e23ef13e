/*
 * Works the host's side of the line through one non-blocking descriptor, fd_, which is -1 while
 * nothing is open. Transfers wait in poll, and each wait has a bound. A register read is a write()
 * followed by a timed read(), while the carriage functions only reshape bytes for write().
 */
#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zepsimtest {

bool Host::open(const std::string& path, speed_t speed) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on; cfmakeraw sets
    // neither.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(fd_, TCSANOW, &t);
    return true;
}

void Host::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Host::setSpeed(speed_t speed) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(fd_, TCSANOW, &t);
}

void Host::write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // A full output buffer makes the write fail at once, so wait up to a second for room;
            // on a timeout or hang-up the rest stays unsent.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP))) return;
        }
    }
}

Bytes Host::read(std::size_t n, int timeoutMs) {
    Bytes got;
    // One deadline covers the whole read, so bytes trickling in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        if (!(p.revents & POLLIN)) break;
        std::uint8_t buf[4096];
        const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

Bytes Host::drain(int ms) { return read(1u << 20, ms); }

int Host::readRegister(std::uint8_t reg) {
    write({static_cast<std::uint8_t>(0x80 | reg)});
    const Bytes b = read(1);
    // -1 lies outside 0 to 255, so a missing reply differs from a register holding 0.
    return b.empty() ? -1 : b[0];
}

Bytes byteCarriage(const Bytes& command) {
    Bytes out;
    for (std::uint8_t b : command) {
        out.push_back(0x50);
        out.push_back(b);
    }
    return out;
}

Bytes wordCarriage(const Bytes& command) {
    Bytes out;
    // Only whole groups are carried: of six bytes, the last two are left out.
    for (std::size_t i = 0; i + 4 <= command.size(); i += 4) {
        out.push_back(0x30);
        out.insert(out.end(), command.begin() + static_cast<std::ptrdiff_t>(i),
                   command.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    return out;
}

}  // namespace zepsimtest
