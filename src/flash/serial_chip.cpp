// The serial (SPI) flash driver, through the loader's serial-flash controller: its
// registers are reached with writeSpiReg / readSpiReg (index 0x2C, data 0x2D).
#include "flash/serial_chip.h"

#include <cstring>

#include "common/zepbase.h"

namespace zep::flash {

namespace {
constexpr std::size_t kBlock = kFlashBlock;
}  // namespace

SerialChip::SerialChip(LoaderPort& port, const ChipDatabase& chips, FlashJobParams& params, FlashSink& sink)
    : port_(port), chips_(chips), params_(params), sink_(sink), chip_(chips.serial.size() - 1) {}

int SerialChip::programChecked(std::uint32_t a, const std::uint8_t* src) {
    programBlock(a, src);
    return params_.direct ? 1 : verifyBlock(a, src);
}

bool SerialChip::identify() {
    // Read identification (9F): three bytes shift in through registers 14..16.
    port_.writeSpiReg(13, 0x9F);
    port_.writeSpiReg(12, 0x00);
    port_.writeSpiReg(11, 0x00);
    port_.writeSpiReg(10, 0x03);
    port_.writeSpiReg(1, 0x20);
    port_.writeSpiReg(0, 0x04);
    std::uint8_t s = 0;
    do {
        if (port_.stopped() || !port_.readSpiReg(0, s)) return false;
    } while ((s & 0x04) != 0);
    std::uint8_t r14 = 0, r15 = 0, r16 = 0;
    if (!port_.readSpiReg(14, r14) || !port_.readSpiReg(15, r15) || !port_.readSpiReg(16, r16)) return false;
    if (r14 == 0xFF && r15 == 0xFF && r16 == 0xFF) {
        // No JEDEC answer: read electronic signature (AB).
        port_.writeSpiReg(13, 0xAB);
        port_.writeSpiReg(12, 0x00);
        port_.writeSpiReg(11, 0x00);
        port_.writeSpiReg(10, 0x00);
        port_.writeSpiReg(1, 0x30);
        port_.writeSpiReg(0, 0x04);
        if (!port_.readSpiReg(14, r14) || !port_.readSpiReg(15, r15)) return false;
        chip_ = chips_.lookupSerial(r15, r14, 0xEE);
    } else {
        chip_ = chips_.lookupSerial(r16, r15, r14);
    }
    return true;
}

bool SerialChip::command(std::uint8_t op, std::uint8_t lengthCode) {
    port_.writeSpiReg(13, op);
    port_.writeSpiReg(1, lengthCode);
    port_.writeSpiReg(0, 0x04);
    return port_.flushOut();
}

bool SerialChip::waitIdle(std::uint8_t busyMask) {
    for (;;) {
        if (port_.stopped()) return false;
        port_.writeSpiReg(0, 0x02);
        std::uint8_t s = 0;
        if (!port_.readSpiReg(2, s)) return false;
        if ((s & busyMask) == 0) return true;
    }
}

bool SerialChip::chipErase() {
    sink_.logLine("LOG: Erasing ...");
    const _strucManuInfoSerial& row = chips_.serial[chip_];
    (void)command(row.opEnableWriteStatus, 0x08);
    port_.writeSpiReg(13, row.opWriteStatus);
    port_.writeSpiReg(12, 0x02);
    port_.writeSpiReg(1, 0x10);
    port_.writeSpiReg(0, 0x04);
    if (!waitIdle(row.busyMask)) return false;
    (void)command(row.opWriteEnable, 0x08);
    (void)command(row.opWriteEnable, 0x08);
    (void)command(row.opChipErase, 0x08);
    return waitIdle(row.busyMask);
}

bool SerialChip::readBlock(std::uint32_t a) {
    port_.writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    port_.writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    port_.writeSpiReg(4, static_cast<std::uint8_t>(a));
    // The backup's sum is of the bytes read, as for a parallel chip. Register 4 only
    // holds the low byte of the controller's read address: a sum of it would depend
    // on the addresses alone, never on the data, so it is not read.
    for (std::size_t i = 0; i < kBlock; ++i) {
        port_.writeSpiReg(0, 0x81);
        if (!port_.readSpiReg(3, block_[i])) return false;
    }
    blockSum_ = Sum16(block_, kBlock);
    return true;
}

void SerialChip::programBlock(std::uint32_t a, const std::uint8_t* src) {
    const bool byteProgram = chips_.serial[chip_].byteProgram != 0;
    std::uint16_t sum = 0;
    port_.writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    port_.writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    port_.writeSpiReg(4, static_cast<std::uint8_t>(a));
    for (std::size_t j = 0; j < kBlock; j += byteProgram ? 1 : 2) {
        sum = static_cast<std::uint16_t>(sum + src[j]);
        port_.writeSpiReg(13, 0x06);  // write enable
        port_.writeSpiReg(1, 0x08);
        port_.writeSpiReg(0, 0x04);
        if (byteProgram) {
            port_.writeSpiReg(7, src[j]);
            port_.writeSpiReg(0, 0x90);
            continue;
        }
        const std::uint32_t at = a + static_cast<std::uint32_t>(j);
        port_.writeSpiReg(13, 0x02);
        port_.writeSpiReg(12, static_cast<std::uint8_t>(at >> 16));
        port_.writeSpiReg(11, static_cast<std::uint8_t>(at >> 8));
        port_.writeSpiReg(10, static_cast<std::uint8_t>(at));
        port_.writeSpiReg(9, src[j]);
        port_.writeSpiReg(8, src[j + 1]);
        sum = static_cast<std::uint16_t>(sum + src[j + 1]);
        port_.writeSpiReg(1, 0x30);
        port_.writeSpiReg(0, 0x04);
    }
    blockSum_ = sum;
    (void)port_.flushOut();
}

int SerialChip::verifyBlock(std::uint32_t a, const std::uint8_t* expected) {
    port_.writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    port_.writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    port_.writeSpiReg(4, static_cast<std::uint8_t>(a));
    for (std::size_t i = 0; i < kBlock; ++i) {
        blockSum_ = static_cast<std::uint16_t>(blockSum_ + expected[i]);
        port_.writeSpiReg(13, 0x06);
        port_.writeSpiReg(1, 0x08);
        port_.writeSpiReg(0, 0x04);
        port_.writeSpiReg(0, 0x81);
        std::uint8_t b = 0;
        if (!port_.readSpiReg(3, b)) return -1;
        if (b != expected[i]) return 0;
    }
    return 1;
}

}  // namespace zep::flash
