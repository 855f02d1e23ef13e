// The parallel NOR driver.
#include "flash/parallel_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/progfolder.h"
#include "common/zepbase.h"

namespace zep::flash {

namespace {
constexpr std::size_t kBlock = kFlashBlock;
// Between two status reads while an erase runs.
constexpr std::uint32_t kErasePollMs = 50;
}  // namespace

ParallelChip::ParallelChip(LoaderPort& port, const ChipDatabase& chips, FlashJobParams& params,
                           FlashSink& sink)
    : port_(port), chips_(chips), params_(params), sink_(sink), chip_(chips.parallel.size() - 1) {}

void ParallelChip::log(const std::string& line) { sink_.logLine(line); }

int ParallelChip::programChecked(std::uint32_t a, const std::uint8_t* src) {
    programBlock(a, src);
    if (params_.direct) return verifyDirect(a, src) ? 1 : 0;
    expectBlock(a, src);
    return verifyBlock(0, a) ? 1 : 0;
}

// ---- identification --------------------------------------------------------------

bool ParallelChip::readAt(const std::uint32_t* at, std::size_t n, std::uint8_t* dst, bool after) {
    for (std::size_t i = 0; i < n; ++i) {
        if ((i > 0 || after) && params_.bridge && !port_.pause(10)) return false;
        if (!port_.readFlashByte(at[i], dst[i])) return false;
    }
    return true;
}

int ParallelChip::formRead(int form) {
    // Form 1 reads the device byte at 1 and at 2, form 3 at 2, forms 2 and 4 at 1.
    static constexpr std::uint32_t kAt1[] = {0, 1, 2}, kAt2[] = {0, 1}, kAt3[] = {0, 2};
    const std::uint32_t* at = form == 1 ? kAt1 : form == 3 ? kAt3 : kAt2;
    const std::size_t n = form == 1 ? 3 : 2;
    std::uint32_t first = 0xAAA, second = 0x555;
    switch (form) {
        case 1:
            // The loader's cycles at pattern, pattern (and half of it).
            first = std::uint32_t{pattern_} << 8 | pattern_;
            second = first >> 1;
            port_.loaderCommand(0x90);
            break;
        case 2:
            first = 0x555, second = 0xAAA;
            break;
        default:  // 3 and 4: the word-mode unlock, the device byte at 2 or at 1
            break;
    }
    if (form != 1) {
        port_.writeFlashByte(first, 0xAA);
        port_.writeFlashByte(second, 0x55);
        port_.writeFlashByte(first, 0x90);
    }
    std::uint8_t id[3] = {}, again[3] = {}, array[3] = {}, array2[3] = {};
    if (!readAt(at, n, id)) return -1;
    std::size_t dev = 1;
    std::size_t pos = chips_.lookupParallel(id[0], id[1]);
    if (form == 1 && chips_.isCatchAllParallel(pos)) {
        pos = chips_.lookupParallel(id[0], id[2]);
        dev = 2;
    }
    if (chips_.isCatchAllParallel(pos)) return 0;
    // One byte garbled on the line can turn one chip's id into another's: the id is
    // read again, and the array after a reset (twice as well). A part that ignored
    // the unlock showed its array, which reads the same in read mode: that was data.
    if (!readAt(at, n, again, true)) return -1;
    port_.writeFlashByte(0xAAA, 0xF0);
    if (!readAt(at, n, array, true) || !readAt(at, n, array2, true)) return -1;
    const auto differ = [n](const std::uint8_t* x, const std::uint8_t* y) {
        return std::memcmp(x, y, n) != 0;
    };
    if (differ(id, again) || differ(array, array2)) {
        const std::uint8_t* a = differ(id, again) ? id : array;
        const std::uint8_t* b = differ(id, again) ? again : array2;
        idProblem_ = "The flash answered its identification differently twice (" +
                     HexBytesText(a, n, true, " ") + ", then " + HexBytesText(b, n, true, " ") +
                     "); the line may be garbling bytes.";
        return -2;
    }
    if (array[0] == id[0] && array[dev] == id[dev]) return 0;
    chip_ = pos;
    idBytes_[0] = id[0];
    idBytes_[1] = id[dev];
    unlock1_ = first;
    unlock2_ = second;
    if (!port_.zp6610() && pos < 4) port_.writeReg(0x2A, 0x1B);
    return 1;
}

void ParallelChip::unlockCycle(std::uint8_t command) {
    port_.writeFlashByte(unlock1_, 0xAA);
    port_.writeFlashByte(unlock2_, 0x55);
    port_.writeFlashByte(unlock1_, command);
}

bool ParallelChip::identify(FlashSession& session) {
    chip_ = chips_.parallel.size() - 1;
    idBytes_[0] = idBytes_[1] = 0;
    unlock1_ = 0xAAA, unlock2_ = 0x555;
    idProblem_.clear();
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
            pattern_ = pattern;
            port_.loaderCommand(0xF0);
            tryForm(1);
            if (found != 0) break;
        }
    }
    for (int form = 2; form <= 4 && found == 0; ++form) tryForm(form);
    if (found == -2) {
        port_.writeFlashByte(0xAAA, 0xF0);
        (void)port_.flushOut();
        return false;
    }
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
    // F0 resets whatever the unlock before it: the reset's cycles are those of every chip.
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

