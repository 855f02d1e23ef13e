// The firmware's remote-control task. A key reaches it three ways: the host writes
// the key code into "_bIRKey0" and sets "_fgIRKeyValid" (the firmware takes it a
// moment later and clears the flag), the ZP6630/ZP6640 key command 19 kk, or a
// press on the board's own remote. Every key taken is stored in "_bIRKey0" and
// logged by name; while "_fgIsAutoTestEnabled" is set the firmware prints nothing
// else and reports each key pressed on its remote to the host instead, as the three
// bytes 'K' 'Y' code.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "board_memory.h"
#include "family.h"
#include "packets.h"

namespace zep::sim {

// Where the shipped maps put the remote's variables: ZP6610 RISC DRAM words
// (maps/map.txt), the 8032 families XDATA bytes (maps/zepfw.M51).
struct RemoteVariables {
    bool dram = false;
    std::uint32_t key = 0;       // _bIRKey0
    std::uint32_t valid = 0;     // _fgIRKeyValid
    std::uint32_t autoTest = 0;  // _fgIsAutoTestEnabled
};
RemoteVariables RemoteVariablesOf(Family family);

// The key of a name or of a code ("IR_PLAY", "0x12", "12") in the family's firmware;
// nullopt for neither.
std::optional<std::uint8_t> RemoteKeyCode(Family family, const std::string& text);
// The firmware's name of a key code ("IR_PLAY"); empty for a code without a key.
std::string RemoteKeyName(Family family, std::uint8_t code);

enum class KeySource { Variables, Command, Remote };

struct TakenKey {
    std::uint8_t code = 0;
    KeySource source = KeySource::Variables;
};

class FirmwareRemote {
public:
    // How long the firmware takes to notice a key written into its variables: well
    // inside the tool's second between two keys.
    static constexpr std::uint64_t kTakeMs = 500;

    explicit FirmwareRemote(Family family) : family_(family), vars_(RemoteVariablesOf(family)) {}

    // A press on the board's own remote, taken at the next poll.
    void press(std::uint8_t code) { pressed_.push_back(code); }
    // One turn of the firmware at nowMs: prints and key reports to send go to out.
    void poll(std::uint64_t nowMs, BoardMemory& memory, std::vector<std::uint8_t>& out);
    // The key command's handler, as each command executes: the key is the firmware's
    // at once ("_bIRKey0"); the key task says so at a later turn, kTakeMs on.
    void takeCommandKeys(std::uint64_t nowMs, BoardMemory& memory);
    // Auto-test key reports are on: the firmware's own prints keep quiet.
    bool autoTestEnabled(const BoardMemory& memory) const;
    const std::vector<TakenKey>& taken() const { return taken_; }

private:
    std::uint32_t readVar(const BoardMemory& m, std::uint32_t address) const;
    void writeVar(BoardMemory& m, std::uint32_t address, std::uint32_t value) const;
    void take(std::uint8_t code, KeySource source, BoardMemory& memory, std::vector<std::uint8_t>& out);
    void say(std::uint8_t code, const BoardMemory& memory, std::vector<std::uint8_t>& out) const;

    struct Said {
        std::uint8_t code;
        std::uint64_t dueMs;
    };
    std::deque<Said> toSay_;  // command keys the key task has still to log
    Family family_;
    RemoteVariables vars_;
    std::deque<std::uint8_t> pressed_;
    std::optional<std::uint64_t> validSinceMs_;
    std::size_t commandKeysSeen_ = 0;
    std::vector<TakenKey> taken_;
};

}  // namespace zep::sim
