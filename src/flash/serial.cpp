// Serial (SPI) flash through the loader's serial-flash controller: its registers
// are reached with writeSpiReg / readSpiReg (index 0x2C, data 0x2D).
#include <cstring>

#include "common/zepbase.h"
#include "flash/flashrw.h"

namespace zep::flash {

namespace {
// Drives a serial flash by loading the controller's registers and then starting each step with a
// write to register 0. identifySerial picks the chip_ row from which the erase and the programming
// take their opcodes, busy mask or program mode, so it belongs before them. upgradeSerial erases,
// then gives upgradeVerified a step that programs a block and, outside the direct form, reads it
// back. blockSum_ passes on the byte sum of the block handled last.
constexpr std::size_t kBlock = 256;
}  // namespace

bool FlashRW::identifySerial() {
    serial_ = true;
    // Read identification (9F): three bytes shift in through registers 14..16.
    writeSpiReg(13, 0x9F);
    writeSpiReg(12, 0x00);
    writeSpiReg(11, 0x00);
    writeSpiReg(10, 0x03);
    writeSpiReg(1, 0x20);
    writeSpiReg(0, 0x04);
    std::uint8_t s = 0;
    // Bit 2 is the one the 0x04 above set to start the transfer, and it reads as set until that is
    // over. A stop or a failed read also ends the loop.
    do {
        if (stopped() || !readSpiReg(0, s)) return false;
    } while ((s & 0x04) != 0);
    std::uint8_t r14 = 0, r15 = 0, r16 = 0;
    if (!readSpiReg(14, r14) || !readSpiReg(15, r15) || !readSpiReg(16, r16)) return false;
    if (r14 == 0xFF && r15 == 0xFF && r16 == 0xFF) {
        // No JEDEC answer: read electronic signature (AB).
        writeSpiReg(13, 0xAB);
        writeSpiReg(12, 0x00);
        writeSpiReg(11, 0x00);
        writeSpiReg(10, 0x00);
        writeSpiReg(1, 0x30);
        writeSpiReg(0, 0x04);
        if (!readSpiReg(14, r14) || !readSpiReg(15, r15)) return false;
        // This answer has two bytes, so 0xEE fills the third place of the lookup.
        chip_ = chips_.lookupSerial(r15, r14, 0xEE);
    } else {
        chip_ = chips_.lookupSerial(r16, r15, r14);
    }
    return true;
}

bool FlashRW::serialCommand(std::uint8_t op, std::uint8_t lengthCode) {
    writeSpiReg(13, op);
    writeSpiReg(1, lengthCode);
    writeSpiReg(0, 0x04);
    return flushOut();
}

// Idle means that the bits of busyMask read 0: with mask 0x01 a status of 0x03 is busy, 0x02 idle.
// There is no time limit, but a stop or a failed read gives false.
bool FlashRW::serialWaitIdle(std::uint8_t busyMask) {
    for (;;) {
        if (stopped()) return false;
        writeSpiReg(0, 0x02);
        std::uint8_t s = 0;
        if (!readSpiReg(2, s)) return false;
        if ((s & busyMask) == 0) return true;
    }
}

bool FlashRW::serialChipErase() {
    logLine("LOG: ", "Erasing ...");
    const _strucManuInfoSerial& row = chips_.serial[chip_];
    serialCommand(row.opEnableWriteStatus, 0x08);
    writeSpiReg(13, row.opWriteStatus);
    writeSpiReg(12, 0x02);
    writeSpiReg(1, 0x10);
    writeSpiReg(0, 0x04);
    // The status write has to end first: a busy chip ignores the write enable and erase that
    // follow.
    if (!serialWaitIdle(row.busyMask)) return false;
    serialCommand(row.opWriteEnable, 0x08);
    serialCommand(row.opWriteEnable, 0x08);
    serialCommand(row.opChipErase, 0x08);
    return serialWaitIdle(row.busyMask);
}

// The address is set once, 0x012300 as 01, 23, 00, and the controller moves on after each byte
// fetched with 0x81. Bits above 23 are dropped. After a failed read block_ is partly new while
// blockSum_ is still the old one.
bool FlashRW::serialReadBlock(std::uint32_t a) {
    writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    writeSpiReg(4, static_cast<std::uint8_t>(a));
    // The backup's sum is of the bytes read, as for a parallel chip. Register 4 only
    // holds the low byte of the controller's read address: a sum of it would depend
    // on the addresses alone, never on the data, so it is not read.
    for (std::size_t i = 0; i < kBlock; ++i) {
        writeSpiReg(0, 0x81);
        if (!readSpiReg(3, block_[i])) return false;
    }
    blockSum_ = Sum16(block_, kBlock);
    return true;
}

void FlashRW::serialProgramBlock(std::uint32_t a, const std::uint8_t* src) {
    const bool byteProgram = chips_.serial[chip_].byteProgram != 0;
    std::uint16_t sum = 0;
    writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    writeSpiReg(4, static_cast<std::uint8_t>(a));
    for (std::size_t j = 0; j < kBlock; j += byteProgram ? 1 : 2) {
        sum = static_cast<std::uint16_t>(sum + src[j]);
        // A chip drops its write enable after each program operation, so every step sends it
        // again.
        writeSpiReg(13, 0x06);  // write enable
        writeSpiReg(1, 0x08);
        writeSpiReg(0, 0x04);
        if (byteProgram) {
            writeSpiReg(7, src[j]);
            writeSpiReg(0, 0x90);
            continue;
        }
        // Each pair carries its own address: a = 0x012300 with j = 2 gives 01, 23, 02. The byte
        // form relies on registers 6 to 4, set before the loop.
        const std::uint32_t at = a + static_cast<std::uint32_t>(j);
        writeSpiReg(13, 0x02);
        writeSpiReg(12, static_cast<std::uint8_t>(at >> 16));
        writeSpiReg(11, static_cast<std::uint8_t>(at >> 8));
        writeSpiReg(10, static_cast<std::uint8_t>(at));
        writeSpiReg(9, src[j]);
        writeSpiReg(8, src[j + 1]);
        sum = static_cast<std::uint16_t>(sum + src[j + 1]);
        writeSpiReg(1, 0x30);
        writeSpiReg(0, 0x04);
    }
    blockSum_ = sum;
    (void)flushOut();
}

// Gives 1 when equal, 0 at the first difference and -1 when a read fails. It can leave early
// because each byte is taken before the next is asked for.
int FlashRW::serialVerifyBlock(std::uint32_t a, const std::uint8_t* expected) {
    writeSpiReg(6, static_cast<std::uint8_t>(a >> 16));
    writeSpiReg(5, static_cast<std::uint8_t>(a >> 8));
    writeSpiReg(4, static_cast<std::uint8_t>(a));
    for (std::size_t i = 0; i < kBlock; ++i) {
        blockSum_ = static_cast<std::uint16_t>(blockSum_ + expected[i]);
        writeSpiReg(13, 0x06);
        writeSpiReg(1, 0x08);
        writeSpiReg(0, 0x04);
        writeSpiReg(0, 0x81);
        std::uint8_t b = 0;
        if (!readSpiReg(3, b)) return -1;
        if (b != expected[i]) return 0;
    }
    return 1;
}

void FlashRW::upgradeSerial() {
    if (!serialChipErase()) {
        failJob(8);
        return;
    }
    beginUpdate();
    std::uint32_t a = params_.startAddress;
    // The direct form reports 1 for a block without reading it back.
    const bool walked = upgradeVerified(a, [this](std::uint32_t at) {
        serialProgramBlock(at, windowBlock());
        return params_.direct ? 1 : serialVerifyBlock(at, windowBlock());
    });
    if (walked) finishUpgrade(a, false);
}

}  // namespace zep::flash