// The chip says when its erase is over (DQ6 stops toggling), so it is asked from the
// start: the erase command went out before the first status read, and the loader
// runs its bytes in order. The polls are paced up to boundMs, the fixed time the
// erase was once given; past it the chip is asked without pause, as waitToggle does.
bool ParallelChip::waitErased(std::uint32_t boundMs) {
    for (std::uint32_t waited = 0; waited < boundMs;) {
        std::uint8_t a = 0, b = 0;
        if (port_.stopped() || !port_.readFlashByte(0, a) || !port_.readFlashByte(0, b)) return false;
        if (((a ^ b) & 0x40) == 0) return true;
        const std::uint32_t step = std::min(kErasePollMs, boundMs - waited);
        if (!port_.pause(step)) return false;
        waited += step;
    }
    return waitToggle();
}

bool ParallelChip::chipErase() {
    log("LOG: Erasing ...");
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (port_.stopped()) return false;
        if (port_.zp6610()) {
            port_.writeReg(0x26, 0x00);
        } else if (params_.direct) {
            unlockCycle(0x80);
            unlockCycle(0x10);
        } else {
            port_.sendRaw(0x26);
        }
        if (!waitErased(quirks_.longChipErase ? 30000 : 8000)) return false;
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
    unlockCycle(0x80);
    port_.writeFlashByte(unlock1_, 0xAA);
    port_.writeFlashByte(unlock2_, 0x55);
    port_.writeFlashByte(a, 0x30);
    // The erased sector holds a: a part that ignored the command (or has no sector
    // erase) still shows what was there.
    std::uint8_t b = 0;
    return waitErased(1000) && port_.readFlashByte(a, b) && b == 0xFF;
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
    // Every sector the range touches gets its erase: the steps start on a sector's
    // start, not on the range's, and the boot blocks are stepped at most 8 KB at a time
    // (the parts whose step is coarser have 8 KB boot sectors too).
    // A cancel up to here erases nothing. Once the first sector erase goes out, the
    // range is erased to its end and what was kept goes back before the cancel is
    // obeyed: a range stopped half-way leaves sectors nobody could tell apart.
    if (port_.stopped()) return false;
    port_.holdCancel(true);
    erasing_ = true;
    const std::uint32_t small = std::min<std::uint32_t>(S, 0x2000);
    std::uint32_t a = start - start % small;
    for (; a < L1; a += small)
        if (!sectorErase(a)) return false;
    if (a < L2) a -= a % 0x10000;
    for (; a < L2; a += 0x10000)
        if (!sectorErase(a)) return false;
    for (; a < L3; a += small)
        if (!sectorErase(a)) return false;
    return true;
}

bool ParallelChip::eraseForUpgrade() {
    eraseFailure_ = {};
    erasing_ = false;
    kept_.clear();
    return params_.partialErase ? partialErase() : chipEraseWithFallback();
}

// ---- what a partial erase keeps --------------------------------------------------

namespace {
// The block a sector erase may clear around an address: every sector of these parts
// lies inside one aligned 64 KB block, or one block of the partial-erase step where
// that is larger (the parts with 128 KB sectors, or none).
std::uint32_t eraseBlock(const _strucManuInfo& row) {
    return std::max<std::uint32_t>(0x10000, row.sectorSize);
}
}  // namespace

std::string ParallelChip::partialEraseProblem() const {
    const _strucManuInfo& row = chips_.parallel[chip_];
    const std::uint32_t S = row.sectorSize;
    if (S == 0 || (S & (S - 1)) != 0 || S > row.size)
        return std::string("the sectors of ") + row.name + " are not known (its erase step is " +
               HexText(S, 1) + "), so what lies outside the range could not be kept";
    return {};
}

std::vector<ParallelChip::Kept> ParallelChip::keptRanges() const {
    const _strucManuInfo& row = chips_.parallel[chip_];
    const std::uint32_t B = eraseBlock(row);
    const std::uint32_t start = params_.startAddress;
    const std::uint32_t end = std::min(params_.endAddress, row.size);
    std::vector<Kept> kept;
    if (start >= end) return kept;
    if (start % B != 0) kept.push_back({start - start % B, start, {}});
    const std::uint64_t up = end % B == 0 ? end : std::uint64_t{end} - end % B + B;
    const auto top = static_cast<std::uint32_t>(std::min<std::uint64_t>(up, row.size));
    if (end < top) kept.push_back({end, top, {}});
    return kept;
}

