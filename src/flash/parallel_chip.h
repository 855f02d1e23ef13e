// The parallel NOR driver: identification through the loader's forms and the
// JEDEC unlock cycles, the chip, sector and partial erases, and block reads and
// programming over the loader's bursts (or the bus cycles of the direct form).
#pragma once

#include <string>
#include <vector>

#include "flash/chipdb.h"
#include "flash/flash_device.h"
#include "flash/flash_job.h"
#include "flash/loader_port.h"

namespace zep::flash {

class ParallelChip final : public FlashDevice {
public:
    ParallelChip(LoaderPort& port, const ChipDatabase& chips, FlashJobParams& params, FlashSink& sink);

    // Tries every form; without a match goes on with the catch-all row. False when
    // stopped, or when an id read differently twice (idProblem() says how). A match
    // is noted in the session.
    [[nodiscard]] bool identify(FlashSession& session);
    [[nodiscard]] const std::string& idProblem() const { return idProblem_; }
    // Why a partial erase cannot keep what lies outside its range on this chip (its
    // sectors are not known), else empty. Asked before the board is touched.
    [[nodiscard]] std::string partialEraseProblem() const;
    [[nodiscard]] std::size_t position() const { return chip_; }
    [[nodiscard]] const ChipQuirks& quirks() const { return quirks_; }

    const char* name() const override { return chips_.parallel[chip_].name; }
    std::uint32_t size() const override { return chips_.parallel[chip_].size; }
    bool known() const override { return !chips_.isCatchAllParallel(chip_); }
    bool chipErase() override;
    bool eraseForUpgrade() override;
    EraseFailure eraseFailure() const override { return eraseFailure_; }
    bool readBlock(std::uint32_t a) override;
    int programChecked(std::uint32_t a, const std::uint8_t* src) override;
    // One burst read pushes the pending read-back byte out, and it is compared.
    bool checkLast() override;
    // The read-back of unchecked bursts all in (a round trip in the direct form).
    bool settle() override;
    ParallelChip* parallel() override { return this; }

    // ---- for the high-speed and CPPM jobs ----
    // The high-speed form: bursts run on from the last one's address.
    void setHighSpeedForm(bool on) { highSpeedForm_ = on; }
    void programBlock(std::uint32_t a, const std::uint8_t* src);
    // What the read-back of the image's block src at a must show: its bytes inside a
    // partial erase's range, the kept bytes where its FF padding runs past the range.
    void expectBlock(std::uint32_t a, const std::uint8_t* src);
    // The read-back of the block programmed at a against expected(); offset is the
    // block's place in a high-speed run (the run's first block has no read-back yet).
    bool verifyBlock(std::uint32_t offset, std::uint32_t a);
    // One burst read of nothing, pushing the pending read-back byte out.
    void flushPipeline();
    // The direct form programs without a read-back: with verify on, every programmed
    // block is read straight from the flash and compared with what was written (in
    // the normal form up to four attempts, as a verified block).
    bool verifyDirect(std::uint32_t a, const std::uint8_t* src);
    bool sectorErase(std::uint32_t a);

private:
    // Bytes outside a partial erase's range that its sector erases clear with it.
    struct Kept {
        std::uint32_t from = 0, to = 0;    // the bytes kept, to exclusive
        std::vector<std::uint8_t> blocks;  // the whole blocks holding them, FF beside them
        [[nodiscard]] std::uint32_t first() const { return from & ~std::uint32_t{kFlashBlock - 1}; }
    };

    int formRead(int form);  // 1 matched, 0 no match, -1 stopped, -2 the id read differently
    // The flash bytes at at[0..n); with the bridge's pause between two reads (and
    // before the first one, after another read).
    bool readAt(const std::uint32_t* at, std::size_t n, std::uint8_t* dst, bool after = false);
    // The unlock cycles of the form the chip was identified with, then command.
    void unlockCycle(std::uint8_t command);
    bool waitToggle();
    bool waitErased(std::uint32_t boundMs);
    bool chipEraseWithFallback();
    bool eraseRange(std::uint32_t start, std::uint32_t end);
    bool partialErase();
    [[nodiscard]] std::vector<Kept> keptRanges() const;
    bool readKept(std::vector<Kept>& kept);
    // Each range's bytes programmed back and checked; back[i] says range i is.
    bool restoreKept(const std::vector<Kept>& kept, std::vector<bool>& back);
    // A range that could not go back: its bytes to a file beside the image, and the
    // log says which range and where.
    void saveLost(const Kept& k);
    // The kept bytes over dst, the block at a.
    void overlayKept(std::uint32_t a, std::uint8_t* dst) const;
    bool readBlockNormal(std::uint32_t a);
    bool readBlockDirect(std::uint32_t a);
    int rereadCarried();  // 1 right, 0 wrong, -1 stopped
    void log(const std::string& line);

    LoaderPort& port_;
    const ChipDatabase& chips_;
    FlashJobParams& params_;
    FlashSink& sink_;
    std::size_t chip_;
    std::uint8_t idBytes_[2] = {0, 0};
    // Where the chip takes its unlock cycles (the first and the second address).
    std::uint32_t unlock1_ = 0xAAA, unlock2_ = 0x555;
    std::uint8_t pattern_ = 0x55;  // the loader's unlock pattern of form 1
    std::string idProblem_;
    EraseFailure eraseFailure_;
    ChipQuirks quirks_;
    bool highSpeedForm_ = false;
    // The partial erase has sent its first sector erase.
    bool erasing_ = false;
    // What the last partial erase kept, for the image's checks.
    std::vector<Kept> kept_;
    // Read-back bytes of unchecked bursts the loader has still to send.
    std::size_t owed_ = 0;
};

}  // namespace zep::flash
