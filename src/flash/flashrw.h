// FlashRW: the worker that runs one RS-232 flash job (identify, erase, upgrade,
// backup, CPPM key) against the board's flash loader. A plain object run on its own
// std::thread: an atomic cancel flag tested in every loop and wait, a FlashSink for
// log lines, progress and message boxes, and a completion callback with the result.
// No exception leaves the worker.
//
// Inside, a job is three layers: the LoaderPort (bytes to and from the loader), a
// chip driver found at identification (ParallelChip or SerialChip, one FlashDevice),
// and the job itself (jobs.h) over that device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "flash/chipdb.h"
#include "flash/flash_job.h"
#include "flash/jobs.h"
#include "platform/serialport.h"

namespace zep::flash {

// A backup file name with its optional range: "NAME;start:end", both decimal.
struct BackupName {
    std::string file;
    bool hasStart = false, hasEnd = false;
    std::uint32_t start = 0, end = 0;
};
// False when the name is empty or the range is not decimal.
[[nodiscard]] bool ParseBackupName(const std::string& text, BackupName& out);

// The system's cryptographic source (getrandom).
[[nodiscard]] int SystemRandomBytes(std::uint8_t* dst, std::size_t n);

// The CPPM key block for a 176-byte key record (see cppm.cpp for its layout);
// false when the random source fails.
[[nodiscard]] bool BuildCppmKeyBlock(const std::uint8_t record[176], std::uint8_t block[512]);
// The same from the given source: 0, or the errno of the source's failure.
[[nodiscard]] int BuildCppmKeyBlock(const std::uint8_t record[176], std::uint8_t block[512],
                                    const RandomSource& source);

class FlashRW {
public:
    // The session keeps what the port's jobs carry from one to the next; without
    // one, the worker keeps its own.
    FlashRW(SerialPort& port, const ChipDatabase& chips, FlashJobParams params, FlashSink& sink,
            FlashSession* session = nullptr);
    ~FlashRW();
    FlashRW(const FlashRW&) = delete;
    FlashRW& operator=(const FlashRW&) = delete;

    // Runs the job on a new thread: onStart first (where a port lease enters the
    // thread), then the job; onDone gets the result on that thread when it ends.
    void start(std::function<void(const FlashResult&)> onDone, std::function<void()> onStart = {});
    // Asks the job to stop (error 13); safe from any thread.
    void cancel() { cancel_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool cancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
    void join();
    // Execute on the calling thread.
    FlashResult Execute();
    // Where the CPPM key job takes its random bytes (the system's source unless a
    // test says otherwise); set before the job starts.
    void setRandomSource(RandomSource source) { random_ = std::move(source); }
    [[nodiscard]] FlashSession& session() { return *session_; }

private:
    void runJob(JobContext& job);

    SerialPort& port_;
    const ChipDatabase& chips_;
    const FlashJobParams params_;
    FlashSink& sink_;
    FlashSession ownSession_;
    FlashSession* session_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
    RandomSource random_ = SystemRandomBytes;
};

}  // namespace zep::flash
