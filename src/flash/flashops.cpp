// The job start, the upgrade dispatch, chip identification and the erases.
#include <cctype>

#include "flash/flashrw.h"

namespace zep::flash {

namespace {

// Compares whole texts without regard to case: "ERASE" equals "erase", but "erase2" does not, as
// characters are left over. The casts matter because std::tolower is undefined for negative char
// values.
bool sameText(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

}  // namespace

void FlashRW::runJob() {
    // Identification may leave the other pattern, 0xAA, in unlock_, so each job sets its start
    // value again.
    unlock_ = 0x55;
    blockSum_ = total_ = 0;
    logLine(params_.kind == kJobBackup ? "LOG: Start to backup" : "LOG: Start to upgrade", "");
    setupLink(false);
    logLine("LOG: Init Rs232 ...", "");
    // A failed identification and a stop both end as error 13. An unknown parallel chip is no
    // failure here: identifyChip then returns with the catch-all row chosen.
    if (!identifyChip() || stopped()) {
        failJob(13);
        return;
    }
    logLine("LOG: Flash Type - ", serial_ ? chips_.serial[chip_].name : chips_.parallel[chip_].name);
    if (params_.kind == kJobBackup)
        backupFlash();
    else
        upgradeDispatch();
}

void FlashRW::upgradeDispatch() {
    // The file name doubles as a command. runJob has already identified the chip and logged its
    // name, so nothing remains to be done.
    if (sameText(params_.fileName, "identify")) return;
    if (sameText(params_.fileName, "erase")) {
        // A serial chip is erased through its controller; the parallel commands
        // would not reach it.
        if (!(serial_ ? serialChipErase() : chipErase())) failJob(8);
        return;
    }
    // Opened before the upgrade routines start, so a missing file ends the job before any of them
    // has run.
    file_ = std::fopen(params_.fileName.c_str(), "rb");
    if (file_ == nullptr) {
        failJob(2);
        return;
    }
    // The serial test comes first, so the key number and the high-speed choice count only for
    // parallel chips.
    if (serial_)
        upgradeSerial();
    else if (params_.cppmKeyNo != 0)
        writeCppmKey();
    else if (params_.highSpeed)
        upgradeHighSpeed();
    else
        upgradeNormal();
}

// ---- identification --------------------------------------------------------------

int FlashRW::formRead(int form) {
    // Returns 1 with chip_ and idBytes_ set, 0 when the bytes fit no known chip, and -1 when a
    // read or a pause failed. Callers try further forms only on 0.
    std::uint8_t m = 0, d1 = 0, d2 = 0;
    // Only a bridge needs the 10 ms between reads; otherwise this is simply true.
    auto gap = [this] { return !params_.bridge || pause(10); };
    switch (form) {
        case 1:
            loaderCommand(0x90);
            // Reads both places where the device byte may stand, offsets 1 and 2, as the loader's
            // command does not tell the chip's bus mode.
            if (!readFlashByte(0, m) || !gap() || !readFlashByte(1, d1) || !gap() || !readFlashByte(2, d2))
                return -1;
            break;
        case 2:
            writeFlashByte(0x555, 0xAA);
            writeFlashByte(0xAAA, 0x55);
            writeFlashByte(0x555, 0x90);
            if (!readFlashByte(0, m) || !gap() || !readFlashByte(1, d1)) return -1;
            break;
        default:  // 3 and 4: the word-mode unlock, the device byte at 2 or at 1
            writeFlashByte(0xAAA, 0xAA);
            writeFlashByte(0x555, 0x55);
            writeFlashByte(0xAAA, 0x90);
            if (!readFlashByte(0, m) || !gap() || !readFlashByte(form == 3 ? 2 : 1, d1)) return -1;
            break;
    }
    std::size_t pos = chips_.lookupParallel(m, d1);
    std::uint8_t d = d1;
    // The byte at offset 1 matched only the catch-all row, so the one at offset 2 gets its turn. d
    // follows the byte used, so idBytes_ holds the pair that was looked up last.
    if (form == 1 && chips_.isCatchAllParallel(pos)) {
        pos = chips_.lookupParallel(m, d2);
        d = d2;
    }
    if (chips_.isCatchAllParallel(pos)) return 0;
    chip_ = pos;
    idBytes_[0] = m;
    idBytes_[1] = d;
    if (!zp6610() && pos < 4) writeReg(0x2A, 0x1B);
    return 1;
}

bool FlashRW::identifyChip() {
    // Starts from the catch-all, the last row, so that chip_ is a valid index even if an early
    // return follows.
    serial_ = false;
    chip_ = chips_.parallel.size() - 1;
    idBytes_[0] = idBytes_[1] = 0;
    if (params_.bridge && !pause(10)) return false;
    if (!params_.direct && params_.serialFlash) {
        setupLink(false);
        std::uint8_t s = 0;
        if (!readSpiReg(0x1B, s)) return false;
        // Bit 2 of the register decides: 0x06 leads to the serial identification, 0x03 goes on
        // with the parallel forms.
        if ((s & 0x04) != 0) return identifySerial();
    }
    int found = 0;
    // Each form after the plain set-up, then after the set-up with retry.
    auto tryForm = [&](int form) {
        // Any result but 0 ends the attempts, a failed read (-1) as well as a match.
        for (const bool retry : {false, true}) {
            setupLink(retry);
            found = formRead(form);
            if (found != 0) return;
        }
    };
    if (!params_.direct) {
        // unlock_ keeps the pattern that got a match, for the loader commands that follow. With no
        // match at all, the loader path makes 4 reads of form 1 and then 6 of forms 2 to 4.
        for (const std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
            unlock_ = pattern;
            loaderCommand(0xF0);
            tryForm(1);
            if (found != 0) break;
        }
    }
    for (int form = 2; form <= 4 && found == 0; ++form) tryForm(form);
    if (found < 0) return false;
    // No match is still a success for the caller: the catch-all row stands, direct mode is
    // switched off and the loader gets its start pattern back.
    if (found == 0) {
        chip_ = chips_.parallel.size() - 1;
        params_.direct = false;
        unlock_ = 0x55;
        setupLink(false);
        loaderCommand(0xF0);
    } else {
        setLastParallelChip(chip_);
    }
    // This sequence takes the chip out of its identification mode; until then reads would return
    // id bytes instead of data.
    writeFlashByte(0xAAA, 0xAA);
    writeFlashByte(0x555, 0x55);
    writeFlashByte(0xAAA, 0xF0);
    return flushOut();
}

// ---- erases ----------------------------------------------------------------------

bool FlashRW::waitToggle() {
    // While an erase runs, bit 6 flips on each read, so two reads with the same bit mean it has
    // ended. 0x44 then 0x04 differ in 0x40 and go on; 0xFF twice returns true. A stop or a failed
    // read gives false.
    std::uint8_t previous = 0, b = 0;
    if (!readFlashByte(0, previous)) return false;
    for (;;) {
        if (stopped() || !readFlashByte(0, b)) return false;
        if (((previous ^ b) & 0x40) == 0) return true;
        previous = b;
    }
}

bool FlashRW::chipErase() {
    logLine("LOG: ", "Erasing ...");
    const bool slowChip = idBytes_[0] == 0xC2 && idBytes_[1] == 0x7E;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (stopped()) return false;
        // Three ways to the same erase: a register write, the six command cycles sent straight to
        // the chip, or a single byte that makes the loader do it.
        if (zp6610()) {
            writeReg(0x26, 0x00);
        } else if (params_.direct) {
            writeFlashByte(0xAAA, 0xAA);
            writeFlashByte(0x555, 0x55);
            writeFlashByte(0xAAA, 0x80);
            writeFlashByte(0xAAA, 0xAA);
            writeFlashByte(0x555, 0x55);
            writeFlashByte(0xAAA, 0x10);
        } else {
            sendRaw(0x26);
        }
        // The long pause, 30 s or 8 s, comes before polling starts. A cancel or a failed read
        // gives up at once and uses no further attempt.
        if (!pause(slowChip ? 30000 : 8000) || !waitToggle()) return false;
        std::uint8_t b = 0;
        if (!readFlashByte(0, b)) return false;
        // Erased flash reads 0xFF, so bit 7 must be set. A first byte of 0x7F starts the next of
        // four attempts.
        if ((b & 0x80) != 0) return true;
    }
    return false;
}

bool FlashRW::chipEraseWithFallback() {
    // The old SST and AMIC parts want a pause between attempts and after the erase
    // (the loop of 10^8 empty turns, here a cancellable 200 ms).
    const bool slow = chip_ == 23 || chip_ == 24 || chip_ == 48;
    auto P = [&] { return !slow || pause(200); };
    bool ok = chipErase();
    // Up to two more rounds, each with another value in register 0x20. With four attempts per
    // round an erase is sent at most 12 times. A stop skips the remaining rounds.
    if (!ok && !stopped()) {
        if (!P()) return false;
        writeReg(0x20, 0x06);
        ok = chipErase();
    }
    if (!ok && !stopped()) {
        if (!P()) return false;
        writeReg(0x20, 0x02);
        ok = chipErase();
    }
    if (!ok) return false;
    if (slow) {
        if (!P()) return false;
        loaderCommand(0xF0);
    }
    return flushOut();
}

bool FlashRW::sectorErase(std::uint32_t a) {
    writeFlashByte(0xAAA, 0xAA);
    writeFlashByte(0x555, 0x55);
    writeFlashByte(0xAAA, 0x80);
    writeFlashByte(0xAAA, 0xAA);
    writeFlashByte(0x555, 0x55);
    // The last cycle goes to an address inside the sector and selects it; the five before it are
    // those of the chip erase.
    writeFlashByte(a, 0x30);
    std::uint8_t b = 0;
    // The final read only has to succeed; its value is not compared.
    return pause(1000) && waitToggle() && readFlashByte(0, b);
}

bool FlashRW::eraseRange(std::uint32_t start, std::uint32_t end) {
    char text[64];
    std::snprintf(text, sizeof text, "Erasing Partial 0x%06X ~ 0x%06X", start, end);
    logLine("LOG: ", text);
    // Sectors of size S are assumed in the first and last 64 KiB, with 64 KiB blocks between. A
    // row without a sector size gets 0x10000, which also keeps the walks from standing still.
    const std::uint32_t S =
        chips_.parallel[chip_].sectorSize == 0 ? 0x10000 : chips_.parallel[chip_].sectorSize;
    const std::uint32_t Z = chips_.parallel[chip_].size;
    // The limits are exclusive. For Z = 0x100000, S = 0x2000 and the range 0 to Z they are
    // 0x10000, 0xF0000 and 0x100000: 8 sectors, 14 blocks and 8 sectors.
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
    // One address runs through all three walks, so a start of 0x20000 skips the first and begins
    // in the second.
    std::uint32_t a = start;
    for (; a < L1; a += S)
        if (!sectorErase(a)) return false;
    for (; a < L2; a += 0x10000)
        if (!sectorErase(a)) return false;
    for (; a < L3; a += S)
        if (!sectorErase(a)) return false;
    return true;
}

bool FlashRW::eraseForUpgrade() {
    return params_.partialErase ? eraseRange(params_.startAddress, params_.endAddress)
                                : chipEraseWithFallback();
}

}  // namespace zep::flash
