// Memory Dump figures against the paced virtual board, each with the ratio to what its
// protocol allows:
//   - a 256-byte register-read dump (ZP6620 "8032 XDATA"), the next request at the
//     next 50 ms poll tick after a reply and as soon as the reply is served:
//     requests per second and their ratio;
//   - a 1 MiB fast dump per streaming family (ZP6610 block read, ZP6630 and ZP6640
//     "DRAM (BYTE)" streams) against the line time of the bytes moved;
//   - a 64 KiB ZP6630 fast load against the line time of its bytes, the DelayLen
//     pauses and the carriage's 1 ms after each piece, and the acknowledgements.
// Usage: bench_memdump [--quick] (quick: 128 KiB dumps, 8 KiB load).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "cli/cli_session.h"
#include "platform/clock.h"
#include "regmem/dram_workers.h"
#include "regmem/memdump.h"
#include "support/tempdir.h"
#include "zepboard.h"

namespace {

using zep::sim::Family;

int baudItem(std::uint32_t baud) { return baud == 921600 ? 4 : 1; }

zep::link::ChipKind kindOf(Family f) {
    switch (f) {
        case Family::ZP6610:
            return zep::link::ckZP6610;
        case Family::ZP6620:
            return zep::link::ckZP6620;
        case Family::ZP6630:
            return zep::link::ckZP6630;
        case Family::ZP6640:
            return zep::link::ckZP6640;
    }
    return zep::link::ckZP6610;
}

struct Rig {
    std::unique_ptr<zep::sim::VirtualBoard> board;
    std::ostringstream out, err;
    std::unique_ptr<zep::cli::CliSession> session;
    bool up(Family f, std::uint32_t baud, int delayMs) {
        zep::sim::BoardOptions o;
        o.family = f;
        o.pace = true;
        o.recordReceived = false;
        board = std::make_unique<zep::sim::VirtualBoard>(o);
        if (!board->start()) return false;
        session = std::make_unique<zep::cli::CliSession>(out, err);
        zep::cli::SessionOptions so;
        so.port = board->slavePath();
        so.chipKind = kindOf(f);
        so.baudItem = baudItem(baud);
        so.delayMs = delayMs;
        if (session->open(so) != 0) return false;
        for (int i = 0; i < 40 && !session->link().inStep(); ++i) {
            (void)session->link().tmPollTimer();
            zep::clock().sleepMs(50);
        }
        return session->link().inStep();
    }
};

double seconds(std::uint64_t fromMs) { return static_cast<double>(zep::clock().nowMs() - fromMs) / 1000.0; }

// Requests per second of a 256-byte register-read dump.
double registerDump(std::uint32_t baud, bool replyPaced) {
    Rig rig;
    if (!rig.up(Family::ZP6620, baud, 4)) return 0;
    zep::regmem::MemDump dump(rig.session->link());
    const std::uint64_t t0 = zep::clock().nowMs();
    (void)dump.StartRegisterDump("1000", "256");
    while (dump.running()) {
        (void)rig.session->link().tmPollTimer();
        if (dump.running()) zep::clock().sleepMs(replyPaced && dump.awaitingReply() ? 1 : 50);
    }
    if (dump.state().doneCount != 256) return 0;
    return 256.0 / seconds(t0);
}

struct Figure {
    double seconds = 0;
    double bound = 0;
    bool ok = false;
};

Figure fastJob(Family f, std::uint32_t baud, std::uint32_t bytes, bool load, int delayMs) {
    Figure fig;
    Rig rig;
    if (!rig.up(f, baud, delayMs)) return fig;
    // A folder of its own: two runs on one machine do not share the file.
    const zep::test::TempDir dir;
    const std::string file = dir.file("memdump.bin");
    if (load) {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        for (std::uint32_t i = 0; i < bytes; ++i) std::fputc(static_cast<int>(i * 13), out);
        std::fclose(out);
    }
    zep::regmem::DramWorker worker(rig.session->link());
    std::atomic<bool> done{false};
    zep::regmem::DramResult result;
    zep::regmem::DramCallbacks cb;
    cb.finished = [&](const zep::regmem::DramResult& r) {
        result = r;
        done.store(true);
    };
    const double bit = 10.0 / baud;
    const std::uint64_t t0 = zep::clock().nowMs();
    bool started = false;
    if (f == Family::ZP6610) {
        zep::regmem::_struDumpInfo info;
        info.length = bytes / 4;
        info.fileName = file;
        started = worker.startBigDump(info, cb);
        fig.bound = (15 + 4 + bytes) * bit;
    } else {
        zep::regmem::FastDramJob job;
        job.length = bytes;
        job.kind = 4;
        job.fileName = file;
        job.transferMode = load ? 1 : 0;
        started = worker.startFast(job, cb);
        // A request of n command bytes goes out as n pairs, each followed by DelayLen
        // and the carriage's 1 ms; a pair's line time runs during that pause.
        auto request = [&](int n) { return n * std::max(2 * bit, (delayMs + 1) / 1000.0) + 2 * bit; };
        if (load) {
            const double chunks = (bytes + 11) / 12;
            fig.bound = request(9) + bit + chunks * (request(13) + bit);
        } else {
            fig.bound = request(9) + bytes * bit;
        }
    }
    if (!started) return fig;
    while (!done.load()) zep::clock().sleepMs(5);
    worker.join();
    fig.seconds = seconds(t0);
    fig.ok = result.complete;
    return fig;
}

void print(const char* what, std::uint32_t baud, const Figure& f) {
    std::printf("%-34s %7u baud  %8.2f s  bound %8.2f s  ratio %.3f%s\n", what, baud, f.seconds, f.bound,
                f.bound > 0 ? f.seconds / f.bound : 0, f.ok ? "" : "  (did not complete)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::uint32_t dumpBytes = quick ? 128u << 10 : 1u << 20;
    const std::uint32_t loadBytes = quick ? 8u << 10 : 64u << 10;
    for (const std::uint32_t baud : {115200u, 921600u}) {
        const double tick = registerDump(baud, false);
        const double reply = registerDump(baud, true);
        std::printf(
            "register-read dump, 256 bytes     %7u baud  tick-paced %6.1f req/s  reply-paced %7.1f req/s  "
            "ratio %.1f\n",
            baud, tick, reply, tick > 0 ? reply / tick : 0);
        std::fflush(stdout);
    }
    for (const std::uint32_t baud : {115200u, 921600u}) {
        print("ZP6610 fast dump (block read)", baud, fastJob(Family::ZP6610, baud, dumpBytes, false, 4));
        print("ZP6630 fast dump (66 stream)", baud, fastJob(Family::ZP6630, baud, dumpBytes, false, 4));
        print("ZP6640 fast dump (66 stream)", baud, fastJob(Family::ZP6640, baud, dumpBytes, false, 4));
        print("ZP6630 fast load, DelayLen 0", baud, fastJob(Family::ZP6630, baud, loadBytes, true, 0));
    }
    return 0;
}
