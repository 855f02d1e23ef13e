/*
 * Sends an image file through USB pipes in chunks of at most 64 KiB, comparing each chunk with
 * what the device reads back before going on. start() runs Execute() on a worker thread; Execute()
 * opens the file, then the pipes, and hands both to a Download, which takes the memory path or the
 * flash path. The flash path stages the whole image, erases, and then burns from the staged copy.
 * A failing step records its text, shows its box and returns false, which ends the run. The pipes
 * and the sink are held by reference, so both must outlive the TUsbRW object.
 */
#include "flash/usbrw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::flash {

namespace {

// Command codes of the USB loader.
constexpr std::uint32_t kReadMemory = 0;    // address, length; answered on PIPE00
constexpr std::uint32_t kWriteMemory = 1;   // address, length; data follows
constexpr std::uint32_t kWriteHead = 3;     // address 0, the image's first 64 bytes follow
constexpr std::uint32_t kReadStaged = 5;    // address, length; answered on PIPE00
constexpr std::uint32_t kWriteStaged = 6;   // address, length; data follows
constexpr std::uint32_t kEraseChip = 7;     //
constexpr std::uint32_t kBurn = 8;          // source, length, flash offset
constexpr std::uint32_t kSync = 9;          //
constexpr std::uint32_t kBurnTarget = 10;   // 0 flash, 1 ZP6670
constexpr std::uint32_t kBurnDone = 11;     //
constexpr std::uint32_t kErasePrefix = 12;  // length

// The unit of reading, checking and burning: 64 KiB.
constexpr std::size_t kChunk = 0x10000;
// The largest piece given to the pipes in one call, 10 MiB; a chunk or a command block fits in a
// single piece.
constexpr std::size_t kMaxTransfer = 0xA00000;
constexpr std::uint32_t kHeadBytes = 64;
constexpr std::uint32_t kStagingBase = 0x400000;
constexpr std::uint32_t kWholeChip = 0x800000;
constexpr int kAttempts = 5;
// The pause between writing a chunk and asking for it back, and ahead of each burn command.
constexpr std::uint32_t kSettleMs = 30;

constexpr const char* kTransferFailed = "Access Usb Device Failed Or Terminated By User!";
constexpr const char* kMismatch = "Error: Checking the written buffer!";
constexpr const char* kOpenFailed = "Failed to open USB device";
constexpr const char* kCompleted = "Download Completely! Please Wait... ";

// The image, read raw; closed on every way out.
class ImageFile {
public:
    // Opening a directory read-only succeeds, so the fstat check is what limits this to regular
    // files. Anything else leaves fd_ at -1, which isOpen() reports as false.
    explicit ImageFile(const std::string& name) {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ImageFile() { close(); }
    // May be called again: fd_ becomes -1 after the first close, so the destructor does not close
    // a descriptor number that has since been reused.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] std::uint64_t size() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // Up to n bytes at offset; -1 on a read error.
    [[nodiscard]] long readAt(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const {
        // Loops over short reads, so a result below n means the end of the file. The loops in
        // toMemory() and toFlash() rely on that to recognise the last chunk.
        std::size_t got = 0;
        while (got < n) {
            // pread takes its offset explicitly and leaves the file position alone, so toMemory()
            // can read the head after the body without seeking.
            const ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }

private:
    int fd_ = -1;
};

// The pipes are closed on every way out of the download.
class OpenPipes {
public:
    explicit OpenPipes(UsbPipes& p) : p_(p) {}
    // After a successful run Execute() has already called close(), so UsbPipes::close() must
    // accept a second call.
    ~OpenPipes() { p_.close(); }
    void close() { p_.close(); }
    OpenPipes(const OpenPipes&) = delete;
    OpenPipes& operator=(const OpenPipes&) = delete;

private:
    UsbPipes& p_;
};

void log(UsbSink& sink, const std::string& text) { sink.logLine("LOG:" + text); }

// Rounds down and stops at 100. With part 65536, scale 50 and size 200000 it gives 3276800 /
// 200000 = 16. A size of 0 gives 0 instead of dividing by it.
int percentOf(std::uint64_t part, std::uint64_t scale, std::uint64_t size) {
    if (size == 0) return 0;
    return static_cast<int>(std::min<std::uint64_t>(part * scale / size, 100));
}

}  // namespace

// One run of the download: the steps, each ending the run with its box on failure.
class TUsbRW::Download {
public:
    Download(UsbPipes& pipes, const UsbJobParams& params, UsbSink& sink, const std::atomic<bool>& cancel,
             const ImageFile& file, std::uint64_t size)
        : pipes_(pipes), params_(params), sink_(sink), cancel_(cancel), file_(file), size_(size) {}

    // The download up to its last transfer; the result says how it went.
    UsbResult run() {
        log(sink_, "USB Downloading...");
        result_.ok = params_.mode == UsbMode::Dram ? toMemory() : toFlash();
        return result_;
    }

private:
    // Always false, so that a step can record the failure, show the box and leave with a single
    // return.
    bool fail(const char* text) {
        result_.failure = text;
        sink_.usbMessage({text, ""}, mb::Ok | mb::IconError);
        return false;
    }
    // A read error of the image mid-way is an unreadable image.
    bool unreadable() {
        result_.failure = "Error : Open File: " + params_.fileName;
        sink_.usbMessage({result_.failure, ""}, mb::Ok);
        return false;
    }

    // The flag is tested before every piece, so a cancel and a pipe error look the same to the
    // caller: false. With n at 0 it returns true without touching the pipes.
    bool transferOut(const std::uint8_t* data, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t piece = std::min(n - done, kMaxTransfer);
            if (cancel_.load() || !pipes_.write(data + done, piece)) return false;
            done += piece;
        }
        return true;
    }
    bool transferIn(std::uint8_t* data, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t piece = std::min(n - done, kMaxTransfer);
            if (cancel_.load() || !pipes_.read(data + done, piece)) return false;
            done += piece;
        }
        return true;
    }
    // A command block: five little-endian words, those the command does not use 0.
    bool command(std::uint32_t code, std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
        // kBurn with source 0x400000, length 0x10000 and offset 0 starts 08 00 00 00, 00 00 40 00,
        // 00 00 01 00. Only four words are filled in; the fifth stays 0.
        std::uint8_t block[20] = {};
        const std::uint32_t words[4] = {code, a1, a2, a3};
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b) block[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        return transferOut(block, sizeof block);
    }

