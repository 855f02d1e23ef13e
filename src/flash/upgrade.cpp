// Block transfers over the loader, the 64 KB input windows and the normal and
// high-speed upgrades.
#include <algorithm>
#include <cstring>

#include "common/zepbase.h"
#include "flash/flashrw.h"

namespace zep::flash {

namespace {
constexpr std::size_t kWindow = 0x10000;
constexpr std::size_t kBlock = 256;
}  // namespace

// ---- blocks ----------------------------------------------------------------------

bool FlashRW::readBlock(std::uint32_t a) {
    std::uint8_t* dst = block_;
    if (params_.direct) {
        writeFlashByte(0xAAA, 0xF0);
        for (std::size_t i = 0; i < kBlock; ++i)
            if (!readFlashByte(a + static_cast<std::uint32_t>(i), dst[i])) return false;
        blockSum_ = Sum16(dst, kBlock);
        return true;
    }
    if (params_.highSpeed) {
        // Pipelined: the loader advances the preset address by 256 per burst, and
        // the bytes that come back belong to the previous request.
        sendRaw(0xA4);
        if (a < kBlock) return flushOut();
    } else {
        writeFlashByte(0xAAA, 0xF0);
        writeReg(0x21, static_cast<std::uint8_t>(a));
        writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
        writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
        writeReg(countReg(), 0xFF);
        sendRaw(0xA4);
    }
    if (!replyBlock(dst, kBlock)) return false;
    blockSum_ = params_.bridge ? 0 : Sum16(dst, kBlock);
    return true;
}

void FlashRW::programBlock(std::uint32_t a, const std::uint8_t* src) {
    if (!AllBytesEqual(src, kBlock, 0xFF)) blockSum_ = Sum16(src, kBlock);
    if (params_.direct) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            writeFlashByte(0xAAA, 0xAA);
            writeFlashByte(0x555, 0x55);
            writeFlashByte(0xAAA, 0xA0);
            writeFlashByte(a + static_cast<std::uint32_t>(i), src[i]);
        }
        (void)flushOut();
        return;
    }
    // The C2 7E part is reset to read mode before each block. That bus write moves
    // the loader's address registers, so the block's address is set again after it,
    // in the high-speed form too (whose bursts otherwise run on from the last one).
    const bool resetFirst = idBytes_[0] == 0xC2 && idBytes_[1] == 0x7E;
    if (resetFirst) writeFlashByte(0xAAA, 0xF0);
    if (!highSpeedForm_ || resetFirst) presetProgramAddress(a);
    sendRaw(0x24);
    out_.insert(out_.end(), src, src + kBlock);
    (void)flushOut();
}

// The loader answers a burst write one byte late unless the handshake echoes each
// byte at once (never on ZP6610): that byte waits in the loader until the next byte
// it sends pushes it out.
bool FlashRW::oneLate() const { return zp6610() || !params_.handshake; }

bool FlashRW::verifyDirect(std::uint32_t a, const std::uint8_t* src) {
    if (!params_.verify) return true;
    const std::uint16_t sum = blockSum_;
    std::uint8_t written[kBlock];
    std::memcpy(written, src, kBlock);
    const bool read = readBlock(a);
    blockSum_ = sum;
    return read && std::memcmp(block_, written, kBlock) == 0;
}

bool FlashRW::verifyBlock(std::uint32_t offset, std::uint32_t a) {
    if (!params_.verify) {
        // Nobody compares the read-back; keep it from filling the input queue.
        discardInput();
        return !portFailed_;
    }
    const std::uint8_t* expected = block_ + kBlock;
    std::uint8_t* got = block_;
    if (highSpeedForm_) {
        if (offset == kBlock && oneLate()) {
            std::uint8_t lead = 0;
            if (!replyByte(lead, true)) return false;
        }
        if (offset < kBlock) return true;
        if (!replyBlock(got, kBlock)) return false;
        return std::memcmp(got, expected, kBlock) == 0;
    }
    if (!replyBlock(got, kBlock)) return false;
    if (!oneLate()) return std::memcmp(got, expected, kBlock) == 0;
    // The first byte is the loader's lead byte, or the last byte of the block
    // programmed before, which is checked here instead of being left unchecked.
    const bool same = std::memcmp(got + 1, expected, kBlock - 1) == 0;
    if (carried_ && got[0] != carriedByte_) {
        // Wrong on the line or in the flash: the flash itself decides, and this
        // block's last byte, no longer pending after that, is read back as well.
        const int earlier = rereadCarried();
        if (earlier <= 0) {
            carriedFailed_ = earlier == 0;
            return false;
        }
        std::uint8_t last = 0;
        if (!readFlashByte(a + kBlock - 1, last)) return false;
        return same && last == expected[kBlock - 1];
    }
    carried_ = true;
    carriedByte_ = expected[kBlock - 1];
    carriedAddress_ = a;
    return same;
}

