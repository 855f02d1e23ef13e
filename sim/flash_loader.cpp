/*
 * Turns register writes and data-port bytes into bus cycles on a parallel chip, or into accesses
 * to the serial controller. The register array belongs to the caller and is shared by reference,
 * so a value must be stored there before the handler that uses it runs. A 0x28 command also fixes
 * the unlock address that later program and erase cycles use, so it has to come before them. Burst
 * reads and writes share the address registers and the one pending byte.
 */
#include "flash_loader.h"

#include <algorithm>

namespace zep::sim {

namespace {
constexpr std::uint8_t kMode = 0x20, kAddr0 = 0x21, kAddr1 = 0x22, kAddr2 = 0x23;
constexpr std::uint8_t kErase = 0x26, kCommand = 0x28, kBusWrite = 0x29, kSpiIndex = 0x2C, kSpiData = 0x2D;
constexpr int kRetries = 2;
}  // namespace

// At most one of nor_ and spi_ is set. The controller gets the raw spi_ pointer, so spi_ must stay
// declared before controller_.
FlashLoader::FlashLoader(Family family, const FlashSetup& setup, std::array<std::uint8_t, 128>& regs)
    : family_(family),
      regs_(regs),
      nor_(setup.chip && !setup.chip->serial() ? std::make_unique<NorFlash>(*setup.chip, setup.timeScale)
                                               : nullptr),
      spi_(setup.chip && setup.chip->serial() ? std::make_unique<SpiFlash>(*setup.chip, setup.timeScale)
                                              : nullptr),
      controller_(spi_.get()),
      timeScale_(setup.timeScale) {}

const ChipModel* FlashLoader::chip() const {
    if (nor_) return &nor_->model();
    if (spi_) return &spi_->model();
    return nullptr;
}

std::vector<std::uint8_t>* FlashLoader::cells() {
    if (nor_) return &nor_->cells();
    if (spi_) return &spi_->cells();
    return nullptr;
}

const std::vector<std::uint8_t>* FlashLoader::cells() const {
    if (nor_) return &nor_->cells();
    if (spi_) return &spi_->cells();
    return nullptr;
}

void FlashLoader::lineByte(std::uint64_t nowMs, std::uint32_t baud) {
    // Ten bit times per byte (start, eight data bits, stop): bytes the host sent in
    // one go reach the controller that far apart, whatever the clock's resolution.
    const std::uint64_t byteUs = baud == 0 ? 0 : (10'000'000u + baud - 1) / baud;
    // Byte time is rounded up: at 115200 baud it is 87 us, so bytes arriving within millisecond 5
    // are stamped from 5000 in steps of at least 87. The maximum keeps this time from running
    // backwards.
    lineUs_ = std::max(nowMs * 1000, lineUs_ + byteUs);
}

void FlashLoader::linkMode(std::uint8_t value) {
    // The link mode says who owns the line; a read-back byte still pending stays so
    // (nothing the host does but a data-port byte moves it out).
    const bool zp6610 = family_ == Family::ZP6610;
    if (value == (zp6610 ? 0x30 : 0x10)) active_ = true;
    // The monitor's own link set-up hands the line back to the firmware.
    if (value == (zp6610 ? 0x12 : 0x13)) active_ = false;
}

std::uint32_t FlashLoader::address() const {
    return (std::uint32_t{regs_[kAddr2]} << 16) | (std::uint32_t{regs_[kAddr1]} << 8) | regs_[kAddr0];
}

void FlashLoader::setAddress(std::uint32_t a) {
    regs_[kAddr0] = static_cast<std::uint8_t>(a);
    regs_[kAddr1] = static_cast<std::uint8_t>(a >> 8);
    regs_[kAddr2] = static_cast<std::uint8_t>(a >> 16);
}

std::uint8_t FlashLoader::busRead(std::uint32_t a, std::uint64_t nowMs) {
    return nor_ ? nor_->read(a, nowMs) : 0xFF;  // an empty bus floats high
}

void FlashLoader::busWrite(std::uint32_t a, std::uint8_t d, std::uint64_t nowMs) {
    if (nor_) nor_->write(a, d, nowMs);
}

// With U at 0x5555 the second write lands at 0x2AAA; with 0xAAA it lands at 0x555.
void FlashLoader::unlockCycle(std::uint8_t command, std::uint64_t nowMs) {
    busWrite(unlock_, 0xAA, nowMs);
    busWrite(unlock_ >> 1, 0x55, nowMs);
    busWrite(unlock_, command, nowMs);
}

bool FlashLoader::echoAtOnce() const { return family_ != Family::ZP6610 && (regs_[kMode] & 0x01) != 0; }

// One byte goes out per call either way. With 0x11 pending, sending 0x22 and 0x33 puts out 0x11
// and 0x22 and leaves 0x33 pending.
void FlashLoader::send(std::uint8_t b, std::vector<std::uint8_t>& out) {
    if (pending_) {
        out.push_back(*pending_);
        pending_ = b;
    } else {
        out.push_back(b);
    }
}

void FlashLoader::registerWritten(std::uint8_t reg, std::uint8_t value, std::uint64_t nowMs,
                                  std::vector<std::uint8_t>&) {
    switch (reg) {
        case kErase:
            if (family_ == Family::ZP6610) chipErase(nowMs);
            break;
        case kCommand:
            ++stats_.loaderCommands;
            unlock_ = address();
            unlockCycle(value, nowMs);
            break;
        case kBusWrite:
            busWrite(address(), value, nowMs);
            break;
        case kSpiData:
            // Uses the line's microsecond time, since nowMs would give bytes within one
            // millisecond the same time.
            controller_.write(regs_[kSpiIndex], value, lineUs_);
            break;
        default:
            break;
    }
}

std::uint8_t FlashLoader::spiRead() const { return controller_.read(regs_[kSpiIndex]); }

void FlashLoader::burstRead(std::uint64_t nowMs, std::vector<std::uint8_t>& out) {
    ++stats_.burstReads;
    const std::uint32_t n = std::uint32_t{regs_[burstCountRegister()]} + 1;
    std::uint32_t a = address();
    for (std::uint32_t i = 0; i < n; ++i) {
        send(busRead(a, nowMs), out);
        a = (a + 1) & 0xFFFFFF;
    }
    // Stored past the last byte read, so another burst continues from there.
    setAddress(a);
}

void FlashLoader::beginBurstWrite() {
    ++stats_.burstWrites;
    writeLeft_ = std::uint32_t{regs_[burstCountRegister()]} + 1;
}

void FlashLoader::burstWriteByte(std::uint8_t b, std::uint64_t nowMs, std::vector<std::uint8_t>& out) {
    if (writeLeft_ == 0) return;
    --writeLeft_;
    // A preset of 0x000FFF programs 0x001000 first. The registers end on the last byte written, so
    // a following burst continues without a new address.
    const std::uint32_t a = (address() + 1) & 0xFFFFFF;
    setAddress(a);
    std::uint8_t back = 0;
    const int tries = (family_ != Family::ZP6610 && (regs_[kMode] & 0x04)) ? 1 + kRetries : 1;
    for (int t = 0; t < tries; ++t) {
        // Charged per attempt, so a byte that needs all three tries costs three program times.
        if (nor_) programUs_ += nor_->model().programUs * timeScale_;
        unlockCycle(0xA0, nowMs);
        busWrite(a, b, nowMs);
        back = busRead(a, nowMs);
        if (back == b) break;
    }
    if (echoAtOnce()) {
        if (pending_) out.push_back(*pending_);
        pending_.reset();
        // The last read-back goes out even if it still differs from b, which lets the host see the
        // failure.
        out.push_back(back);
    } else {
        if (!pending_)
            out.push_back(kLeadByte);
        else
            out.push_back(*pending_);
        pending_ = back;
    }
}

// Six bus writes in all, at the unlock address last set by 0x28, or 0x5555 if there was none.
void FlashLoader::chipErase(std::uint64_t nowMs) {
    ++stats_.chipEraseCommands;
    unlockCycle(0x80, nowMs);
    unlockCycle(0x10, nowMs);
}

void FlashLoader::abandon() {
    // Counted only while bytes are still owed; a finished burst may leave just its pending echo to
    // drop.
    if (writeLeft_ > 0) ++stats_.abandonedBursts;
    writeLeft_ = 0;
    pending_.reset();
}

}  // namespace zep::sim
