// The worker's life, its port I/O, the byte-level primitives, logging and the
// baud-rate auto-set it runs before every job.
#include "flash/flashrw.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include "common/autoset.h"
#include "common/speeds.h"
#include "platform/clock.h"

namespace zep::flash {

namespace {

constexpr const char* kErrors[16] = {
    "fail to initialize port!",
    "fail to open output file!",
    "fail to open input file!",
    "fail to write output file!",
    "fail to read input file!",
    "input file format mismatched!",
    "fail to read flash!",
    "fail to write flash!",
    "fail to erase flash!",
    "verify flash failed!",
    "fail to allocate memory!",
    "fail to identify the flash type!",
    "flash size is smaller then the selected address!",
    "terminate upgrade/backup flash!",
    "terminate wait flash read/write!",
    "The flash size for Zp6660 is not enough!",
};

// How long one port read waits before the cancel flag is looked at again.
constexpr int kReplyPollMs = 20;
// Long pauses are cut into slices so that a cancel is seen within one.
constexpr std::uint32_t kPauseSliceMs = 250;
// Longest nap while a block's bytes are still on the line; a cancel is seen after it.
constexpr std::uint64_t kBlockNapMs = 10;

std::atomic<std::size_t> lastParallel{0};

}  // namespace

const char* FlashErrorText(int number) { return number >= 0 && number < 16 ? kErrors[number] : ""; }

FlashRW::FlashRW(SerialPort& port, const ChipDatabase& chips, FlashJobParams params, FlashSink& sink)
    : port_(port), chips_(chips), params_(std::move(params)), sink_(sink) {}

FlashRW::~FlashRW() {
    cancel();
    join();
    closeFile();
}

void FlashRW::start(std::function<void(const FlashResult&)> onDone, std::function<void()> onStart) {
    join();
    thread_ = std::thread([this, onDone = std::move(onDone), onStart = std::move(onStart)] {
        if (onStart) onStart();
        const FlashResult r = Execute();
        if (onDone) onDone(r);
    });
}

void FlashRW::join() {
    if (thread_.joinable()) thread_.join();
}

std::size_t FlashRW::lastParallelChip() { return lastParallel.load(); }
void FlashRW::setLastParallelChip(std::size_t pos) { lastParallel.store(pos); }

FlashResult FlashRW::Execute() {
    result_ = FlashResult{};
    try {
        if (!autoSetBaudRate()) {
            if (portFailed_ || cancelRequested()) {
                failJob(13);
            } else {
                result_.autoSetFailed = true;
                sink_.message("Error: BaudRate AutoSet Fail!!!", "");
            }
        } else {
            runJob();
        }
    } catch (const std::bad_alloc&) {
        failJob(10);
    } catch (const std::exception& e) {
        logLine("ERR: ", e.what());
    }
    closeFile();
    window_.clear();
    window_.shrink_to_fit();
    // Only the input is dropped at the end: purging the transmit side could cut off
    // the last block of an unverified upgrade that is still on its way to the board.
    if (!portFailed_) (void)flushOut();
    out_.clear();
    if (port_.isOpen() && !portFailed_) discardInput();
    rxPos_ = rxLen_ = 0;
    result_.chipPosition = chip_;
    result_.serialChip = serial_;
    result_.total = total_;
    result_.portFailed = portFailed_;
    return result_;
}

// ---- port I/O -------------------------------------------------------------------

bool FlashRW::flushOut() {
    if (portFailed_) {
        out_.clear();
        return false;
    }
    if (out_.empty()) return true;
    const IoResult r = port_.write(out_.data(), out_.size());
    out_.clear();
    if (!r.ok()) {
        portFailed_ = true;
        portError_ = r.error;
        return false;
    }
    return true;
}

bool FlashRW::replyByte(std::uint8_t& b, bool block) {
    if (rxPos_ < rxLen_) {
        b = rx_[rxPos_++];
        return true;
    }
    if (!flushOut()) return false;
    if (params_.bridge) clock().sleepMs(block ? 2 : 4);
    // No time limit: the job waits for the loader until it answers or is cancelled.
    for (;;) {
        if (cancelRequested()) return false;
        const IoResult r = port_.read(rx_, sizeof rx_, kReplyPollMs);
        if (!r.ok()) {
            portFailed_ = true;
            portError_ = r.error;
            return false;
        }
        if (r.count > 0) {
            rxLen_ = r.count;
            rxPos_ = 1;
            b = rx_[0];
            return true;
        }
    }
}

bool FlashRW::replyBlock(std::uint8_t* dst, std::size_t n) {
    if (!params_.bridge) {
        // Byte by byte as far as the loader is concerned. The port is asked for what
        // has come; on a line that delivers at its speed the missing bytes cannot
        // all be there before their line time, so the worker naps until shortly
        // before that (at most kBlockNapMs at a time) instead of being
        // woken for every piece, and waits on the port for the last ones. Where the
        // last block came much faster than the line could carry it (a line without
        // pacing), it waits on the port throughout, which wakes it as soon as bytes
        // arrive. Nothing is waiting to be sent meanwhile: flushOut writes
        // everything before the first read.
        std::size_t got = 0;
        std::size_t later = 0;  // bytes that came after the first read
        std::uint64_t firstRead = 0;
        bool waited = false;
        bool tooFast = false;
        const std::uint32_t baud = port_.speed() != 0 ? port_.speed() : 115200;
        const std::uint64_t start = clock().nowMs();
        while (got < n) {
            while (got < n && rxPos_ < rxLen_) dst[got++] = rx_[rxPos_++];
            if (got == n) break;
            if (!flushOut() || cancelRequested()) return false;
            // Line time of the missing bytes; the nap ends at least half a millisecond
            // before the earliest moment they can all be here.
            const std::uint64_t us = std::uint64_t{n - got} * 10'000'000 / baud;
            if (waited && pacedLine_ && us >= 1500)
                clock().sleepMs(
                    static_cast<std::uint32_t>(std::min<std::uint64_t>((us - 500) / 1000, kBlockNapMs)));
            const IoResult r = port_.read(rx_, sizeof rx_, waited ? kReplyPollMs : 0);
            if (!r.ok()) {
                portFailed_ = true;
                portError_ = r.error;
                return false;
            }
            rxPos_ = 0;
            rxLen_ = r.count;
            if (!waited) {
                // The first read takes whatever was already waiting.
                firstRead = clock().nowMs();
            } else {
                // More than the line could have carried since then (give or take the
                // pieces it comes in): it is not paced, and napping only slows it down.
                later += r.count;
                if (later * 10000 / baud > clock().nowMs() - firstRead + 2) tooFast = true;
            }
            waited = true;
        }
        const std::uint64_t lineMs = n * 10000 / baud;
        if (waited && lineMs >= 2)
            pacedLine_ = pacedLine_ ? !tooFast : (clock().nowMs() - start) * 2 >= lineMs;
        return true;
    }
    // Bridge: the block is taken in one read within the port's 200 ms input time-out.
    if (!flushOut()) return false;
    Clock& c = clock();
    for (int i = 0; i < 5 && (rxLen_ - rxPos_) + port_.inQueue() < n; ++i) c.sleepMs(1);
    std::size_t got = 0;
    while (got < n && rxPos_ < rxLen_) dst[got++] = rx_[rxPos_++];
    const std::uint64_t deadline = c.nowMs() + 200;
    while (got < n) {
        if (cancelRequested()) return false;
        const std::uint64_t now = c.nowMs();
        if (now >= deadline) break;
        const IoResult r = port_.read(dst + got, n - got, static_cast<int>(deadline - now));
        if (!r.ok()) {
            portFailed_ = true;
            portError_ = r.error;
            return false;
        }
        got += r.count;
    }
    if (got < n) {
        sink_.message("Error : Read from flash", "");
        return false;
    }
    return true;
}

void FlashRW::discardInput() {
    rxPos_ = rxLen_ = 0;
    if (!flushOut()) return;
    std::uint8_t sink[512];
    for (;;) {
        const IoResult r = port_.read(sink, sizeof sink, 0);
        if (!r.ok()) {
            portFailed_ = true;
            portError_ = r.error;
            return;
        }
        if (r.count == 0) return;
    }
}

bool FlashRW::pause(std::uint32_t ms) {
    if (!flushOut()) return false;
    Clock& c = clock();
    while (ms > 0) {
        if (cancelRequested()) return false;
        const std::uint32_t slice = ms < kPauseSliceMs ? ms : kPauseSliceMs;
        c.sleepMs(slice);
        ms -= slice;
    }
    return !cancelRequested();
}

// ---- primitives ------------------------------------------------------------------

void FlashRW::writeReg(std::uint8_t r, std::uint8_t v) {
    put(r);
    put(v);
}

bool FlashRW::readReg(std::uint8_t r, std::uint8_t& v) {
    put(static_cast<std::uint8_t>(r | 0x80));
    return replyByte(v);
}

void FlashRW::sendRaw(std::uint8_t b) { put(b); }

void FlashRW::writeSpiReg(std::uint8_t r, std::uint8_t v) {
    writeReg(0x2C, r);
    writeReg(0x2D, v);
}

bool FlashRW::readSpiReg(std::uint8_t r, std::uint8_t& v) {
    writeReg(0x2C, r);
    put(0xAD);
    return replyByte(v);
}

bool FlashRW::readFlashByte(std::uint32_t a, std::uint8_t& v) {
    presetReadAddress(a);
    out_.back() = 0x00;  // a burst of one byte
    put(0xA4);
    return replyByte(v);
}

void FlashRW::writeFlashByte(std::uint32_t a, std::uint8_t d) {
    writeReg(0x21, static_cast<std::uint8_t>(a));
    writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
    writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
    writeReg(0x29, d);
}

void FlashRW::loaderCommand(std::uint8_t cmd) {
    writeReg(0x21, unlock_);
    writeReg(0x22, unlock_);
    writeReg(0x23, 0x00);
    writeReg(0x28, cmd);
}

void FlashRW::presetReadAddress(std::uint32_t a) {
    writeReg(0x21, static_cast<std::uint8_t>(a));
    writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
    writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
    writeReg(countReg(), 0xFF);
}

void FlashRW::presetProgramAddress(std::uint32_t a) { presetReadAddress((a - 1) & 0xFFFFFFu); }

void FlashRW::flushPipeline() {
    writeReg(countReg(), 0x00);
    put(0xA4);
    (void)flushOut();
}

void FlashRW::setupLink(bool retry) {
    // Only stale input is dropped: the commands queued before the set-up (the
    // loader's reset command) must still reach the board.
    discardInput();
    lastRetry_ = retry;
    carried_ = false;  // writing the link mode clears the loader's pending read-back byte
    if (zp6610()) {
        writeReg(0x00, 0x30);
        writeReg(0x20, params_.handshake ? 0x0B : 0x0A);
        writeReg(0x2A, 0x1F);
    } else {
        const std::uint8_t mode =
            retry ? (params_.handshake ? 0x07 : 0x06) : (params_.handshake ? 0x03 : 0x02);
        writeReg(0x00, 0x10);
        writeReg(0x20, mode);
        writeReg(0x2A, 0x1B);
    }
    (void)flushOut();
}

// ---- auto-set --------------------------------------------------------------------

// The link's auto-set, worker side: the same steps over the port alone, with no
// message box from this thread (the caller reports the failure). Every pause and
// read stops at a cancel or a port failure.
bool FlashRW::autoSetBaudRate() {
    const int item = params_.baudItem;
    if (SpeedOfItem(item) == nullptr) return true;
    class Steps final : public AutoSetSteps {
    public:
        explicit Steps(FlashRW& worker) : w_(worker) {}
        void sendByte(std::uint8_t byte) override { w_.put(byte); }
        void writeRegister(std::uint8_t reg, std::uint8_t value) override { w_.writeReg(reg, value); }
        int readRegister(std::uint8_t reg) override {
            w_.discardInput();
            w_.put(static_cast<std::uint8_t>(0x80 | reg));
            if (!w_.pause(10)) return -1;
            std::uint8_t b = 0;
            const IoResult r = w_.port_.read(&b, 1, 0);
            if (!r.ok()) {
                w_.portFailed_ = true;
                w_.portError_ = r.error;
                return -1;
            }
            return r.count == 1 ? b : -1;
        }
        bool pause(std::uint32_t ms) override { return w_.pause(ms); }
        bool stopped() const override { return w_.stopped(); }
        bool toDefaultSpeed() override {
            (void)w_.port_.setSpeed(SpeedOfItem(kDefaultSpeedItem)->baud);
            w_.rxPos_ = w_.rxLen_ = 0;
            return true;
        }
        bool toSpeed(int to) override {
            const SpeedRow& row = *SpeedOfItem(to);
            w_.writeReg(2, static_cast<std::uint8_t>(row.code));
            if (!w_.pause(100)) return false;
            (void)w_.port_.setSpeed(row.baud);
            return true;
        }

    private:
        FlashRW& w_;
    };
    Steps steps(*this);
    return RunAutoSet(item, steps);
}

// ---- log and progress ------------------------------------------------------------

void FlashRW::logLine(const std::string& prefix, const std::string& text) {
    const std::string line = prefix + text;
    if (line.rfind("ERR: ", 0) == 0) result_.errLogged = true;
    sink_.logLine(line);
}

void FlashRW::logTime(bool begin) {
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

void FlashRW::setProgress(std::uint32_t n) {
    if (n > 100) n = 100;
    sink_.setProgress(static_cast<int>(n));
    sink_.setTitle("  " + std::to_string(n) + " %");
}

void FlashRW::failJob(int i) { failJob(i, std::string()); }

void FlashRW::failJob(int i, const std::string& text) {
    if (portFailed_) {
        logLine("ERR: ", "serial port " + port_.device() + ": " + portErrorText(portError_));
        result_.error = i;
    } else {
        const int n = cancelRequested() ? 13 : i;
        logLine("ERR: ", n == i && !text.empty() ? text : std::string(kErrors[n]));
        result_.error = n;
    }
    out_.clear();
    closeFile();
    window_.clear();
}

void FlashRW::closeFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace zep::flash