    // Writes the chunk with writeCode, reads it back with readCode, up to five
    // times; gauge is the gauge's value once read back.
    bool chunkChecked(std::uint32_t writeCode, std::uint32_t readCode, std::uint32_t address,
                      const std::uint8_t* chunk, std::size_t n, int gauge) {
        readBack_.resize(n);
        // Only a mismatch leads to another attempt. A failed transfer ends the run at once, since
        // a cancel arrives as a failed transfer too.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const auto len = static_cast<std::uint32_t>(n);
            if (!command(writeCode, address, len) || !transferOut(chunk, n)) return fail(kTransferFailed);
            clock().sleepMs(kSettleMs);
            if (!command(readCode, address, len) || !transferIn(readBack_.data(), n))
                return fail(kTransferFailed);
            sink_.setGauge(gauge);
            if (std::memcmp(readBack_.data(), chunk, n) == 0) return true;
        }
        return fail(kMismatch);
    }

    bool toMemory() {
        std::vector<std::uint8_t> chunk(kChunk);
        // The body starts behind the 64 head bytes, and file offset and target address are the
        // same number. An image of 100000 bytes goes as 65536 bytes at 64 and 34400 at 65600, with
        // the gauge at 0 and then 65.
        for (std::uint64_t address = kHeadBytes;;) {
            std::fill(chunk.begin(), chunk.end(), 0);
            const long n = file_.readAt(address, chunk.data(), kChunk);
            if (n < 0) return unreadable();
            if (n == 0) break;
            const auto len = static_cast<std::size_t>(n);
            if (!chunkChecked(kWriteMemory, kReadMemory, static_cast<std::uint32_t>(address), chunk.data(),
                              len, percentOf(address, 100, size_)))
                return false;
            sink_.progress(address + len, size_);
            if (len < kChunk) break;
            address += len;
        }
        if (!command(kSync)) return fail(kTransferFailed);
        // The head goes last, after the whole body has been compared and kSync sent. An image
        // shorter than 64 bytes sends just what it has, an empty one no head command.
        std::uint8_t head[kHeadBytes] = {};
        const long n = file_.readAt(0, head, kHeadBytes);
        if (n < 0) return unreadable();
        if (n > 0) {
            const auto len = static_cast<std::size_t>(n);
            if (!command(kWriteHead, 0, static_cast<std::uint32_t>(len)) || !transferOut(head, len))
                return fail(kTransferFailed);
        }
        sink_.progress(size_, size_);
        return true;
    }

