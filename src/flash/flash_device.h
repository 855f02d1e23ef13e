// One flash chip behind the loader, as the jobs see it: its name and size, its
// erases, and block reads and programming with their checks. The chip drivers
// (ParallelChip for parallel NOR, SerialChip for serial flash) implement it over the
// LoaderPort; the jobs (upgrade, backup, CPPM key) use it without knowing which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zep::flash {

class ParallelChip;

// What some parallel chips need beyond the common command set, decided once, when
// the chip is identified (see QuirksOf).
struct ChipQuirks {
    // The old SST and AMIC parts: a pause between chip-erase attempts and after the
    // erase, and the loader's reset after it.
    bool pausedChipErase = false;
    // The chip erase takes up to 30 s instead of 8 s.
    bool longChipErase = false;
    // Reset to read mode before each programmed block.
    bool resetBeforeBlock = false;
    // The small boot-block part whose last 8 KB sector the CPPM key job keeps.
    bool keepsLastSector = false;
    bool operator==(const ChipQuirks&) const = default;
};

// The quirks of the parallel row at position, identified by these ids (0 0 when no
// row matched).
[[nodiscard]] ChipQuirks QuirksOf(std::size_t position, std::uint8_t manufacturer, std::uint8_t device);

constexpr std::size_t kFlashBlock = 256;

class FlashDevice {
public:
    virtual ~FlashDevice() = default;

    [[nodiscard]] virtual const char* name() const = 0;
    [[nodiscard]] virtual std::uint32_t size() const = 0;
    // False on the catch-all row: nothing recognisable answered the identification.
    [[nodiscard]] virtual bool known() const = 0;
    // The whole chip, in one erase command (the Erase job).
    [[nodiscard]] virtual bool chipErase() = 0;
    // The erase an upgrade starts with.
    [[nodiscard]] virtual bool eraseForUpgrade() = 0;
    // Why the last eraseForUpgrade failed: the error-table number, and a text where
    // the table's line would not say what went wrong.
    struct EraseFailure {
        int error = 8;
        std::string text;
    };
    [[nodiscard]] virtual EraseFailure eraseFailure() const { return {}; }
    // One block at a into block(); blockSum() is its sum.
    [[nodiscard]] virtual bool readBlock(std::uint32_t a) = 0;
    // One attempt at programming the block src at a and checking it: 1 right,
    // 0 wrong, -1 the link failed.
    [[nodiscard]] virtual int programChecked(std::uint32_t a, const std::uint8_t* src) = 0;
    // What is left to check once the last block is programmed; false when it is wrong
    // or the link failed.
    [[nodiscard]] virtual bool checkLast() { return true; }
    // Waits until the loader has taken everything sent that no check waited for
    // (programming with verify off); false when the link failed or was stopped.
    [[nodiscard]] virtual bool settle() { return true; }
    // The parallel driver, for the jobs only it can run (high speed, CPPM key).
    virtual ParallelChip* parallel() { return nullptr; }

    // The block buffer: the read half, then the expected half.
    std::uint8_t* block() { return block_; }
    std::uint8_t* expected() { return block_ + kFlashBlock; }
    [[nodiscard]] std::uint16_t blockSum() const { return blockSum_; }

protected:
    std::uint8_t block_[2 * kFlashBlock] = {};
    std::uint16_t blockSum_ = 0;
};

}  // namespace zep::flash