int FlashRW::rereadCarried() {
    // Writing the link mode clears the loader's pending byte; a read then answers directly.
    setupLink(lastRetry_);
    std::uint8_t b = 0;
    if (!readFlashByte(carriedAddress_ + kBlock - 1, b)) return -1;
    return b == carriedByte_ ? 1 : 0;
}

bool FlashRW::verifyCarried() {
    if (!carried_ || !params_.verify || params_.direct) return true;
    // One burst read pushes the pending read-back byte out.
    flushPipeline();
    std::uint8_t b = 0;
    if (!replyByte(b, true)) return false;
    if (b == carriedByte_) return true;
    return rereadCarried() == 1;
}

int FlashRW::loadWindow() {
    if (cancelRequested()) return -4;
    try {
        window_.assign(kWindow, 0xFF);
    } catch (const std::bad_alloc&) {
        window_.clear();
        return -3;
    }
    if (!sizeKnown_) {
        std::fseek(file_, 0, SEEK_END);
        const long size = std::ftell(file_);
        fileSize_ = size < 0 ? 0 : static_cast<std::uint64_t>(size);
        sizeKnown_ = true;
    }
    if (fileSize_ == 0 || fileOffset_ >= fileSize_ ||
        std::fseek(file_, static_cast<long>(fileOffset_), SEEK_SET) != 0) {
        window_.clear();
        return -2;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, fileSize_ - fileOffset_));
    const std::size_t got = std::fread(window_.data(), 1, want, file_);
    if (got != want && std::ferror(file_)) {
        window_.clear();
        return -2;
    }
    fileOffset_ += kWindow;
    windowPos_ = 0;
    return fileOffset_ >= fileSize_ ? 1 : 2;
}

const std::uint8_t* FlashRW::windowBlock() const { return window_.data() + windowPos_; }

bool FlashRW::windowBlockIsFF() const { return AllBytesEqual(windowBlock(), kBlock, 0xFF); }

// ---- upgrades --------------------------------------------------------------------

bool FlashRW::beginUpdate() {
    blockSum_ = total_ = 0;
    logLine("LOG: ", "Updating...");
    setProgress(0);
    firstAddress_ = params_.startAddress;
    logTime(true);
    return true;
}

bool FlashRW::windowFailed(int w) {
    if (w >= 0) return false;
    failJob(w == -3 ? 10 : w == -2 ? 4 : 13);
    return true;
}

void FlashRW::reportProgress(std::uint32_t a) {
    const std::uint64_t done = a - firstAddress_;
    setProgress(fileSize_ == 0
                    ? 100
                    : static_cast<std::uint32_t>(std::min<std::uint64_t>(100, done * 100 / fileSize_)));
    sink_.bytesDone(std::min<std::uint64_t>(done, fileSize_), fileSize_);
}

void FlashRW::verifyFailed(std::uint32_t a) {
    failJob(9);
    sink_.message("Error: Failed to verify flash, Please Burn it again !!!", "");
    logLine("Fail Addr : ", std::to_string(a));
}

bool FlashRW::eachInputBlock(const std::function<BlockStep()>& step) {
    for (;;) {
        const int w = loadWindow();
        if (windowFailed(w)) return false;
        bool last = false;
        for (std::size_t blk = 0; blk < kWindow / kBlock && !last; ++blk) {
            if (stopped()) {
                failJob(13);
                return false;
            }
            windowPos_ = blk * kBlock;
            const BlockStep s = step();
            if (s == BlockStep::Stop) return false;
            last = s == BlockStep::Last;
        }
        window_.clear();
        if (w == 1) break;
        params_.startAddress += kWindow;
        if (last) break;
    }
    return true;
}

int FlashRW::programVerified(const std::function<int()>& attempt) {
    int done = 0;
    for (int i = 0; i < 4 && done == 0; ++i) {
        done = attempt();
        if (done < 0 || stopped()) {
            failJob(13);
            return -1;
        }
        // The flash showed the block before this one wrong: programming this one
        // again cannot mend that.
        if (carriedFailed_) break;
    }
    return done;
}

