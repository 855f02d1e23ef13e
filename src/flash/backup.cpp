// Backup: the flash read back into a file, whole or the ";start:end" range.
//
// A backup never destroys a file before it has finished: it writes beside it
// ("NAME.partial", or NAME.1.partial ... when an earlier one is still there) and
// renames at the end, by the rules of a SideFile. A failed or cancelled backup leaves
// the old file as it was and keeps what it had read in the side file, and says so.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/sidefile.h"
#include "common/zepbase.h"
#include "flash/flashrw.h"
#include "flash/jobs.h"
#include "flash/parallel_chip.h"

namespace zep::flash {

namespace {

constexpr std::uint32_t kBlock = 256;

bool decimalValue(const std::string& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

bool ParseBackupName(const std::string& text, BackupName& out) {
    out = BackupName{};
    const std::size_t semi = text.find(';');
    out.file = text.substr(0, semi);
    if (semi == std::string::npos) return !out.file.empty();
    const std::string rest = text.substr(semi + 1);
    const std::size_t colon = rest.find(':');
    const std::string start = rest.substr(0, colon);
    const std::string end = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (!start.empty()) {
        if (!decimalValue(start, out.start)) return false;
        out.hasStart = true;
    }
    if (!end.empty()) {
        if (!decimalValue(end, out.end)) return false;
        out.hasEnd = true;
    }
    return !out.file.empty();
}

void RunBackup(JobContext& job, FlashDevice& device) {
    FlashJobParams& params = job.params;
    LoaderPort& port = job.port;
    ParallelChip* chip = device.parallel();
    std::uint32_t a = params.startAddress;
    const std::uint32_t chipSize = device.size();
    std::uint32_t E = chipSize;
    BackupName name;
    if (!ParseBackupName(params.fileName, name)) {
        job.logLine("LOG: ", "Backup file name or range not valid: " + params.fileName);
        job.failJob(1);
        return;
    }
    if (name.hasStart) a = name.start;
    if (name.hasEnd) E = name.end;

    job.total = 0;
    job.logLine("LOG: ", "Reading ...");
    job.setProgress(0);
    SideFile out;
    if (!out.open(name.file, kPartialSuffix)) {
        job.logLine("LOG: ", out.openFailure());
        job.failJob(1);
        return;
    }
    const std::string partial = out.name();
    auto keepPartial = [&] {
        out.keep();
        job.logLine("LOG: ", "Backup not complete; what was read is kept in " + partial);
        job.result.partialFile = partial;
    };
    // Only the bytes below E go to the file, so that it holds exactly the range.
    auto writeData = [&](std::uint32_t dataAddress, std::size_t count) {
        std::size_t n = count;
        if (dataAddress >= E)
            n = 0;
        else if (E - dataAddress < n)
            n = E - dataAddress;
        if (n == 0) return true;
        if (!out.write(device.block(), n)) {
            job.failJob(3);
            return false;
        }
        return true;
    };

    const std::uint32_t first = a;
    const std::uint64_t span = E > first ? E - first : 0;
    // The direct form reads byte by byte with its own bus cycles: there is no burst
    // pipeline to run, even when the high-speed form is chosen. A checked backup
    // (Verify) reads every block twice, which the pipeline cannot: its bursts run on
    // from one address, so it reads in the normal form.
    const bool pipelined = params.highSpeed && chip != nullptr && !params.direct && !params.verify;
    if (params.verify) params.highSpeed = false;
    // A block's readings, kept until two of them agree.
    constexpr int kReadings = 4;
    std::array<std::array<std::uint8_t, kBlock>, kReadings> readings{};
    // 1 two readings agree (the agreed one in the device's block), 0 none did, -1 a read failed.
    auto readAgreed = [&]() {
        for (int n = 0; n < kReadings; ++n) {
            if (n > 0 && !device.readBlock(a)) return -1;
            for (int k = 0; k < n; ++k)
                if (std::memcmp(readings[static_cast<std::size_t>(k)].data(), device.block(), kBlock) == 0)
                    return 1;
            std::memcpy(readings[static_cast<std::size_t>(n)].data(), device.block(), kBlock);
        }
        return 0;
    };
    if (pipelined) {
        port.writeFlashByte(0xAAA, 0xF0);
        port.presetReadAddress(a);
    }
    for (;;) {
        const std::uint32_t W = E > a ? std::min<std::uint32_t>(E - a, 0x10000) : 0x10000;
        for (std::uint32_t covered = 0; covered < W; covered += kBlock) {
            if (job.stopped()) {
                job.failJob(13);
                keepPartial();
                return;
            }
            bool ok = false;
            std::uint32_t dataAddress = a;
            if (!pipelined) {
                for (int attempt = 0; attempt < 4 && !ok && !job.stopped(); ++attempt)
                    ok = device.readBlock(a);
                if (ok && params.verify) {
                    const int agreed = readAgreed();
                    if (agreed == 0 && !job.stopped()) {
                        job.failJob(6);
                        job.logLine("Fail Addr : ", std::to_string(a));
                        keepPartial();
                        return;
                    }
                    ok = agreed == 1;
                }
            } else {
                ok = chip->readBlock(a - first);
                dataAddress = a - kBlock;
            }
            if (!ok) {
                job.failJob(job.stopped() ? 13 : 6);
                keepPartial();
                return;
            }
            const bool pipelineStart = pipelined && a - first < kBlock;
            if (!pipelineStart && !writeData(dataAddress, kBlock)) {
                keepPartial();
                return;
            }
            a += kBlock;
            job.setProgress(chipSize == 0 ? 100
                                          : static_cast<std::uint32_t>(std::uint64_t{a} * 100 / chipSize));
            job.sink.progress(std::min<std::uint64_t>(a - first, span), span);
            job.total = static_cast<std::uint16_t>(job.total + device.blockSum());
        }
        if (a >= chipSize || a >= E) break;
        params.startAddress += 0x10000;
    }
    if (pipelined) {
        // The last request's bytes are still on their way.
        const bool ok = port.replyBlock(device.block(), kBlock);
        if (!ok && job.stopped()) {
            job.failJob(13);
            keepPartial();
            return;
        }
        if (!ok) {
            job.failJob(6);
            keepPartial();
            return;
        }
        const std::uint16_t sum = params.bridge ? 0 : Sum16(device.block(), kBlock);
        job.total = static_cast<std::uint16_t>(job.total + sum);
        if (!writeData(a - kBlock, kBlock)) {
            keepPartial();
            return;
        }
    }
    if (!out.commit()) {
        job.failJob(3);
        keepPartial();
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "Finished!(%04X)", job.total);
    job.logLine("LOG: ", text);
}

}  // namespace zep::flash
