// A pseudo-terminal for tests: the master end stays with the test, the slave path
// is what the code under test opens as its serial device. Header-only, no Qt.
//
//   zep::test::PtyPair pty;
//   ASSERT_TRUE(pty.ok());
//   port.open(pty.slavePath());
//   pty.writeMaster({0x12, 0x34});
//   auto got = pty.readMaster(3, 1000);
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zep::test {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0) return;
        char name[128];
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0) {
            closeMaster();
            return;
        }
        slave_ = name;
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return slave_; }

    // Closing the master hangs up every open slave.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Writes all bytes to the master (the slave's input), waiting for room up to timeoutMs.
    bool writeMaster(const std::vector<std::uint8_t>& bytes, int timeoutMs = 2000) {
        return writeMaster(bytes.data(), bytes.size(), timeoutMs);
    }
    bool writeMaster(const std::uint8_t* data, std::size_t n, int timeoutMs = 2000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(master_, data + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (!waitFor(POLLOUT, deadline)) return false;
        }
        return true;
    }

    // Collects up to n bytes the slave wrote, waiting at most timeoutMs for each
    // next chunk. Returns early when the slave side is gone.
    std::vector<std::uint8_t> readMaster(std::size_t n, int timeoutMs = 2000) {
        std::vector<std::uint8_t> got;
        std::uint8_t buf[4096];
        while (got.size() < n) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            if (!waitFor(POLLIN, deadline)) break;
            std::size_t want = std::min(sizeof buf, n - got.size());
            ssize_t r = ::read(master_, buf, want);
            if (r > 0) {
                got.insert(got.end(), buf, buf + r);
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;  // EIO: no slave is open any more
            }
        }
        return got;
    }

    // The slave's line settings, seen from the master end.
    termios slaveSettings() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }
    speed_t slaveSpeed() const {
        termios t = slaveSettings();
        return ::cfgetospeed(&t);
    }

    // Whether the slave carries the exclusive-open flag (TIOCEXCL). Root may still
    // open it, so this is how a test run as root sees the flag.
    bool slaveExclusive() const {
        int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == EBUSY;
        int excl = 0;
        bool on = ::ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0;
        ::close(fd);
        return on;
    }

private:
    bool waitFor(short events, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{master_, events, 0};
            int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            // Before the first slave open, and after the last close, the master reports
            // POLLHUP: readable data may still be there, anything else is final.
            if (p.revents & events) return true;
            return false;
        }
    }

    int master_ = -1;
    std::string slave_;
};

}  // namespace zep::test
