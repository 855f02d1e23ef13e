// The serial (SPI) flash driver: identification by JEDEC id or electronic
// signature, the chip erase, block reads and programming through the loader's
// serial-flash controller.
#pragma once

#include "flash/chipdb.h"
#include "flash/flash_device.h"
#include "flash/flash_job.h"
#include "flash/loader_port.h"

namespace zep::flash {

class SerialChip final : public FlashDevice {
public:
    SerialChip(LoaderPort& port, const ChipDatabase& chips, FlashJobParams& params, FlashSink& sink);

    // False when stopped; no match gives the catch-all row.
    [[nodiscard]] bool identify();
    [[nodiscard]] std::size_t position() const { return chip_; }

    const char* name() const override { return chips_.serial[chip_].name; }
    std::uint32_t size() const override { return chips_.serial[chip_].size; }
    bool known() const override { return !chips_.isCatchAllSerial(chip_); }
    bool chipErase() override;
    // A serial chip is always erased whole.
    bool eraseForUpgrade() override { return chipErase(); }
    bool readBlock(std::uint32_t a) override;
    int programChecked(std::uint32_t a, const std::uint8_t* src) override;

private:
    bool command(std::uint8_t op, std::uint8_t lengthCode);
    bool waitIdle(std::uint8_t busyMask);
    bool programBlock(std::uint32_t a, const std::uint8_t* src);     // false when stopped
    int verifyBlock(std::uint32_t a, const std::uint8_t* expected);  // 1 equal, 0 differs, -1 stopped

    LoaderPort& port_;
    const ChipDatabase& chips_;
    FlashJobParams& params_;
    FlashSink& sink_;
    std::size_t chip_;
};

}  // namespace zep::flash
