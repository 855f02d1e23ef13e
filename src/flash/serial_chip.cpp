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
    if (!programBlock(a, src)) return -1;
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
    // The block's requests go out together and the replies are taken after: the
    // controller answers them in order, so nothing waits a round trip per byte.
    for (std::size_t i = 0; i < kBlock; ++i) {
        port_.writeSpiReg(0, 0x81);
        port_.requestSpiReg(3);
        port_.requestSpiReg(4);
    }
    // The backup's sum adds up what register 4 reads after each byte.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        std::uint8_t r4 = 0;
        if (!port_.replyByte(block_[i]) || !port_.replyByte(r4)) return false;
        sum = static_cast<std::uint16_t>(sum + r4);
    }
    blockSum_ = sum;
    return true;
}

bool SerialChip::programBlock(std::uint32_t a, const std::uint8_t* src) {
    const _strucManuInfoSerial& row = chips_.serial[chip_];
    const bool byteProgram = row.byteProgram != 0;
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
        } else {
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
        // A chip busy with the program hears nothing but status reads, and on a fast
        // line the next step's write enable comes before a page program ends: the
        // next step waits until the chip is idle.
        if (!waitIdle(row.busyMask)) return false;
    }
    blockSum_ = sum;
    return true;
}

int SerialChip::verifyBlock(std::uint32_t a, const std::uint8_t* expected) {
    port_.writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    port_.writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    port_.writeSpiReg(4, static_cast<std::uint8_t>(a));
    // As the block read: the requests together, then every reply (all of them, so
    // that none is left to be taken for another's).
    for (std::size_t i = 0; i < kBlock; ++i) {
        blockSum_ = static_cast<std::uint16_t>(blockSum_ + expected[i]);
        port_.writeSpiReg(13, 0x06);
        port_.writeSpiReg(1, 0x08);
        port_.writeSpiReg(0, 0x04);
        port_.writeSpiReg(0, 0x81);
        port_.requestSpiReg(3);
    }
    bool same = true;
    for (std::size_t i = 0; i < kBlock; ++i) {
        std::uint8_t b = 0;
        if (!port_.replyByte(b)) return -1;
        if (b != expected[i]) same = false;
    }
    return same ? 1 : 0;
}

}  // namespace zep::flash
