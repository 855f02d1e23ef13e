// The flash jobs (upgrade in its normal and high-speed forms, backup, CPPM key) and
// what they share: the job's log and progress, its failure, the input file read in
// 64 KB windows, and the verified walk over the input's blocks. A job runs over one
// FlashDevice; only the high-speed form and the CPPM key need the parallel driver.
// A new job (the config-module relocation) is one more function here over the same
// context.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flash/chipdb.h"
#include "flash/flash_device.h"
#include "flash/flash_job.h"
#include "flash/loader_port.h"

namespace zep::flash {

class ParallelChip;

// Fills n bytes with random bytes: 0, or the errno of the source's failure.
using RandomSource = std::function<int(std::uint8_t* dst, std::size_t n)>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The input file of an upgrade, read window by window (64 KB, FF past its end).
class InputImage {
public:
    static constexpr std::size_t kWindow = 0x10000;
    // False when the file cannot be opened for reading or is not a regular file
    // (a FIFO or a device would block the worker or never end); problem() says why.
    // The open never blocks.
    [[nodiscard]] bool open(const std::string& name);
    // Why the last open failed, naming the file.
    [[nodiscard]] const std::string& problem() const { return problem_; }
    // The file's size when it was opened.
    [[nodiscard]] std::uint64_t fileSize() const { return fileSize_; }
    void close();
    [[nodiscard]] std::FILE* file() const { return file_.get(); }
    // The next window: 1 the last, 2 more follow, -2 the file failed, -3 no memory.
    int loadWindow();
    void dropWindow() { window_.clear(); }
    void releaseWindow();
    [[nodiscard]] const std::uint8_t* block() const { return window_.data() + pos_; }
    [[nodiscard]] bool blockIsFF() const;
    void seekBlock(std::size_t blk) { pos_ = blk * kFlashBlock; }
    [[nodiscard]] std::uint64_t size() const { return size_; }

private:
    FilePtr file_;
    std::vector<std::uint8_t> window_;
    std::size_t pos_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    bool sizeKnown_ = false;
    std::uint64_t fileSize_ = 0;
    std::string problem_;
};

// Whether name can be an upgrade's image: empty when it can, else why not (naming
// the file), error the error-table number to report (2 cannot be opened or is not a
// regular file, 4 empty). Opens without blocking.
[[nodiscard]] std::string ImageFileProblem(const std::string& name, int& error);

class JobContext {
public:
    JobContext(LoaderPort& port, FlashJobParams& params, FlashSink& sink, FlashResult& result,
               const ChipDatabase& chips, FlashSession& session, const RandomSource& random)
        : port(port),
          params(params),
          sink(sink),
          result(result),
          chips(chips),
          session(session),
          random(random) {}

    // ---- log, progress, failure ----
    void logLine(const std::string& prefix, const std::string& text);
    void logTime(bool begin);
    void setProgress(std::uint32_t n);
    void failJob(int i);
    // The same error number, with text in place of the table's line where that line
    // would not say what failed.
    void failJob(int i, const std::string& text);
    [[nodiscard]] bool stopped() const { return port.stopped(); }

    // ---- the verified walk of an upgrade ----
    void beginUpdate();
    // What a step of the walk over the input file says: on to the next block, this
    // block ends the file (the window is the last), or the job has ended here.
    enum class BlockStep { Next, Last, Stop };
    // Walks the input file window by window and block by block from the start address,
    // the input on the block when step runs; a stop request ends the job (error 13).
    // False when the job ended on the way.
    bool eachInputBlock(const std::function<BlockStep()>& step);
    // Up to four attempts at one block; attempt programs it and answers 1 verified,
    // 0 not, -1 the link failed. 1 verified, 0 never (error not yet reported), -1 the
    // job has ended (error 13).
    int programVerified(const std::function<int()>& attempt);
    // The verified walk of the normal form: every block that is not all FF goes
    // through programVerified with the device's programChecked; a ends past the last
    // block. False when the job ended on the way (a failed verify has finished the
    // upgrade).
    bool upgradeVerified(FlashDevice& device, std::uint32_t& a);
    void reportProgress(std::uint32_t a);
    void verifyFailed(std::uint32_t a);
    void finishUpgrade(FlashDevice& device, std::uint32_t a, bool padToWindow);

    LoaderPort& port;
    FlashJobParams& params;
    FlashSink& sink;
    FlashResult& result;
    const ChipDatabase& chips;
    FlashSession& session;
    const RandomSource& random;
    InputImage input;
    std::uint16_t total = 0;
    std::uint32_t firstAddress = 0;

private:
    bool windowFailed(int w);
};

// Upgrade: the image file programmed over the device (the high-speed form and the
// CPPM key on a parallel chip).
void RunUpgrade(JobContext& job, FlashDevice& device);
// Backup: the flash read into the file, whole or its ";start:end" range.
void RunBackup(JobContext& job, FlashDevice& device);
// The CPPM key record params.cppmKeyNo of the open input file, written into the last
// 256 bytes of the session's last parallel chip.
void RunCppmKey(JobContext& job, ParallelChip& chip);

}  // namespace zep::flash
