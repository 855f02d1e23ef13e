// The board's end of its serial cable: a pseudo-terminal master. The host opens
// the slave as it would open a COM device.
//
// The master sees the slave's termios, so the host's line speed can be read here.
// While no host has the slave open the master reports a hang-up; the board then
// neither reads nor writes (bytes written into an unopened pty would reach the next
// host as stale input).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zep::sim {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Creates a new pseudo-terminal, raw at initialBaud, in the hung-up state until a
    // host opens the slave. Closes the previous one first.
    [[nodiscard]] bool open(std::uint32_t initialBaud, std::string* error);
    void close();
    bool isOpen() const { return master_ >= 0; }
    const std::string& slavePath() const { return slavePath_; }

    enum class Ready { Nothing, Input, HungUp, Failed };
    // Waits up to timeoutMs for input from the host (wantWrite: or for room to write).
    Ready wait(int timeoutMs, bool wantWrite);
    // Non-blocking; -1 when nothing can be moved now.
    ssize_t read(std::uint8_t* buf, std::size_t n);
    ssize_t write(const std::uint8_t* buf, std::size_t n);
    // Bytes the host has written that are still waiting to be read.
    std::size_t available() const;

    // Clears the exclusive-open flag (TIOCEXCL) a host left on the slave: the flag
    // outlives the host's descriptor as long as the master is open, so a host that
    // was killed before it could clear it would lock every later one out (only a
    // privileged process may open an exclusive terminal). Call it once no host has
    // the slave open. False when the flag is stuck on a line nobody holds and this
    // process may not clear it (it cannot open the slave then).
    [[nodiscard]] bool clearExclusive();

    // The host's current line speed in baud (0 when it is not a standard rate).
    std::uint32_t hostBaud() const;

private:
    int master_ = -1;
    std::string slavePath_;
};

// termios speed constant to baud and back (0 / B0 when unknown).
std::uint32_t baudFromSpeed(unsigned speed);
unsigned speedFromBaud(std::uint32_t baud);

}  // namespace zep::sim