bool FlashRW::upgradeVerified(std::uint32_t& a, const std::function<int(std::uint32_t)>& attempt) {
    return eachInputBlock([&] {
        if (!windowBlockIsFF()) {
            const int done = programVerified([&] { return attempt(a); });
            if (done < 0) return BlockStep::Stop;
            if (done == 0) {
                verifyFailed(carriedFailed_ ? carriedAddress_ : a);
                finishUpgrade(a, false);
                return BlockStep::Stop;
            }
        }
        reportProgress(a + kBlock);
        total_ = static_cast<std::uint16_t>(total_ + blockSum_);
        a += kBlock;
        return BlockStep::Next;
    });
}

void FlashRW::upgradeNormal() {
    if (!eraseForUpgrade()) {
        failJob(8);
        return;
    }
    beginUpdate();
    std::uint32_t a = params_.startAddress;
    const bool walked = upgradeVerified(a, [this](std::uint32_t at) {
        programBlock(at, windowBlock());
        if (params_.direct) return verifyDirect(at, windowBlock()) ? 1 : 0;
        std::memcpy(block_ + kBlock, windowBlock(), kBlock);
        return verifyBlock(0, at) ? 1 : 0;
    });
    if (!walked) return;
    if (!verifyCarried()) {
        if (stopped()) {
            failJob(13);
            return;
        }
        verifyFailed(carriedAddress_);
    }
    finishUpgrade(a, false);
}

void FlashRW::upgradeHighSpeed() {
    if (!eraseForUpgrade()) {
        failJob(8);
        return;
    }
    beginUpdate();
    highSpeedForm_ = true;
    std::uint32_t a = params_.startAddress;
    bool previousFF = true;
    std::uint32_t R = 0;
    auto verifyPrevious = [&](std::uint32_t offset) {
        if (params_.direct || verifyBlock(offset - R, a)) return true;
        if (stopped()) {
            failJob(13);
            return false;
        }
        // The read-back compared belongs to the block before this one.
        verifyFailed(a - kBlock);
        finishUpgrade(a, true);
        return false;
    };
    const bool walked = eachInputBlock([&] {
        const std::uint32_t offset = a - firstAddress_;
        const bool ff = windowBlockIsFF();
        if (!ff) {
            if (previousFF) presetProgramAddress(a);
            programBlock(a, windowBlock());
            if (params_.direct && params_.verify) {
                // Writing the link mode clears the loader's pending pipelined byte, so
                // that the direct reads of the read-back answer at once.
                setupLink(lastRetry_);
                if (!verifyDirect(a, windowBlock())) {
                    if (stopped()) {
                        failJob(13);
                        return BlockStep::Stop;
                    }
                    verifyFailed(a);
                    finishUpgrade(a, true);
                    return BlockStep::Stop;
                }
            }
        } else if (!previousFF && oneLate()) {
            flushPipeline();
        }
        if (previousFF) R = offset;
        if (!verifyPrevious(offset)) return BlockStep::Stop;
        std::memcpy(block_ + kBlock, windowBlock(), kBlock);
        previousFF = ff;
        a += kBlock;
        reportProgress(a);
        total_ = static_cast<std::uint16_t>(total_ + blockSum_);
        return a - firstAddress_ >= fileSize_ ? BlockStep::Last : BlockStep::Next;
    });
    if (!walked) return;
    const std::uint32_t offset = a - firstAddress_;
    if (previousFF) R = offset;
    if (oneLate()) flushPipeline();
    if (!params_.direct && !verifyBlock(offset - R, a)) {
        if (stopped()) {
            failJob(13);
            return;
        }
        verifyFailed(a - kBlock);
    }
    finishUpgrade(a, true);
}

void FlashRW::finishUpgrade(std::uint32_t a, bool padToWindow) {
    setProgress(100);
    logTime(false);
    closeFile();
    if (padToWindow) {
        // The high-speed loop stops at the end of the file; the sum still counts
        // every block up to the 64 KB boundary, as the window's Check Sum does.
        const std::uint32_t length = a - firstAddress_;
        if (length % kWindow != 0) {
            const std::uint32_t left = static_cast<std::uint32_t>((kWindow - length % kWindow) / kBlock);
            total_ = static_cast<std::uint16_t>(total_ + left * blockSum_);
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "Finished!(%04X)", total_);
    logLine("", text);
    sink_.setTitle("Zeptool");
}

}  // namespace zep::flash