bool ParallelChip::readKept(std::vector<Kept>& kept) {
    for (Kept& k : kept) {
        for (std::uint32_t a = k.first(); a < k.to; a += kBlock) {
            if (!(params_.direct ? readBlockDirect(a) : readBlockNormal(a))) return false;
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                const std::uint32_t at = a + i;
                k.blocks.push_back(at >= k.from && at < k.to ? block_[i] : 0xFF);
            }
        }
    }
    return true;
}

bool ParallelChip::restoreKept(const std::vector<Kept>& kept, std::vector<bool>& back) {
    // Checked whatever the job's verify says: these bytes were not the image's.
    const bool verify = params_.verify;
    params_.verify = true;
    bool ok = true;
    bool rangeOk = true;
    const auto failedAt = [&](std::uint32_t a) {
        if (ok)
            eraseFailure_ = {9, std::string(FlashErrorText(9)) + " The bytes kept at 0x" + HexText(a, 6) +
                                    " did not read back as they were."};
        ok = rangeOk = false;
    };
    // A block that fails does not stop the others from going back.
    for (std::size_t r = 0; r < kept.size() && !port_.stopped(); ++r) {
        const Kept& k = kept[r];
        rangeOk = true;
        for (std::size_t off = 0; off < k.blocks.size() && !port_.stopped(); off += kBlock) {
            const std::uint8_t* src = k.blocks.data() + off;
            if (AllBytesEqual(src, kBlock, 0xFF)) continue;
            const std::uint32_t a = k.first() + static_cast<std::uint32_t>(off);
            int done = 0;
            for (int i = 0; i < 4 && done == 0 && !port_.carried().failed; ++i) done = programChecked(a, src);
            if (done == 1) continue;
            failedAt(port_.carried().failed ? port_.carried().address : a);
            // The next block starts with nothing pending: one burst read pushes the
            // loader's held read-back byte out.
            if (port_.carried().pending && !params_.direct) {
                port_.flushPipeline();
                std::uint8_t b = 0;
                (void)port_.replyByte(b, true);
            }
            port_.carried() = {};
        }
        // The range's last read-back byte is taken here, so that the range is known
        // to be back before the next one starts (and the log says so at once).
        if (!checkLast()) failedAt(port_.carried().address);
        port_.carried() = {};
        back[r] = rangeOk && !port_.stopped();
        if (!back[r]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Kept 0x%06X ~ 0x%06X", k.from, k.to);
        log(std::string("LOG: ") + text);
    }
    params_.verify = verify;
    // The image's blocks start on a loader with no read-back byte pending, as after
    // the identification: the check of the last block took it.
    port_.carried() = {};
    return ok && !port_.stopped();
}

void ParallelChip::saveLost(const Kept& k) {
    const std::string from = HexText(k.from, 6), to = HexText(k.to, 6);
    const std::string range = "0x" + from + " ~ 0x" + to;
    // Beside the image (else in the program folder, where the image's folder cannot
    // be written), under a name of its own: an earlier one is never replaced.
    const auto freeName = [&](const std::string& base) {
        std::string path = base + ".bin";
        for (int n = 1; n < 100; ++n) {
            std::error_code ec;
            if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) break;
            path = base + "." + std::to_string(n) + ".bin";
        }
        return path;
    };
    const std::string name = ".kept-" + from + "-" + to;
    const std::uint8_t* bytes = k.blocks.data() + (k.from - k.first());
    std::string path = freeName(params_.fileName + name);
    bool saved = WriteWholeFile(path, bytes, k.to - k.from);
    if (!saved) {
        const std::string image = std::filesystem::path(params_.fileName).filename().string();
        path = freeName(ProgramFolder() + (image.empty() ? std::string("image") : image) + name);
        saved = WriteWholeFile(path, bytes, k.to - k.from);
    }
    if (saved)
        log("LOG: The bytes kept at " + range + " could not be put back; they are saved in " + path +
            " (zeptool-cli flash upgrade " + path + " --partial-erase --start " + from + " --end " + to +
            " puts them back)");
    else
        log("LOG: The bytes kept at " + range + " could not be put back, nor saved in " + path);
}

void ParallelChip::overlayKept(std::uint32_t a, std::uint8_t* dst) const {
    for (const Kept& k : kept_) {
        if (a >= k.to || a + kBlock <= k.from) continue;
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            const std::uint32_t at = a + i;
            if (at >= k.from && at < k.to) dst[i] = k.blocks[at - k.first()];
        }
    }
}

