// The firmware's debug monitor as it sees its serial line: board registers, the
// speed register, the command carriage, and the command set behind it.
//
// The line speaks in pieces: [reg, value] writes board register reg (< 0x80); a
// single byte 0x80 | reg reads it (the answer is that one byte); on ZP6610 the byte
// 0x30 starts a group of four command bytes. On the other families every command
// byte arrives as a write of register 0x50. A piece left half-received for longer
// than the piece time-out is forgotten, so a lost byte cannot shift every later pair.
//
// The ZP6610 firmware also answers hardware-information requests: the pair 00 20
// followed by up to six data bytes, sent as they are. The request ends at a data
// byte F7, at the sixth data byte, or when the line stays quiet for the piece
// time-out; the answer is four raw bytes, no packet around them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "board_memory.h"
#include "command_set.h"
#include "family.h"
#include "flash_loader.h"

namespace zep::sim {

struct MonitorStats {
    std::uint64_t commands = 0;             // commands executed
    std::uint64_t unknownCommandBytes = 0;  // command bytes dropped to resynchronise
    std::uint64_t expiredPieces = 0;        // half pairs and groups forgotten
    std::uint64_t badSpeedCodes = 0;        // register 2 writes with no such speed
    std::uint64_t upgradeRequests = 0;      // 12 1A (ZP6620) and 64 00 (ZP6630, ZP6640)
    std::uint64_t vgaSwitches = 0;          // the VGA-port switch code, recognised
    std::uint64_t hwInfoRequests = 0;       // hardware-information requests answered
};

// The 8 bytes that switch the board's debug link to its VGA port: four writes of
// register 0x7E spelling "VGA!". As register pairs they disturb nothing else.
inline constexpr std::array<std::uint8_t, 8> kVgaSwitchCode{0x7E, 0x56, 0x7E, 0x47, 0x7E, 0x41, 0x7E, 0x21};

class DebugMonitor {
public:
    static constexpr std::uint32_t kDefaultBaud = 115200;

    DebugMonitor(Family family, std::uint32_t pieceTimeoutMs, const FlashSetup& flash = {});

    // One byte as the board's UART delivered it at time nowMs (ms). Whatever the
    // board answers is appended to out, whole packets at a time. afterQuiet false:
    // the byte was already waiting behind the previous one (the line was never seen
    // idle in between), so however late the board got to it, no piece expires.
    void receive(std::uint8_t b, std::uint64_t nowMs, std::vector<std::uint8_t>& out, bool afterQuiet = true);
    // Forgets half-received pieces and commands (the line went away).
    void resetLine();
    // The line has been quiet until nowMs: a hardware-information request whose
    // data stopped coming is answered.
    void idle(std::uint64_t nowMs, std::vector<std::uint8_t>& out);
    // The four bytes the firmware answers a hardware-information request's data with.
    static std::array<std::uint8_t, 4> hwInfoAnswer(const std::vector<std::uint8_t>& data);

    Family family() const { return family_; }
    std::uint32_t baud() const { return baud_; }
    std::uint8_t reg(unsigned n) const { return regs_[n & 0x7F]; }
    bool logStopped() const { return logStopped_; }
    // The flash loader owns the line: the firmware prints nothing.
    bool loaderActive() const { return loader_.active(); }
    FlashLoader& loader() { return loader_; }
    const FlashLoader& loader() const { return loader_; }
    const MonitorStats& stats() const { return stats_; }
    BoardMemory& memory() { return *memory_; }
    const BoardMemory& memory() const { return *memory_; }

    // Speed code of board register 2 to baud; 0 for a code with no speed.
    static std::uint32_t baudForCode(std::uint8_t code);

private:
    enum class Piece { None, PairValue, Group, HwInfo };

    void writeRegister(std::uint8_t reg, std::uint8_t value, std::vector<std::uint8_t>& out);
    void matchVgaCode(std::uint8_t reg, std::uint8_t value);
    void commandBytes(const std::uint8_t* b, std::size_t n, std::vector<std::uint8_t>& out);
    void run(const CommandResult& r, std::vector<std::uint8_t>& out);
    void answerHwInfo(std::vector<std::uint8_t>& out);

    Family family_;
    CommandSet commands_;
    std::uint32_t pieceTimeoutMs_;
    std::unique_ptr<BoardMemory> memory_;
    std::array<std::uint8_t, 128> regs_{};
    std::uint32_t baud_ = kDefaultBaud;
    bool logStopped_ = false;

    Piece piece_ = Piece::None;
    std::uint8_t pieceReg_ = 0;
    std::array<std::uint8_t, 4> group_{};
    std::vector<std::uint8_t> hwData_;  // data bytes of a hardware-information request
    std::size_t groupCount_ = 0;
    std::uint64_t lastByteMs_ = 0;
    std::vector<std::uint8_t> pending_;  // command bytes not yet executed
    FlashLoader loader_;
    std::size_t vgaMatched_ = 0;  // bytes of the VGA switch code seen in a row

    MonitorStats stats_;
};

}  // namespace zep::sim
