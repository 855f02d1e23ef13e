// The board's flash loader: the registers 0x20..0x2D of the board's flash interface,
// the burst data port, the loader's command cycles and the serial-flash controller,
// over one flash chip (parallel NOR or serial).
//
// Registers (the burst count K is register 0x04 on ZP6610, 0x25 on the others):
//   0x20  transfer mode: bit 0 handshake (8032 families: burst writes echo each byte
//         at once), bit 2 retry (a byte whose read-back differs is programmed again)
//   0x21..0x23  flash address, low to high (24 bits)
//   K     bytes of the next burst minus one
//   0x24  data port: 0xA4 reads a burst of K + 1 bytes from the address, which
//         advances after each byte; 0x24 followed by K + 1 bytes writes a burst, the
//         address advancing before each byte (so a program address is preset one low)
//   0x26  chip erase (a lone byte on the 8032 families, a register pair on ZP6610)
//   0x28  loader command: the unlock cycle AA at U, 55 at U / 2, then the byte at U,
//         where U is the address register; U is kept for the loader's own program
//         and erase cycles
//   0x29  one bus write of the byte at the address
//   0x2A  bus set-up: kept, no effect
//   0x2C, 0x2D  index and data of the serial-flash controller (0xAD reads)
//
// Read-back of burst writes: with handshake on (not on ZP6610) every programmed byte
// is echoed at once. Otherwise the loader answers one byte late: while a byte is
// pending, every byte the data port sends pushes the pending one out and takes its
// place; with nothing pending a burst read answers directly and a burst write's
// first echo is preceded by the lead byte 0x5A. Register writes, register 0 among
// them, leave a pending byte where it is.
//
// The serial-flash controller runs on the line's clock: each byte received is ten
// bit times after the one before (or later, by the board's clock), so a serial chip
// busy with a page program or an erase sees the host's next command when it would
// reach a real one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "family.h"
#include "flash_chips.h"
#include "nor_flash.h"
#include "spi_flash.h"

namespace zep::sim {

struct FlashSetup {
    std::optional<ChipModel> chip;  // none: nothing on the flash bus
    double timeScale = 1.0;         // multiplies erase times; 0 = at once
};

struct LoaderStats {
    std::uint64_t burstReads = 0;
    std::uint64_t burstWrites = 0;
    std::uint64_t loaderCommands = 0;
    std::uint64_t chipEraseCommands = 0;  // 0x26
    std::uint64_t abandonedBursts = 0;    // burst writes cut short by a pause or hang-up
};

class FlashLoader {
public:
    static constexpr std::uint8_t kLeadByte = 0x5A;

    FlashLoader(Family family, const FlashSetup& setup, std::array<std::uint8_t, 128>& regs);

    // The loader owns the line (the firmware is quiet): after an upgrade request or
    // the loader's link mode in register 0 (0x30 on ZP6610, 0x10 on the others).
    bool active() const { return active_; }
    void setActive(bool on) { active_ = on; }
    // Register 0 was written.
    void linkMode(std::uint8_t value);
    // A byte came in on the line at baud (before it is acted on).
    void lineByte(std::uint64_t nowMs, std::uint32_t baud);

    std::uint8_t burstCountRegister() const { return family_ == Family::ZP6610 ? 0x04 : 0x25; }
    // A register pair reached one of the loader's registers (already stored).
    void registerWritten(std::uint8_t reg, std::uint8_t value, std::uint64_t nowMs,
                         std::vector<std::uint8_t>& out);
    std::uint8_t spiRead() const;

    void burstRead(std::uint64_t nowMs, std::vector<std::uint8_t>& out);
    void beginBurstWrite();
    bool inBurstWrite() const { return writeLeft_ > 0; }
    void burstWriteByte(std::uint8_t b, std::uint64_t nowMs, std::vector<std::uint8_t>& out);
    void chipErase(std::uint64_t nowMs);
    // The line went away or paused mid-burst: forget the burst and the pending byte.
    void abandon();

    bool hasPending() const { return pending_.has_value(); }
    // Microseconds the loader has spent programming since the last call (the chip's
    // program time per byte, times the time scale): a paced line takes no new bytes
    // meanwhile, beyond what its UART holds.
    double takeProgramUs() {
        const double us = programUs_;
        programUs_ = 0;
        return us;
    }
    NorFlash* nor() { return nor_.get(); }
    const NorFlash* nor() const { return nor_.get(); }
    SpiFlash* spi() { return spi_.get(); }
    const SpiFlash* spi() const { return spi_.get(); }
    const ChipModel* chip() const;
    std::vector<std::uint8_t>* cells();
    const std::vector<std::uint8_t>* cells() const;
    const LoaderStats& stats() const { return stats_; }

private:
    std::uint32_t address() const;
    void setAddress(std::uint32_t a);
    std::uint8_t busRead(std::uint32_t a, std::uint64_t nowMs);
    void busWrite(std::uint32_t a, std::uint8_t d, std::uint64_t nowMs);
    void unlockCycle(std::uint8_t command, std::uint64_t nowMs);
    bool echoAtOnce() const;
    void send(std::uint8_t b, std::vector<std::uint8_t>& out);

    Family family_;
    std::array<std::uint8_t, 128>& regs_;
    std::unique_ptr<NorFlash> nor_;
    std::unique_ptr<SpiFlash> spi_;
    SpiController controller_;
    bool active_ = false;
    std::uint32_t unlock_ = 0x5555;
    std::uint64_t lineUs_ = 0;
    std::uint32_t writeLeft_ = 0;
    std::optional<std::uint8_t> pending_;
    double timeScale_;
    double programUs_ = 0;
    LoaderStats stats_;
};

}  // namespace zep::sim
