// The baud-rate auto-set, as a sequence of steps: the link and the flash worker
// take the same steps, each over its own port and with its own way of waiting.
#pragma once

#include <cstdint>

namespace zep {

// What one side does for each step of the auto-set.
class AutoSetSteps {
public:
    virtual ~AutoSetSteps() = default;
    // One raw byte to the board.
    virtual void sendByte(std::uint8_t byte) = 0;
    virtual void writeRegister(std::uint8_t reg, std::uint8_t value) = 0;
    // The board register's value; -1 when no answer came.
    virtual int readRegister(std::uint8_t reg) = 0;
    // False when the auto-set has to stop (cancelled, the port failed).
    virtual bool pause(std::uint32_t ms) = 0;
    // True when the side cannot go on after a failed probe.
    virtual bool stopped() const { return false; }
    // Both sides back at the board's default speed (the PC side alone: the board
    // falls back to it by itself).
    virtual bool toDefaultSpeed() = 0;
    // At the default speed, tells the board the speed code of cbBaudRate item, waits
    // for it to switch and moves the PC side there too.
    virtual bool toSpeed(int item) = 0;
};

// The auto-set for cbBaudRate item: nothing at the default speed; otherwise two
// nudges, the probe at the current speed (register 0 reads 0, register 1 reads back
// what was written) and, when that fails, both sides moved again from the default
// speed and checked three times. False when the board does not answer at the end,
// or a step asked to stop.
bool RunAutoSet(int item, AutoSetSteps& steps);

}  // namespace zep
