// A parallel NOR flash chip on the board's flash bus, with the AMD/JEDEC command
// set: unlock cycles, autoselect, program (bits only go from 1 to 0), chip and
// sector erase with DQ6 toggling while busy, and reset.
#pragma once

#include <cstdint>
#include <vector>

#include "flash_chips.h"

namespace zep::sim {

// A cell bit that no longer follows program and erase: it always reads as stuck.
struct StuckBit {
    std::uint32_t address = 0;
    std::uint8_t bit = 0;  // 0..7
    bool high = false;     // reads 1 (else 0)
};

struct FlashStats {
    std::uint64_t programs = 0;
    std::uint64_t chipErases = 0;
    std::uint64_t sectorErases = 0;
    std::uint64_t ignoredWhileBusy = 0;  // bus writes while an erase ran
};

class NorFlash {
public:
    // timeScale multiplies the chip's erase times (0: erases finish at once).
    NorFlash(const ChipModel& model, double timeScale);

    const ChipModel& model() const { return model_; }
    std::uint8_t read(std::uint32_t address, std::uint64_t nowMs);
    void write(std::uint32_t address, std::uint8_t data, std::uint64_t nowMs);
    bool busy(std::uint64_t nowMs) const { return nowMs < busyUntilMs_; }
    bool inAutoselect() const { return autoselect_; }

    // The array itself (for loading, saving and checks), without stuck bits.
    std::vector<std::uint8_t>& cells() { return cells_; }
    const std::vector<std::uint8_t>& cells() const { return cells_; }
    // The array as a read shows it (stuck bits applied).
    std::uint8_t peek(std::uint32_t address) const;
    void setStuckBits(std::vector<StuckBit> bits) { stuck_ = std::move(bits); }
    const FlashStats& stats() const { return stats_; }

private:
    enum class Cycle { Read, Unlock1, Unlock2, ProgramSetup, EraseSetup, EraseUnlock1, EraseUnlock2 };

    bool at(std::uint32_t address, std::uint32_t unlock) const { return (address & mask_) == unlock; }
    std::uint8_t idByte(std::uint32_t address) const;
    void program(std::uint32_t address, std::uint8_t data);
    void erase(std::uint32_t from, std::uint32_t size, std::uint32_t ms, std::uint64_t nowMs);

    ChipModel model_;
    double timeScale_;
    std::uint32_t unlock1_, unlock2_, mask_;
    std::vector<std::uint8_t> cells_;
    std::vector<StuckBit> stuck_;
    Cycle cycle_ = Cycle::Read;
    bool autoselect_ = false;
    std::uint64_t busyUntilMs_ = 0;
    bool toggle_ = false;
    FlashStats stats_;
};

}  // namespace zep::sim
