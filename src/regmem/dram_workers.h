// The DRAM dump workers: thdBigDramDump (ZP6610 block read into a file) and
// thdFastDRAMDump (ZP6630/ZP6640 streamed dump, ZP6630 acknowledged load). Each
// runs on its own std::thread over a PortLease; the poll and the receiver stay
// away from the port meanwhile. Progress and the end come through callbacks on
// the worker's thread; the window turns them into queued calls on its own.
// No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/worker.h"
#include "link/lease.h"
#include "link/link.h"

namespace zep::regmem {

// What the Memory Dump window hands to the ZP6610 worker.
struct _struDumpInfo {
    std::uint8_t mode = 0;
    std::uint8_t skip = 0;  // 0 only for the "DRAM" type
    std::uint32_t address = 0;
    std::uint32_t length = 0;  // 32-bit words
    std::string fileName;
};

// thdFastDRAMDump's job.
// The load's acknowledgement wait (the port's time-outs during the load).
constexpr int kLoadAckMs = 2000;

struct FastDramJob {
    std::uint32_t length = 0;  // bytes to dump, or to load at most (a shorter file loads whole)
    std::uint32_t address = 0;
    std::uint32_t kind = 0;  // dump: type index - 3, the first fast type (4, 5 DRAM; 0..3 the ADSP memories)
    std::string fileName;
    std::uint8_t transferMode = 0;  // 0 dump, 1 load
    int ackWaitMs = kLoadAckMs;     // load: how long each acknowledgement is waited for
    // Dump: the firmware's prints are stopped for the stream (its bytes carry no
    // header to tell them from a print) and resumed after it, unless they had been
    // stopped before (the Log window's "stop log"; startFast asks it).
    bool resumePrints = true;
};

// The longest pause inside a stream before it counts as ended: a continuous stream
// at the slowest line speed (57600 baud, 0.17 ms a byte) never leaves such a gap,
// while a board that stopped answering is noticed within a second.
constexpr int kStreamGapMs = 1000;
// A read that brings nothing in this long (the link's poll tick) finds the board
// between packets; before its request a dump gives the line this long at the most
// to show such a boundary.
constexpr int kQuietTickMs = 50;
constexpr int kSettleMs = 3000;

// A message box the worker leaves to show, as every worker hands them out.
using DramMessage = WorkerMessage;

struct DramResult {
    bool complete = false;              // the whole transfer went through
    std::uint64_t bytes = 0;            // bytes moved (dump: kept in the file)
    std::vector<DramMessage> messages;  // to show, in order, on the window's thread
};

struct DramCallbacks {
    // Worker thread: the progress bar's range and position.
    std::function<void(std::uint64_t max)> progressRange;
    std::function<void(std::uint64_t position)> progress;
    // Worker thread, after the port is given back.
    std::function<void(const DramResult&)> finished;
};

// The worker contract's callbacks in the DRAM workers' form: each position is
// handed on as done of the range set before it.
inline DramCallbacks DramCallbacksOf(WorkerCallbacks<DramResult> cb) {
    auto range = std::make_shared<std::atomic<std::uint64_t>>(0);
    DramCallbacks d;
    d.progressRange = [range](std::uint64_t max) { range->store(max); };
    if (cb.progress)
        d.progress = [range, progress = std::move(cb.progress)](std::uint64_t position) {
            progress(position, range->load());
        };
    d.finished = std::move(cb.onDone);
    return d;
}

class DramWorker {
public:
    explicit DramWorker(link::Link& link) : link_(link) {}
    ~DramWorker();
    DramWorker(const DramWorker&) = delete;
    DramWorker& operator=(const DramWorker&) = delete;

    // On the link's thread. False when a worker runs already or the port is leased.
    bool startBigDump(const _struDumpInfo& info, DramCallbacks callbacks);
    bool startFast(const FastDramJob& job, DramCallbacks callbacks);
    // The stop request (Cancel): noticed between reads.
    void stop() { stopRequested_.store(true); }
    bool running() const { return running_.load(); }
    // Waits for the thread (after finished has run).
    void join();

private:
    bool launch(std::function<DramResult()> body, DramCallbacks callbacks);
    DramResult bigDump(const _struDumpInfo& info);
    DramResult fastDump(const FastDramJob& job);
    DramResult fastLoad(const FastDramJob& job);
    // Reads up to n bytes, waiting at most gapMs for the first; stops early on a stop request.
    IoResult readSome(std::uint8_t* buf, std::size_t n, int gapMs);
    enum class Boundary { Found, Stopped, PortFailed, NeverSettled };
    // Drops what the line holds (quietOnly: reads past it, leaving what was just sent
    // alone) and reads on until the board is between packets: a quiet tick, or (unless
    // quietOnly) print packets in a row. tail gets the bytes
    // from the boundary on: whole prints, perhaps the start of one.
    Boundary findBoundary(bool quietOnly, std::vector<std::uint8_t>& tail, PortError& error);

    link::Link& link_;
    std::unique_ptr<link::PortLease> lease_;
    DramCallbacks callbacks_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
};

// The ZP6610 file from the bytes received: every group of four reversed; an
// unfinished last group is made whole, its bytes where a whole group puts them and
// zero fill in place of the missing ones (BigDumpFillBytes of them).
std::vector<std::uint8_t> BigDumpFileBytes(const std::vector<std::uint8_t>& received);
std::size_t BigDumpFillBytes(std::uint64_t received);
// Whether a word-framed header is the block read's answer for byteCount bytes: a
// reply (not a print) announcing that length, or any 16-bit length when the length
// does not fit in 16 bits.
bool IsBlockReadAnswer(const std::uint8_t header[4], std::uint64_t byteCount);
// The 13-byte 0x46 request of one load chunk of e bytes (1..12).
std::vector<std::uint8_t> LoadChunkRequest(const std::uint8_t* bytes, std::size_t e);

}  // namespace zep::regmem