    bool toFlash() {
        // Progress counts each byte twice. For 200000 bytes the total is 400000: the first staged
        // chunk reports 65536, the first burned one 265536.
        const std::uint64_t total = size_ * 2;  // staged, then burned
        if (!command(kBurnTarget, params_.mode == UsbMode::Flash ? 0 : 1)) return fail(kTransferFailed);
        log(sink_, "Please WAIT a few of minutes...");
        std::vector<std::uint8_t> chunk(kChunk);
        for (std::uint64_t offset = 0;;) {
            const long n = file_.readAt(offset, chunk.data(), kChunk);
            if (n < 0) return unreadable();
            if (n == 0) break;
            const auto len = static_cast<std::size_t>(n);
            // The file offset is shifted by kStagingBase, and the burn loop below must use the
            // same shift to find the data. Staging fills the gauge's first half only; burning
            // starts it again on a scale of 100.
            if (!chunkChecked(kWriteStaged, kReadStaged, static_cast<std::uint32_t>(kStagingBase + offset),
                              chunk.data(), len, percentOf(offset, 50, size_)))
                return false;
            sink_.progress(offset + len, total);
            if (len < kChunk) break;
            offset += len;
        }

        log(sink_, "Flash Erasing...");
        // Nothing is erased until the whole staged image has compared equal, so a failure while
        // staging ends the run before any erase command. Only the exact value 0x800000 selects the
        // chip erase; any other length goes out with kErasePrefix.
        const bool erased = params_.flashLength == kWholeChip ? command(kEraseChip)
                                                              : command(kErasePrefix, params_.flashLength);
        if (!erased || !command(kSync)) return fail(kTransferFailed);

        log(sink_, "Start to burn flash...");
        // Only addresses travel here, as the data is already staged. For 200000 bytes the last of
        // four commands has source 0x430000, length 3392 and flash offset 0x30000.
        for (std::uint64_t offset = 0; offset < size_; offset += kChunk) {
            const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, size_ - offset));
            clock().sleepMs(kSettleMs);
            // Armed after the pause, so the time limit covers the command alone.
            sink_.armWatchdog(kUsbBurnWatchdogMs);
            const bool taken = command(kBurn, static_cast<std::uint32_t>(kStagingBase + offset), len,
                                       static_cast<std::uint32_t>(offset));
            // Disarmed before the outcome is looked at, so a failed command does not leave the
            // watchdog running.
            sink_.disarmWatchdog();
            if (!taken) return fail(kTransferFailed);
            sink_.setGauge(percentOf(offset + len, 100, size_));
            sink_.progress(size_ + offset + len, total);
        }
        if (!command(kBurnDone) || !command(kSync)) return fail(kTransferFailed);
        sink_.setGauge(100);
        sink_.usbMessage({"Download Successfully! ** Please RESET the board **", "Success"},
                         mb::Ok | mb::IconInformation);
        return true;
    }

    UsbPipes& pipes_;
    const UsbJobParams& params_;
    UsbSink& sink_;
    const std::atomic<bool>& cancel_;
    const ImageFile& file_;
    const std::uint64_t size_;
    // Kept between chunks so that its memory is reused.
    std::vector<std::uint8_t> readBack_;
    UsbResult result_;
};

TUsbRW::TUsbRW(UsbPipes& pipes, UsbJobParams params, UsbSink& sink)
    : pipes_(pipes), params_(std::move(params)), sink_(sink) {}

// Cancelling first keeps join() from waiting for the rest of the download.
TUsbRW::~TUsbRW() {
    cancel();
    join();
}

// Waits for an earlier run to end, because assigning to a std::thread that is still joinable
// terminates the program. onStart and onDone run on the worker, so neither may call start() or
// join() or destroy this object: the thread would be joining itself.
void TUsbRW::start(std::function<void(const UsbResult&)> onDone, std::function<void()> onStart) {
    join();
    thread_ = std::thread([this, onDone = std::move(onDone), onStart = std::move(onStart)] {
        if (onStart) onStart();
        const UsbResult r = Execute();
        if (onDone) onDone(r);
    });
}

void TUsbRW::cancel() {
    // The flag is set before the pipes are told, so a transfer that returns because of this finds
    // it set before the next piece. Nothing clears the flag, so later runs of the same object are
    // cancelled as well.
    cancel_.store(true);
    pipes_.cancel();
}

void TUsbRW::join() {
    if (thread_.joinable()) thread_.join();
}

UsbResult TUsbRW::Execute() {
    UsbResult result;
    ImageFile file(params_.fileName);
    if (!file.isOpen()) {
        result.failure = "Error : Open File: " + params_.fileName;
        sink_.usbMessage({result.failure, ""}, mb::Ok);
        return result;
    }
    // Set up before open(), so the pipes are also closed when opening fails. On a failure return
    // the pipes close before the file, as locals are destroyed in reverse order.
    OpenPipes closeAtEnd(pipes_);
    const UsbOpenResult opened = pipes_.open();
    if (!opened.ok) {
        result.failure = kOpenFailed;
        result.openReason = opened.reason;
        sink_.usbMessage({kOpenFailed, ""}, mb::Ok | mb::IconError);
        return result;
    }
    // A cancel that came before the pipes opened still ends the download at its
    // first transfer.
    if (cancel_.load()) pipes_.cancel();
    // The size is taken once, for the percentages and the burn range. The Download keeps
    // references to the file and to this object's members, so it must stay local to this call.
    Download d(pipes_, params_, sink_, cancel_, file, file.size());
    result = d.run();
    if (!result.ok) return result;
    // The last line comes once the file and the pipes are closed.
    file.close();
    closeAtEnd.close();
    log(sink_, kCompleted);
    return result;
}

}  // namespace zep::flash