void ParallelChip::expectBlock(std::uint32_t a, const std::uint8_t* src) {
    std::memcpy(expected(), src, kBlock);
    overlayKept(a, expected());
}

bool ParallelChip::partialErase() {
    const std::uint16_t sum = blockSum_;
    std::vector<Kept> kept = keptRanges();
    if (!readKept(kept)) {
        eraseFailure_ = {6, {}};
        return false;
    }
    const bool erased = eraseRange(params_.startAddress, params_.endAddress);
    if (!erasing_) {
        // Stopped before the first sector: the flash is as it was.
        eraseFailure_ = {8, {}};
        return false;
    }
    // Even after a failed erase: some of its sectors may have gone. A cancel since
    // the erase began waits for this.
    std::vector<bool> back(kept.size(), false);
    const bool restored = !port_.stopped() && restoreKept(kept, back);
    port_.holdCancel(false);
    blockSum_ = sum;
    // A chip that erased nothing still holds them; a line that failed, or a flash
    // that shows them wrong, may not.
    for (std::size_t r = 0; r < kept.size(); ++r)
        if (!back[r] && (erased || port_.stopped())) saveLost(kept[r]);
    if (!erased) {
        eraseFailure_ = {8, {}};
        return false;
    }
    if (!restored) return false;
    if (port_.cancelRequested()) {
        eraseFailure_ = {13, {}};
        return false;
    }
    kept_ = std::move(kept);
    return true;
}

// ---- blocks ----------------------------------------------------------------------

bool ParallelChip::readBlockDirect(std::uint32_t a) {
    std::uint8_t* dst = block_;
    port_.writeFlashByte(0xAAA, 0xF0);
    for (std::size_t i = 0; i < kBlock; ++i)
        if (!port_.readFlashByte(a + static_cast<std::uint32_t>(i), dst[i])) return false;
    blockSum_ = Sum16(dst, kBlock);
    return true;
}

bool ParallelChip::readBlockNormal(std::uint32_t a) {
    port_.writeFlashByte(0xAAA, 0xF0);
    port_.writeReg(0x21, static_cast<std::uint8_t>(a));
    port_.writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
    port_.writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
    port_.writeReg(port_.countReg(), 0xFF);
    port_.sendRaw(0xA4);
    if (!port_.replyBlock(block_, kBlock)) return false;
    blockSum_ = params_.bridge ? 0 : Sum16(block_, kBlock);
    return true;
}

bool ParallelChip::readBlock(std::uint32_t a) {
    if (params_.direct) return readBlockDirect(a);
    if (!params_.highSpeed) return readBlockNormal(a);
    // Pipelined: the loader advances the preset address by 256 per burst, and the
    // bytes that come back belong to the previous request.
    port_.sendRaw(0xA4);
    if (a < kBlock) return port_.flushOut();
    if (!port_.replyBlock(block_, kBlock)) return false;
    blockSum_ = params_.bridge ? 0 : Sum16(block_, kBlock);
    return true;
}

void ParallelChip::programBlock(std::uint32_t a, const std::uint8_t* src) {
    if (!AllBytesEqual(src, kBlock, 0xFF)) blockSum_ = Sum16(src, kBlock);
    if (params_.direct) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            unlockCycle(0xA0);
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
    // Every byte of a burst write is answered by one byte (one late, or at once).
    if (!params_.verify) owed_ += kBlock;
    (void)port_.flushOut();
}

bool ParallelChip::verifyDirect(std::uint32_t a, const std::uint8_t* src) {
    if (!params_.verify) return true;
    const std::uint16_t sum = blockSum_;
    std::uint8_t written[kBlock];
    std::memcpy(written, src, kBlock);
    overlayKept(a, written);
    const bool read = readBlock(a);
    blockSum_ = sum;
    return read && std::memcmp(block_, written, kBlock) == 0;
}

bool ParallelChip::verifyBlock(std::uint32_t offset, std::uint32_t a) {
    if (!params_.verify) {
        // Nobody compares the read-back; keep it from filling the input queue, and
        // count it, so that the job's end can wait for the rest.
        owed_ -= port_.dropReplies(owed_, false);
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

void ParallelChip::flushPipeline() {
    port_.flushPipeline();
    if (!params_.verify) ++owed_;
}

bool ParallelChip::settle() {
    if (params_.direct) {
        // The loader answers a read after every bus write before it.
        std::uint8_t b = 0;
        return port_.readFlashByte(0, b);
    }
    owed_ -= port_.dropReplies(owed_, true);
    return owed_ == 0 && !port_.stopped();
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
