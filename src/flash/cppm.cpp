// The CPPM key job: one encrypted key record written into the last 256 bytes of
// the flash.
//
// The key block (first 256 bytes of a 512-byte block of random bytes 0..254):
//   byte 0            selector r;
//   bytes P..P+175    the record's 176 bytes, DES-ECB encrypted (22 blocks), P = 1 + r % 64;
//   bytes P+176..+183 the key, scrambled: byte i holds key[7 - i] XOR block[248 + i];
//   bytes 248..255    the scrambling masks (random, left as they are).
// Random bytes and key come from the system's cryptographic source.
#include <nettle/des.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/zepbase.h"
#include "flash/flashrw.h"
#include "flash/jobs.h"
#include "flash/parallel_chip.h"

namespace zep::flash {

namespace {

constexpr std::size_t kBlock = 256;
constexpr std::uint32_t kRecordOffset = 13;
constexpr std::uint32_t kRecordStep = 204;
constexpr std::size_t kRecordBytes = 176;

// Random bytes 0..254 from the source; its errno when it fails, else 0.
int randomBytes(const RandomSource& source, std::uint8_t* dst, std::size_t n) {
    std::size_t filled = 0;
    std::uint8_t pool[256];
    while (filled < n) {
        if (const int e = source(pool, sizeof pool); e != 0) return e;
        for (std::size_t i = 0; i < sizeof pool && filled < n; ++i)
            if (pool[i] != 0xFF) dst[filled++] = pool[i];
    }
    return 0;
}

}  // namespace

int SystemRandomBytes(std::uint8_t* dst, std::size_t n) {
    std::size_t filled = 0;
    while (filled < n) {
        const ssize_t got = getrandom(dst + filled, n - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno != 0 ? errno : EIO;
        if (got == 0) return EIO;
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

bool BuildCppmKeyBlock(const std::uint8_t record[176], std::uint8_t block[512]) {
    return BuildCppmKeyBlock(record, block, SystemRandomBytes) == 0;
}

int BuildCppmKeyBlock(const std::uint8_t record[176], std::uint8_t block[512], const RandomSource& source) {
    if (const int e = randomBytes(source, block, 512); e != 0) return e;
    std::uint8_t key[8];
    des_ctx ctx;
    for (;;) {
        if (const int e = randomBytes(source, key, sizeof key); e != 0) return e;
        bool distinct = true;
        for (int i = 0; i < 8 && distinct; ++i)
            for (int j = i + 1; j < 8; ++j)
                if (key[i] == key[j]) distinct = false;
        // nettle refuses the weak keys; draw again then.
        if (distinct && des_set_key(&ctx, key) == 1) break;
    }
    const std::size_t P = 1 + block[0] % 64;
    des_encrypt(&ctx, kRecordBytes, block + P, record);
    for (std::size_t i = 0; i < 8; ++i) block[P + kRecordBytes + i] = key[7 - i] ^ block[248 + i];
    return 0;
}

void RunCppmKey(JobContext& job, ParallelChip& chip) {
    FlashJobParams& params = job.params;
    params.highSpeed = false;  // this job always uses the normal-speed forms
    chip.setHighSpeedForm(false);
    // One attempt at a block is the chip's programChecked: programmed, then compared
    // with its read-back (the direct form, with verify on, reads it from the flash).
    if (chip.quirks().keepsLastSector) {
        // The small boot-block part keeps its last 8 KB sector: read, erase, write back.
        std::vector<std::uint8_t> keep(0x2000);
        for (std::uint32_t b = 0; b < 32; ++b) {
            bool ok = false;
            for (int attempt = 0; attempt < 4 && !ok && !job.stopped(); ++attempt)
                ok = chip.readBlock(0x7E000 + b * kBlock);
            if (!ok) {
                job.failJob(job.stopped() ? 13 : 6);
                return;
            }
            std::memcpy(keep.data() + b * kBlock, chip.block(), kBlock);
        }
        if (!chip.sectorErase(0x7E000)) {
            job.failJob(8);
            return;
        }
        job.logLine("LOG: ", "Updating...");
        job.setProgress(0);
        for (std::uint32_t b = 0; b < 32; ++b) {
            const std::uint8_t* src = keep.data() + b * kBlock;
            if (AllBytesEqual(src, kBlock, 0xFF)) continue;
            const int done =
                job.programVerified([&] { return chip.programChecked(0x7E000 + b * kBlock, src); });
            if (done < 0) return;
            if (done == 0) {
                job.failJob(9);
                return;
            }
        }
    }
    job.total = 0;
    job.logLine("LOG: ", "Updating...");
    job.setProgress(0);
    job.firstAddress = params.startAddress;
    job.logTime(true);

    std::uint8_t record[kRecordBytes];
    const long offset = static_cast<long>(kRecordOffset + (params.cppmKeyNo - 1) * kRecordStep);
    if (std::fseek(job.input.file(), offset, SEEK_SET) != 0 ||
        std::fread(record, 1, kRecordBytes, job.input.file()) != kRecordBytes) {
        job.failJob(4);
        return;
    }
    std::uint8_t keyBlock[512];
    if (const int e = BuildCppmKeyBlock(record, keyBlock, job.random); e != 0) {
        // Still error 10, but the line says what failed: nothing was short of memory.
        job.failJob(
            10, "fail to read the system random source (getrandom: " + std::string(std::strerror(e)) + ")!");
        return;
    }
    const std::size_t lastChip = job.session.lastParallelChip;
    const std::size_t last = lastChip < job.chips.parallel.size() ? lastChip : 0;
    const std::uint32_t a = job.chips.parallel[last].size - static_cast<std::uint32_t>(kBlock);
    const int verified = job.programVerified([&] { return chip.programChecked(a, keyBlock); });
    if (verified < 0) return;
    bool done = verified == 1;
    if (done && !chip.checkLast()) {
        if (job.stopped()) {
            job.failJob(13);
            return;
        }
        done = false;
    }
    if (!done) job.verifyFailed(a);
    if (!chip.settle()) {
        job.failJob(13);
        return;
    }
    job.total = 0;
    job.finishUpgrade(chip, a, false);
}

}  // namespace zep::flash
