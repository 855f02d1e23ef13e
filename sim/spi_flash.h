// A JEDEC serial (SPI) flash chip, and the board's serial-flash controller that the
// flash loader reaches through its index and data registers 0x2C and 0x2D.
//
// Controller registers:
//   0     control: 0x04 runs a transaction (bit 2 reads 1 while it runs), 0x02 reads
//         the status into 2, 0x81 reads the next byte into 3, 0x90 programs 7
//   1     transaction length in bytes, shifted left by 3 (0x08 one byte .. 0x30 six)
//   2     status byte of the last status read
//   3     data byte of the last read-next
//   4..6  written: read / byte-program address, low to high, which read-next and
//         byte-program advance inside the controller (the registers keep what was
//         written). Read, 4 gives the data byte of the last read-next (the host adds
//         it up for the backup's sum); 5 and 6 read back what was written
//   7     data of the next byte-program
//   8..13 transaction bytes: 13 the opcode, then 12 down to 8
//   14..16 bytes clocked in: each enters 14, pushing 14 into 15 and 15 into 16
//   0x1B  bit 2: a serial flash is fitted (read only)
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "flash_chips.h"

namespace zep::sim {

class SpiFlash {
public:
    SpiFlash(const ChipModel& model, double timeScale);

    const ChipModel& model() const { return model_; }
    // One transaction (chip select low for all of mosi) at nowUs on the board's line
    // clock; returns what the chip clocked out, byte for byte. A page program, an
    // erase or a status write keeps the chip busy (status bit 0, WIP) for its time,
    // and a busy chip hears nothing but status reads.
    std::vector<std::uint8_t> transfer(const std::vector<std::uint8_t>& mosi, std::uint64_t nowUs);
    bool busy(std::uint64_t nowUs) const { return nowUs < busyUntilUs_; }
    std::uint8_t status(std::uint64_t nowUs) const;

    std::vector<std::uint8_t>& cells() { return cells_; }
    const std::vector<std::uint8_t>& cells() const { return cells_; }
    std::uint64_t programs() const { return programs_; }
    std::uint64_t chipErases() const { return chipErases_; }
    // Commands other than status reads that came while the chip was busy.
    std::uint64_t ignoredWhileBusy() const { return ignoredWhileBusy_; }

private:
    void erase(std::uint32_t from, std::uint32_t size, std::uint32_t ms, std::uint64_t nowUs);
    void busyFor(double us, std::uint64_t nowUs);

    ChipModel model_;
    double timeScale_;
    std::vector<std::uint8_t> cells_;
    std::uint8_t statusBits_;  // block protect bits 2..4
    bool wel_ = false;
    bool ewsr_ = false;
    std::uint64_t busyUntilUs_ = 0;
    std::uint64_t programs_ = 0;
    std::uint64_t ignoredWhileBusy_ = 0;
    std::uint64_t chipErases_ = 0;
};

class SpiController {
public:
    // chip may be null: no serial flash fitted.
    explicit SpiController(SpiFlash* chip) : chip_(chip) {}
    void write(std::uint8_t index, std::uint8_t value, std::uint64_t nowUs);
    std::uint8_t read(std::uint8_t index) const;

private:
    std::vector<std::uint8_t> run(std::vector<std::uint8_t> mosi, std::uint64_t nowUs);

    SpiFlash* chip_;
    std::array<std::uint8_t, 32> regs_{};
    std::uint32_t address_ = 0;  // read / byte-program address
    std::uint8_t lastRead_ = 0;  // what register 4 reads
};

}  // namespace zep::sim
