// The parallel NOR driver.
#include "flash/parallel_chip.h"

#include <cstdio>
#include <cstring>

#include "common/zepbase.h"

namespace zep::flash {

namespace {
constexpr std::size_t kBlock = kFlashBlock;
}  // namespace

ParallelChip::ParallelChip(LoaderPort& port, const ChipDatabase& chips, FlashJobParams& params,
                           FlashSink& sink)
    : port_(port), chips_(chips), params_(params), sink_(sink), chip_(chips.parallel.size() - 1) {}

void ParallelChip::log(const std::string& line) { sink_.logLine(line); }

int ParallelChip::programChecked(std::uint32_t a, const std::uint8_t* src) {
    programBlock(a, src);
    if (params_.direct) return verifyDirect(a, src) ? 1 : 0;
    std::memcpy(expected(), src, kBlock);
    return verifyBlock(0, a) ? 1 : 0;
}

// ---- identification --------------------------------------------------------------

int ParallelChip::formRead(int form) {
    std::uint8_t m = 0, d1 = 0, d2 = 0;
    auto gap = [this] { return !params_.bridge || port_.pause(10); };
    switch (form) {
        case 1:
            port_.loaderCommand(0x90);
            if (!port_.readFlashByte(0, m) || !gap() || !port_.readFlashByte(1, d1) || !gap() ||
                !port_.readFlashByte(2, d2))
                return -1;
            break;
        case 2:
            port_.writeFlashByte(0x555, 0xAA);
            port_.writeFlashByte(0xAAA, 0x55);
            port_.writeFlashByte(0x555, 0x90);
            if (!port_.readFlashByte(0, m) || !gap() || !port_.readFlashByte(1, d1)) return -1;
            break;
        default:  // 3 and 4: the word-mode unlock, the device byte at 2 or at 1
            port_.writeFlashByte(0xAAA, 0xAA);
            port_.writeFlashByte(0x555, 0x55);
            port_.writeFlashByte(0xAAA, 0x90);
            if (!port_.readFlashByte(0, m) || !gap() || !port_.readFlashByte(form == 3 ? 2 : 1, d1))
                return -1;
            break;
    }
    std::size_t pos = chips_.lookupParallel(m, d1);
    std::uint8_t d = d1;
    if (form == 1 && chips_.isCatchAllParallel(pos)) {
        pos = chips_.lookupParallel(m, d2);
        d = d2;
    }
    if (chips_.isCatchAllParallel(pos)) return 0;
    chip_ = pos;
    idBytes_[0] = m;
    idBytes_[1] = d;
    if (!port_.zp6610() && pos < 4) port_.writeReg(0x2A, 0x1B);
    return 1;
}

bool ParallelChip::identify(FlashSession& session) {
    chip_ = chips_.parallel.size() - 1;
    idBytes_[0] = idBytes_[1] = 0;
    int found = 0;
    // Each form after the plain set-up, then after the set-up with retry.
    auto tryForm = [&](int form) {
        for (const bool retry : {false, true}) {
            port_.setupLink(retry);
            found = formRead(form);
            if (found != 0) return;
        }
    };
    if (!params_.direct) {
        for (const std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
            port_.setUnlock(pattern);
            port_.loaderCommand(0xF0);
            tryForm(1);
            if (found != 0) break;
        }
    }
    for (int form = 2; form <= 4 && found == 0; ++form) tryForm(form);
    if (found < 0) return false;
    if (found == 0) {
        chip_ = chips_.parallel.size() - 1;
        params_.direct = false;
        port_.setUnlock(0x55);
        port_.setupLink(false);
        port_.loaderCommand(0xF0);
    } else {
        session.lastParallelChip = chip_;
    }
    quirks_ = QuirksOf(chip_, idBytes_[0], idBytes_[1]);
    port_.writeFlashByte(0xAAA, 0xAA);
    port_.writeFlashByte(0x555, 0x55);
    port_.writeFlashByte(0xAAA, 0xF0);
    return port_.flushOut();
}

// ---- erases ----------------------------------------------------------------------

bool ParallelChip::waitToggle() {
    std::uint8_t previous = 0, b = 0;
    if (!port_.readFlashByte(0, previous)) return false;
    for (;;) {
        if (port_.stopped() || !port_.readFlashByte(0, b)) return false;
        if (((previous ^ b) & 0x40) == 0) return true;
        previous = b;
    }
}

bool ParallelChip::chipErase() {
    log("LOG: Erasing ...");
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (port_.stopped()) return false;
        if (port_.zp6610()) {
            port_.writeReg(0x26, 0x00);
        } else if (params_.direct) {
            port_.writeFlashByte(0xAAA, 0xAA);
            port_.writeFlashByte(0x555, 0x55);
            port_.writeFlashByte(0xAAA, 0x80);
            port_.writeFlashByte(0xAAA, 0xAA);
            port_.writeFlashByte(0x555, 0x55);
            port_.writeFlashByte(0xAAA, 0x10);
        } else {
            port_.sendRaw(0x26);
        }
        if (!port_.pause(quirks_.longChipErase ? 30000 : 8000) || !waitToggle()) return false;
        std::uint8_t b = 0;
        if (!port_.readFlashByte(0, b)) return false;
        if ((b & 0x80) != 0) return true;
    }
    return false;
}

