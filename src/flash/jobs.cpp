// What the jobs share: log and progress, the failure, the input windows and the
// verified walk over the input's blocks.
#include "flash/jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/zepbase.h"
#include "platform/clock.h"

namespace zep::flash {

namespace {
// The window must hold a whole number of blocks: the walk divides one by the other for its block
// count, and the checksum padding does the same.
constexpr std::size_t kWindow = InputImage::kWindow;
constexpr std::size_t kBlock = kFlashBlock;
}  // namespace

// ---- the input file --------------------------------------------------------------

bool InputImage::open(const std::string& name) {
    close();
    problem_.clear();
    fileSize_ = 0;
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer, so the type
    // check below gets to run and reject it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem_ = name + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem_ = name + ": not a regular file";
        return false;
    }
    file_.reset(::fdopen(fd, "rb"));
    if (file_ == nullptr) {
        // errno is turned into text before the descriptor is closed, since close may change it.
        // The close is needed because only a successful fdopen passes ownership to file_.
        problem_ = name + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Uses a temporary image whose destructor closes the file again, so an upgrade has to open it
// anew.
std::string ImageFileProblem(const std::string& name, int& error) {
    InputImage image;
    if (!image.open(name)) {
        error = 2;
        return image.problem();
    }
    if (image.fileSize() == 0) {
        error = 4;
        return name + ": the file is empty";
    }
    error = 0;
    return {};
}

void InputImage::close() {
    file_.reset();
    window_.clear();
}

void InputImage::releaseWindow() {
    window_.clear();
    // clear() alone keeps the capacity for the next window; this asks for the 64 KB back as well.
    window_.shrink_to_fit();
}

// Reads at offset_, then moves it on by a full window even when fewer bytes were left. For a
// 70000-byte file the first call reads 65536 bytes and returns 2; the second reads 4464, leaves
// the rest FF and returns 1. A file of exactly 65536 bytes returns 1 at once.
int InputImage::loadWindow() {
    try {
        window_.assign(kWindow, 0xFF);
    } catch (const std::bad_alloc&) {
        window_.clear();
        return -3;
    }
    std::FILE* f = file_.get();
    // The size is measured once, at the first window, and that value then bounds the reads and
    // scales the progress.
    if (!sizeKnown_) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        size_ = size < 0 ? 0 : static_cast<std::uint64_t>(size);
        sizeKnown_ = true;
    }
    if (size_ == 0 || offset_ >= size_ || std::fseek(f, static_cast<long>(offset_), SEEK_SET) != 0) {
        window_.clear();
        return -2;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset_));
    const std::size_t got = std::fread(window_.data(), 1, want, f);
    // A short read fails only when stdio reports an error; otherwise the bytes not read stay FF.
    if (got != want && std::ferror(f)) {
        window_.clear();
        return -2;
    }
    offset_ += kWindow;
    pos_ = 0;
    return offset_ >= size_ ? 1 : 2;
}

bool InputImage::blockIsFF() const { return AllBytesEqual(block(), kBlock, 0xFF); }

// ---- log and progress ------------------------------------------------------------

void JobContext::logLine(const std::string& prefix, const std::string& text) {
    const std::string line = prefix + text;
    // Tests the joined line, so the mark is set however the text is split between prefix and text.
    if (line.rfind("ERR: ", 0) == 0) result.errLogged = true;
    sink.logLine(line);
}

void JobContext::logTime(bool begin) {
    static constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(clock().wallNow());
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s : %s %s %2d %02d:%02d:%02d %d", begin ? "Begin" : "end",
                  kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, tm.tm_year + 1900);
    logLine("LOG: ", text);
}

void JobContext::setProgress(std::uint32_t n) {
    if (n > 100) n = 100;
    sink.setProgress(static_cast<int>(n));
    sink.setTitle("  " + std::to_string(n) + " %");
}

void JobContext::failJob(int i) { failJob(i, std::string()); }

// The cause is chosen by precedence. A port failure logs the port's own text but keeps number i;
// otherwise a pending cancel turns any i into 13, and text is used only if the number did not
// change. So failJob(4) during a cancel reports 13 with the table's line.
void JobContext::failJob(int i, const std::string& text) {
    if (port.portFailed()) {
        logLine("ERR: ", port.failureText());
        result.error = i;
    } else {
        const int n = port.cancelRequested() ? 13 : i;
        logLine("ERR: ", n == i && !text.empty() ? text : std::string(FlashErrorText(n)));
        result.error = n;
    }
    port.dropQueued();
    input.close();
}

// ---- the verified walk -----------------------------------------------------------

