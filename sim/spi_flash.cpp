/*
 * Simulates a serial flash chip command by command, and the register controller in front of it. A
 * write to controller register 0 builds a transaction from the other registers and passes it to
 * the chip's transfer(), which decodes the opcode, changes the cells and sets a busy deadline.
 * Nothing here waits: callers supply the time, and the chip is busy while that time is before the
 * deadline. Programs and erases take effect only after a write enable and with the protect bits
 * clear.
 */
#include "spi_flash.h"

#include <algorithm>
#include <cmath>

namespace zep::sim {

namespace {
constexpr std::uint8_t kWip = 0x01, kWel = 0x02, kProtect = 0x1C;
constexpr std::uint32_t kWriteStatusMs = 10;
constexpr double kPageSetupUs = 400;  // of a page program, however few its bytes
}  // namespace

SpiFlash::SpiFlash(const ChipModel& model, double timeScale)
    : model_(model),
      timeScale_(timeScale),
      cells_(model.size, 0xFF),
      // The SST part powers up with every block protected.
      statusBits_(model.byteProgramOnly ? kProtect : 0) {}

std::uint8_t SpiFlash::status(std::uint64_t nowUs) const {
    return static_cast<std::uint8_t>(statusBits_ | (wel_ ? kWel : 0) | (busy(nowUs) ? kWip : 0));
}

// A timeScale_ of 0 puts the deadline at nowUs itself, so the chip never reads busy.
void SpiFlash::busyFor(double us, std::uint64_t nowUs) {
    busyUntilUs_ = nowUs + static_cast<std::uint64_t>(std::llround(us * timeScale_));
}

void SpiFlash::erase(std::uint32_t from, std::uint32_t size, std::uint32_t ms, std::uint64_t nowUs) {
    // The sum is made in 64 bits and clamped, so a block larger than the chip stops at its last
    // cell; from must already lie inside the chip.
    const std::uint64_t end = std::min<std::uint64_t>(cells_.size(), std::uint64_t{from} + size);
    std::fill(cells_.begin() + from, cells_.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
    busyFor(ms * 1000.0, nowUs);
}

std::vector<std::uint8_t> SpiFlash::transfer(const std::vector<std::uint8_t>& mosi, std::uint64_t nowUs) {
    // Positions the chip does not drive, such as the one under the opcode, stay 0xFF.
    std::vector<std::uint8_t> miso(mosi.size(), 0xFF);
    if (mosi.empty()) return miso;
    const std::uint8_t op = mosi[0];
    // A short transaction gives address 0, so the cases that change cells check the length
    // themselves before using it.
    auto addr = [&]() -> std::uint32_t {
        if (mosi.size() < 4) return 0;
        return ((std::uint32_t{mosi[1]} << 16) | (std::uint32_t{mosi[2]} << 8) | mosi[3]) % model_.size;
    };
    // Answered ahead of the busy check and before ewsr_ is cleared, so polling the status between
    // 0x50 and 0x01 does not cancel the enable.
    if (op == 0x05) {
        for (std::size_t i = 1; i < miso.size(); ++i) miso[i] = status(nowUs);
        return miso;
    }
    // While it programs or erases the chip hears nothing but status reads.
    if (busy(nowUs)) {
        ++ignoredWhileBusy_;
        return miso;
    }
    // The 0x50 enable covers just the next command, so it is copied and dropped here; wel_ stays
    // set until 0x04 or a write command clears it.
    const bool writeEnabled = wel_;
    const bool ewsr = ewsr_;
    ewsr_ = false;
    switch (op) {
        case 0x06:
            wel_ = true;
            break;
        case 0x04:
            wel_ = false;
            break;
        case 0x50:
            ewsr_ = model_.byteProgramOnly;
            break;
        case 0x01:
            if (mosi.size() >= 2 && (writeEnabled || ewsr)) {
                // Only the protect bits are kept, which lets the write cases test for zero:
                // writing 0xFF stores 0x1C.
                statusBits_ = mosi[1] & kProtect;
                wel_ = false;
                busyFor(kWriteStatusMs * 1000.0, nowUs);
            }
            break;
        case 0x03:
            for (std::size_t i = 4; i < mosi.size(); ++i) miso[i] = cells_[(addr() + (i - 4)) % model_.size];
            break;
        case 0x02:
            if (writeEnabled && statusBits_ == 0 && mosi.size() >= 5) {
                const std::uint32_t a = addr();
                const std::size_t n = model_.byteProgramOnly ? 1 : mosi.size() - 4;
                // Four bytes at 0x12FE land in 0x12FE, 0x12FF, 0x1200 and 0x1201.
                for (std::size_t i = 0; i < n; ++i) {
                    // A page program wraps inside its 256-byte page.
                    const std::uint32_t at = (a & ~0xFFu) | ((a + static_cast<std::uint32_t>(i)) & 0xFF);
                    // Programming can only turn 1 bits into 0: 0x0F over 0xF0 leaves 0x00, and
                    // getting 1s back takes an erase.
                    cells_[at % model_.size] &= mosi[4 + i];
                }
                ++programs_;
                // A page program takes a fixed part and a part for each byte; the
                // chip's program time is that of a whole page.
                const double us = model_.byteProgramOnly
                                      ? model_.programUs
                                      : kPageSetupUs + (model_.programUs - kPageSetupUs) * n / 256.0;
                // With a programUs of 1400, 128 bytes take 400 + 1000 * 128 / 256 = 900 us before
                // scaling.
                busyFor(us, nowUs);
            }
            // Cleared even when the program was refused, so each attempt needs its own 0x06.
            wel_ = false;
            break;
        case 0xD8:
            if (writeEnabled && statusBits_ == 0 && mosi.size() >= 4)
                erase(addr() & ~0xFFFFu, 0x10000, model_.blockEraseMs, nowUs);
            wel_ = false;
            break;
        // Where the command is unknown it leaves before wel_ is touched, so a pending write enable
        // survives.
        case 0x20:
            // A 4K sector erase, on the parts that have 4K sectors; the others know
            // no such command.
            if (model_.sectorOf(0).second != 0x1000) break;
            if (writeEnabled && statusBits_ == 0 && mosi.size() >= 4) {
                const auto [base, size] = model_.sectorOf(addr());
                erase(base, size, model_.sectorEraseMs, nowUs);
            }
            wel_ = false;
            break;
        case 0xC7:
        case 0x60:
            if (writeEnabled && statusBits_ == 0) {
                ++chipErases_;
                erase(0, model_.size, model_.chipEraseMs, nowUs);
            }
            wel_ = false;
            break;
        case 0x9F:
            if (model_.answersRdid) {
                const std::uint8_t id[3] = {model_.manufacturer, model_.device, model_.capacity};
                // The three identification bytes repeat for as long as the host keeps clocking.
                for (std::size_t i = 1; i < miso.size(); ++i) miso[i] = id[(i - 1) % 3];
            }
            break;
        case 0xAB:
            // After three address (dummy) bytes: the SST part alternates manufacturer and
            // device from the address's low bit; the others repeat their signature.
            for (std::size_t i = 4; i < miso.size(); ++i) {
                // An odd address starts with the device byte: address 1 gives device,
                // manufacturer, device.
                if (model_.byteProgramOnly)
                    miso[i] = ((mosi[3] + (i - 4)) & 1) ? model_.device : model_.manufacturer;
                else
                    miso[i] = model_.signature;
            }
            break;
        default:
            break;
    }
    return miso;
}

// ---- the controller ----------------------------------------------------------------

std::vector<std::uint8_t> SpiController::run(std::vector<std::uint8_t> mosi, std::uint64_t nowUs) {
    if (chip_ == nullptr) return std::vector<std::uint8_t>(mosi.size(), 0xFF);
    return chip_->transfer(mosi, nowUs);
}

// Registers other than 0 only store their value; register 0 runs the command at once, so lengths,
// address and data must be written before it.
void SpiController::write(std::uint8_t index, std::uint8_t value, std::uint64_t nowUs) {
    index &= 0x1F;
    if (index == 0x1B) return;
    if (index >= 4 && index <= 6) {
        const unsigned shift = 8u * (index - 4u);
        // Replaces one byte of the address: 0x56 to register 4, 0x34 to 5 and 0x12 to 6 give
        // 0x123456.
        address_ = (address_ & ~(0xFFu << shift)) | (std::uint32_t{value} << shift);
    }
    if (index != 0) {
        regs_[index] = value;
        return;
    }
    const auto a2 = static_cast<std::uint8_t>(address_ >> 16), a1 = static_cast<std::uint8_t>(address_ >> 8),
               a0 = static_cast<std::uint8_t>(address_);
    switch (value) {
        case 0x04: {
            // A length of 0x20 means 4 bytes, taken from registers 13, 12, 11 and 10; the cap of 6
            // ends at register 8.
            const std::size_t n = std::min<std::size_t>(6, regs_[1] >> 3);
            std::vector<std::uint8_t> mosi;
            for (std::size_t i = 0; i < n; ++i) mosi.push_back(regs_[13 - i]);
            // Only the last three bytes remain. After 0x9F and three dummies, register 16 holds
            // the manufacturer, 15 the device and 14 the capacity.
            for (std::uint8_t b : run(mosi, nowUs)) {
                regs_[16] = regs_[15];
                regs_[15] = regs_[14];
                regs_[14] = b;
            }
            break;
        }
        case 0x02:
            regs_[2] = run({0x05, 0x00}, nowUs)[1];
            break;
        case 0x81:
            // The data byte is the fifth one clocked, after the opcode and three address bytes.
            regs_[3] = run({0x03, a2, a1, a0, 0x00}, nowUs)[4];
            lastRead_ = regs_[3];
            address_ = (address_ + 1) & 0xFFFFFF;
            break;
        case 0x90:
            // The chip drops its write enable after every program, so the host must send 0x06
            // through command 0x04 before each byte. The address advances even if the chip
            // refused.
            run({0x02, a2, a1, a0, regs_[7]}, nowUs);
            address_ = (address_ + 1) & 0xFFFFFF;
            break;
        default:
            break;
    }
    // Transactions finish before the next register access can arrive.
    regs_[0] = 0;
}

std::uint8_t SpiController::read(std::uint8_t index) const {
    index &= 0x1F;
    if (index == 0x1B) return chip_ != nullptr ? 0x04 : 0x00;
    if (index == 4) return lastRead_;
    return regs_[index];
}

}  // namespace zep::sim