bool ParallelChip::chipEraseWithFallback() {
    // The old SST and AMIC parts want a pause between attempts and after the erase
    // (the loop of 10^8 empty turns, here a cancellable 200 ms).
    const bool slow = quirks_.pausedChipErase;
    auto P = [&] { return !slow || port_.pause(200); };
    bool ok = chipErase();
    if (!ok && !port_.stopped()) {
        if (!P()) return false;
        port_.writeReg(0x20, 0x06);
        ok = chipErase();
    }
    if (!ok && !port_.stopped()) {
        if (!P()) return false;
        port_.writeReg(0x20, 0x02);
        ok = chipErase();
    }
    if (!ok) return false;
    if (slow) {
        if (!P()) return false;
        port_.loaderCommand(0xF0);
    }
    return port_.flushOut();
}

bool ParallelChip::sectorErase(std::uint32_t a) {
    port_.writeFlashByte(0xAAA, 0xAA);
    port_.writeFlashByte(0x555, 0x55);
    port_.writeFlashByte(0xAAA, 0x80);
    port_.writeFlashByte(0xAAA, 0xAA);
    port_.writeFlashByte(0x555, 0x55);
    port_.writeFlashByte(a, 0x30);
    std::uint8_t b = 0;
    return port_.pause(1000) && waitToggle() && port_.readFlashByte(0, b);
}

bool ParallelChip::eraseRange(std::uint32_t start, std::uint32_t end) {
    char text[64];
    std::snprintf(text, sizeof text, "Erasing Partial 0x%06X ~ 0x%06X", start, end);
    log(std::string("LOG: ") + text);
    const std::uint32_t S =
        chips_.parallel[chip_].sectorSize == 0 ? 0x10000 : chips_.parallel[chip_].sectorSize;
    const std::uint32_t Z = chips_.parallel[chip_].size;
    std::uint32_t L1, L2, L3;
    if (end < 0x10000) {
        L1 = end, L2 = 0, L3 = 0;
    } else if (end < Z - 0x10000) {
        L1 = 0x10000, L2 = end, L3 = 0;
    } else if (end < Z) {
        L1 = 0x10000, L2 = Z - 0x10000, L3 = end;
    } else {
        L1 = 0x10000, L2 = Z - 0x10000, L3 = Z;
    }
    std::uint32_t a = start;
    for (; a < L1; a += S)
        if (!sectorErase(a)) return false;
    for (; a < L2; a += 0x10000)
        if (!sectorErase(a)) return false;
    for (; a < L3; a += S)
        if (!sectorErase(a)) return false;
    return true;
}

bool ParallelChip::eraseForUpgrade() {
    return params_.partialErase ? eraseRange(params_.startAddress, params_.endAddress)
                                : chipEraseWithFallback();
}

// ---- blocks ----------------------------------------------------------------------

bool ParallelChip::readBlock(std::uint32_t a) {
    std::uint8_t* dst = block_;
    if (params_.direct) {
        port_.writeFlashByte(0xAAA, 0xF0);
        for (std::size_t i = 0; i < kBlock; ++i)
            if (!port_.readFlashByte(a + static_cast<std::uint32_t>(i), dst[i])) return false;
        blockSum_ = Sum16(dst, kBlock);
        return true;
    }
    if (params_.highSpeed) {
        // Pipelined: the loader advances the preset address by 256 per burst, and
        // the bytes that come back belong to the previous request.
        port_.sendRaw(0xA4);
        if (a < kBlock) return port_.flushOut();
    } else {
        port_.writeFlashByte(0xAAA, 0xF0);
        port_.writeReg(0x21, static_cast<std::uint8_t>(a));
        port_.writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
        port_.writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
        port_.writeReg(port_.countReg(), 0xFF);
        port_.sendRaw(0xA4);
    }
    if (!port_.replyBlock(dst, kBlock)) return false;
    blockSum_ = params_.bridge ? 0 : Sum16(dst, kBlock);
    return true;
}