void JobContext::beginUpdate() {
    total = 0;
    logLine("LOG: ", "Updating...");
    setProgress(0);
    // Kept apart because eachInputBlock moves params.startAddress on window by window, while
    // progress and checksum padding need the original start.
    firstAddress = params.startAddress;
    logTime(true);
}

bool JobContext::windowFailed(int w) {
    if (w >= 0) return false;
    // The remaining negative value is the -4 that eachInputBlock passes for a cancel, hence 13.
    failJob(w == -3 ? 10 : w == -2 ? 4 : 13);
    return true;
}

// Takes the address just past the finished block. With 65536 of 70000 bytes done this shows 93 %.
// The FF padding of the last window can carry the address past the file size, so both the
// percentage and the byte count are capped.
void JobContext::reportProgress(std::uint32_t a) {
    const std::uint64_t done = a - firstAddress;
    const std::uint64_t size = input.size();
    setProgress(size == 0 ? 100
                          : static_cast<std::uint32_t>(std::min<std::uint64_t>(100, done * 100 / size)));
    sink.progress(std::min<std::uint64_t>(done, size), size);
}

void JobContext::verifyFailed(std::uint32_t a) {
    failJob(9);
    sink.message({"Error: Failed to verify flash, Please Burn it again !!!", ""});
    logLine("Fail Addr : ", std::to_string(a));
}

bool JobContext::eachInputBlock(const std::function<BlockStep()>& step) {
    for (;;) {
        const int w = port.cancelRequested() ? -4 : input.loadWindow();
        if (windowFailed(w)) return false;
        bool last = false;
        // The last window is walked to its end too, padding included, unless the step answers
        // Last.
        for (std::size_t blk = 0; blk < kWindow / kBlock && !last; ++blk) {
            if (stopped()) {
                failJob(13);
                return false;
            }
            input.seekBlock(blk);
            const BlockStep s = step();
            if (s == BlockStep::Stop) return false;
            last = s == BlockStep::Last;
        }
        input.dropWindow();
        // Leaves before the advance, so after the final window startAddress still points at that
        // window's start.
        if (w == 1) break;
        params.startAddress += kWindow;
        if (last) break;
    }
    return true;
}

int JobContext::programVerified(const std::function<int()>& attempt) {
    int done = 0;
    for (int i = 0; i < 4 && done == 0; ++i) {
        done = attempt();
        // Checked even after a successful attempt: a stop seen here ends the job rather than
        // accepting the block.
        if (done < 0 || stopped()) {
            failJob(13);
            return -1;
        }
        // The flash showed the block before this one wrong: programming this one
        // again cannot mend that.
        if (port.carried().failed) break;
    }
    return done;
}

bool JobContext::upgradeVerified(FlashDevice& device, std::uint32_t& a) {
    return eachInputBlock([&] {
        // Erased flash already reads FF, so such a block needs no programming; it still counts
        // towards progress and checksum below.
        if (!input.blockIsFF()) {
            const int done = programVerified([&] { return device.programChecked(a, input.block()); });
            if (done < 0) return BlockStep::Stop;
            if (done == 0) {
                const LoaderPort::Carried& carried = port.carried();
                // The failure may belong to an earlier block than the one at a, in which case the
                // carried address is the one to report.
                verifyFailed(carried.failed ? carried.address : a);
                // Closes the log and progress only; the error set by verifyFailed stays in the
                // result.
                finishUpgrade(device, a, false);
                return BlockStep::Stop;
            }
        }
        reportProgress(a + kBlock);
        // The sum is kept modulo 65536: FFF0 plus 0020 gives 0010.
        total = static_cast<std::uint16_t>(total + device.blockSum());
        a += kBlock;
        return BlockStep::Next;
    });
}

void JobContext::finishUpgrade(FlashDevice& device, std::uint32_t a, bool padToWindow) {
    setProgress(100);
    logTime(false);
    input.close();
    if (padToWindow) {
        // The high-speed loop stops at the end of the file; the sum still counts
        // every block up to the 64 KB boundary, as the window's Check Sum does.
        const std::uint32_t length = a - firstAddress;
        // Without this test a length that is an exact multiple of 64 KB would add a whole extra
        // window. For a length of 0x11000, the blocks in the remaining 0xF000 bytes are added.
        if (length % kWindow != 0) {
            const std::uint32_t left = static_cast<std::uint32_t>((kWindow - length % kWindow) / kBlock);
            total = static_cast<std::uint16_t>(total + left * device.blockSum());
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "Finished!(%04X)", total);
    logLine("", text);
    sink.setTitle("Zeptool");
}

}  // namespace zep::flash
