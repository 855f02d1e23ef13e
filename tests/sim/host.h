// The host's end of the virtual board's line, with plain POSIX calls: what the tool's
// serial port does, without the tool.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zepsimtest {

using Bytes = std::vector<std::uint8_t>;

class Host {
public:
    Host() = default;
    explicit Host(const std::string& path, speed_t speed = B115200) { open(path, speed); }
    ~Host() { close(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool open(const std::string& path, speed_t speed = B115200);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void setSpeed(speed_t speed);
    void write(const Bytes& bytes);
    // Reads exactly n bytes, or what came before timeoutMs passed.
    Bytes read(std::size_t n, int timeoutMs = 3000);
    // Everything that arrives within ms (for checks that nothing comes).
    Bytes drain(int ms);
    // Reads one board register the way the link does: 0x80 | reg, one byte back.
    int readRegister(std::uint8_t reg);

private:
    int fd_ = -1;
};

// The command carriage, restated: each command byte as the register write 50 b on
// the 8032 families, groups of four behind 30 on ZP6610.
Bytes byteCarriage(const Bytes& command);
Bytes wordCarriage(const Bytes& command);

}  // namespace zepsimtest