void ParallelChip::programBlock(std::uint32_t a, const std::uint8_t* src) {
    if (!AllBytesEqual(src, kBlock, 0xFF)) blockSum_ = Sum16(src, kBlock);
    if (params_.direct) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            port_.writeFlashByte(0xAAA, 0xAA);
            port_.writeFlashByte(0x555, 0x55);
            port_.writeFlashByte(0xAAA, 0xA0);
            port_.writeFlashByte(a + static_cast<std::uint32_t>(i), src[i]);
        }
        (void)port_.flushOut();
        return;
    }
    // Some parts are reset to read mode before each block. That bus write moves
    // the loader's address registers, so the block's address is set again after it,
    // in the high-speed form too (whose bursts otherwise run on from the last one).
    const bool resetFirst = quirks_.resetBeforeBlock;
    if (resetFirst) port_.writeFlashByte(0xAAA, 0xF0);
    if (!highSpeedForm_ || resetFirst) port_.presetProgramAddress(a);
    port_.sendRaw(0x24);
    port_.sendBytes(src, kBlock);
    (void)port_.flushOut();
}

bool ParallelChip::verifyDirect(std::uint32_t a, const std::uint8_t* src) {
    if (!params_.verify) return true;
    const std::uint16_t sum = blockSum_;
    std::uint8_t written[kBlock];
    std::memcpy(written, src, kBlock);
    const bool read = readBlock(a);
    blockSum_ = sum;
    return read && std::memcmp(block_, written, kBlock) == 0;
}

bool ParallelChip::verifyBlock(std::uint32_t offset, std::uint32_t a) {
    if (!params_.verify) {
        // Nobody compares the read-back; keep it from filling the input queue.
        port_.discardInput();
        return !port_.portFailed();
    }
    const std::uint8_t* expected = block_ + kBlock;
    std::uint8_t* got = block_;
    if (highSpeedForm_) {
        if (offset == kBlock && port_.oneLate()) {
            std::uint8_t lead = 0;
            if (!port_.replyByte(lead, true)) return false;
        }
        if (offset < kBlock) return true;
        if (!port_.replyBlock(got, kBlock)) return false;
        return std::memcmp(got, expected, kBlock) == 0;
    }
    if (!port_.replyBlock(got, kBlock)) return false;
    if (!port_.oneLate()) return std::memcmp(got, expected, kBlock) == 0;
    // The first byte is the loader's lead byte, or the last byte of the block
    // programmed before, which is checked here instead of being left unchecked.
    const bool same = std::memcmp(got + 1, expected, kBlock - 1) == 0;
    LoaderPort::Carried& carried = port_.carried();
    if (carried.pending && got[0] != carried.byte) {
        // Wrong on the line or in the flash: the flash itself decides, and this
        // block's last byte, no longer pending after that, is read back as well.
        const int earlier = rereadCarried();
        if (earlier <= 0) {
            carried.failed = earlier == 0;
            return false;
        }
        std::uint8_t last = 0;
        if (!port_.readFlashByteSettled(a + kBlock - 1, last)) return false;
        // The byte the loader holds now is the one just read.
        carried.byte = last;
        carried.address = a;
        return same && last == expected[kBlock - 1];
    }
    carried.pending = true;
    carried.byte = expected[kBlock - 1];
    carried.address = a;
    return same;
}

int ParallelChip::rereadCarried() {
    const LoaderPort::Carried& carried = port_.carried();
    std::uint8_t b = 0;
    if (!port_.readFlashByteSettled(carried.address + kBlock - 1, b)) return -1;
    return b == carried.byte ? 1 : 0;
}

bool ParallelChip::checkLast() {
    if (!port_.carried().pending || !params_.verify || params_.direct) return true;
    // One burst read pushes the pending read-back byte out.
    port_.flushPipeline();
    std::uint8_t b = 0;
    if (!port_.replyByte(b, true)) return false;
    if (b == port_.carried().byte) return true;
    return rereadCarried() == 1;
}

}  // namespace zep::flash
