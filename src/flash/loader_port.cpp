// The loader port: port I/O, the byte-level primitives, the link set-up and the
// baud-rate auto-set run before every job.
#include "flash/loader_port.h"

#include <algorithm>

#include "common/autoset.h"
#include "common/speeds.h"
#include "flash/loader_family.h"
#include "platform/clock.h"

namespace zep::flash {

namespace {

// How long one port read waits before the cancel flag is looked at again.
constexpr int kReplyPollMs = 20;
// Long pauses are cut into slices so that a cancel is seen within one.
constexpr std::uint32_t kPauseSliceMs = 250;
// Longest nap while a block's bytes are still on the line; a cancel is seen after it.
constexpr std::uint64_t kBlockNapMs = 10;
// How long the firmware's last prints may take to drain before the loader answers:
// rounds of the register check, a pause between them.
constexpr int kAnswerRounds = 50;
constexpr std::uint32_t kAnswerPauseMs = 20;
constexpr int kLateAnswerMs = 200;
// How long a wait under a held cancel may hear nothing before the board is given up.
constexpr std::uint64_t kHeldSilenceMs = 5000;

}  // namespace

LoaderPort::LoaderPort(SerialPort& port, const FlashJobParams& params, WorkerSink& sink,
                       const std::atomic<bool>& cancel)
    : port_(port),
      params_(params),
      sink_(sink),
      cancel_(cancel),
      zp6610_(LoaderOf(params.chipKind).riscLoader) {}

void LoaderPort::failed(const IoResult& r) {
    portFailed_ = true;
    portError_ = r.error;
}

bool LoaderPort::heldTooLong(std::uint64_t& silentSince) {
    if (noAnswer_) return true;
    if (!cancelHeld_ || !cancelPending()) return false;
    const std::uint64_t now = clock().nowMs();
    if (silentSince == 0) silentSince = now + 1;
    if (now + 1 - silentSince < kHeldSilenceMs) return false;
    noAnswer_ = true;
    return true;
}

std::string LoaderPort::failureText() const {
    return "serial port " + port_.device() + ": " + portErrorText(portError_);
}

void LoaderPort::endJob() {
    // Only the input is dropped at the end: purging the transmit side could cut off
    // the last block of an unverified upgrade that is still on its way to the board.
    if (!portFailed_) (void)flushOut();
    out_.clear();
    if (port_.isOpen() && !portFailed_) discardInput();
    rxPos_ = rxLen_ = 0;
}

// ---- port I/O -------------------------------------------------------------------

bool LoaderPort::flushOut() {
    if (portFailed_) {
        out_.clear();
        return false;
    }
    if (out_.empty()) return true;
    const IoResult r = port_.write(out_.data(), out_.size());
    out_.clear();
    if (!r.ok()) {
        failed(r);
        return false;
    }
    return true;
}

bool LoaderPort::replyByte(std::uint8_t& b, bool block) {
    if (rxPos_ < rxLen_) {
        b = rx_[rxPos_++];
        return true;
    }
    if (!flushOut()) return false;
    if (params_.bridge) clock().sleepMs(block ? 2 : 4);
    // No time limit: the job waits for the loader until it answers or is cancelled;
    // under the answer watch a long wait is told, or ends the job.
    const std::uint64_t since = watching_ ? clock().nowMs() : 0;
    bool told = false;
    std::uint64_t silentSince = 0;
    for (;;) {
        if (cancelRequested() || noAnswer_ || heldTooLong(silentSince)) return false;
        const IoResult r = port_.read(rx_, sizeof rx_, kReplyPollMs);
        if (!r.ok()) {
            failed(r);
            return false;
        }
        if (r.count > 0) {
            rxLen_ = r.count;
            rxPos_ = 1;
            b = rx_[0];
            if (told) sink_.answered();
            // The board answers: from here on a slow answer (a loaded machine) is
            // waited for, as every answer was before the watch.
            watching_ = false;
            return true;
        }
        if (watching_ && !told && clock().nowMs() - since >= params_.answerTimeoutMs) {
            if (params_.endWithoutAnswer) {
                noAnswer_ = true;
                return false;
            }
            sink_.overdue(noAnswerText());
            told = true;
        }
    }
}

bool LoaderPort::lateByte(std::uint8_t& b, int waitMs) {
    if (rxPos_ < rxLen_) {
        b = rx_[rxPos_++];
        return true;
    }
    if (cancelRequested() || noAnswer_) return false;
    const IoResult r = port_.read(rx_, sizeof rx_, waitMs);
    if (!r.ok()) {
        failed(r);
        return false;
    }
    if (r.count == 0) return false;
    rxLen_ = r.count;
    rxPos_ = 1;
    b = rx_[0];
    return true;
}

std::string LoaderPort::noAnswerText() const {
    return "no answer from the board on " + port_.device() +
           ": is it powered, in its loader, on this port and family?";
}

bool LoaderPort::replyBlock(std::uint8_t* dst, std::size_t n) {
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
        std::uint64_t silentSince = 0;
        while (got < n) {
            if (rxPos_ < rxLen_) silentSince = 0;
            while (got < n && rxPos_ < rxLen_) dst[got++] = rx_[rxPos_++];
            if (got == n) break;
            if (!flushOut() || cancelRequested() || heldTooLong(silentSince)) return false;
            // Line time of the missing bytes; the nap ends at least half a millisecond
            // before the earliest moment they can all be here.
            const std::uint64_t us = std::uint64_t{n - got} * 10'000'000 / baud;
            if (waited && pacedLine_ && us >= 1500)
                clock().sleepMs(
                    static_cast<std::uint32_t>(std::min<std::uint64_t>((us - 500) / 1000, kBlockNapMs)));
            const IoResult r = port_.read(rx_, sizeof rx_, waited ? kReplyPollMs : 0);
            if (!r.ok()) {
                failed(r);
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
            failed(r);
            return false;
        }
        got += r.count;
    }
    if (got < n) {
        sink_.message({"Error : Read from flash", ""});
        return false;
    }
    return true;
}

void LoaderPort::discardInput() {
    rxPos_ = rxLen_ = 0;
    if (!flushOut()) return;
    std::uint8_t sink[512];
    for (;;) {
        const IoResult r = port_.read(sink, sizeof sink, 0);
        if (!r.ok()) {
            failed(r);
            return;
        }
        if (r.count == 0) return;
    }
}

std::size_t LoaderPort::dropReplies(std::size_t n, bool wait) {
    std::size_t dropped = std::min(n, rxLen_ - rxPos_);
    rxPos_ += dropped;
    if (dropped == n || !flushOut()) return dropped;
    std::uint8_t sink[512];
    std::uint64_t silentSince = 0;
    while (dropped < n && !cancelRequested() && !heldTooLong(silentSince)) {
        const IoResult r = port_.read(sink, std::min(sizeof sink, n - dropped), wait ? kReplyPollMs : 0);
        if (!r.ok()) {
            failed(r);
            break;
        }
        if (r.count == 0 && !wait) break;
        if (r.count > 0) silentSince = 0;
        dropped += r.count;
    }
    return dropped;
}

bool LoaderPort::pause(std::uint32_t ms) {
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

void LoaderPort::writeReg(std::uint8_t r, std::uint8_t v) {
    sendRaw(r);
    sendRaw(v);
}

bool LoaderPort::readReg(std::uint8_t r, std::uint8_t& v) {
    sendRaw(static_cast<std::uint8_t>(r | 0x80));
    return replyByte(v);
}

void LoaderPort::writeSpiReg(std::uint8_t r, std::uint8_t v) {
    writeReg(0x2C, r);
    writeReg(0x2D, v);
}

bool LoaderPort::readSpiReg(std::uint8_t r, std::uint8_t& v) {
    requestSpiReg(r);
    return replyByte(v);
}

void LoaderPort::requestSpiReg(std::uint8_t r) {
    writeReg(0x2C, r);
    sendRaw(0xAD);
}

bool LoaderPort::readFlashByte(std::uint32_t a, std::uint8_t& v) {
    presetReadAddress(a);
    out_.back() = 0x00;  // a burst of one byte
    sendRaw(0xA4);
    return replyByte(v);
}

bool LoaderPort::readFlashByteSettled(std::uint32_t a, std::uint8_t& v) {
    std::uint8_t first = 0;
    return readFlashByte(a, first) && readFlashByte(a, v);
}

void LoaderPort::writeFlashByte(std::uint32_t a, std::uint8_t d) {
    writeReg(0x21, static_cast<std::uint8_t>(a));
    writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
    writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
    writeReg(0x29, d);
}

void LoaderPort::loaderCommand(std::uint8_t cmd) {
    writeReg(0x21, unlock_);
    writeReg(0x22, unlock_);
    writeReg(0x23, 0x00);
    writeReg(0x28, cmd);
}

void LoaderPort::presetReadAddress(std::uint32_t a) {
    writeReg(0x21, static_cast<std::uint8_t>(a));
    writeReg(0x22, static_cast<std::uint8_t>(a >> 8));
    writeReg(0x23, static_cast<std::uint8_t>(a >> 16));
    writeReg(countReg(), 0xFF);
}

void LoaderPort::presetProgramAddress(std::uint32_t a) { presetReadAddress((a - 1) & 0xFFFFFFu); }

void LoaderPort::flushPipeline() {
    writeReg(countReg(), 0x00);
    sendRaw(0xA4);
    (void)flushOut();
}

void LoaderPort::setupLink(bool retry) {
    // Only stale input is dropped: the commands queued before the set-up (the
    // loader's reset command) must still reach the board.
    discardInput();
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

int LoaderPort::findLoaderAnswers() {
    // The flash address register: the loader's own, and written afresh before every
    // use, so the values left in it do no harm.
    constexpr std::uint8_t kReg = 0x21;
    for (int round = 0; round < kAnswerRounds; ++round) {
        if (round > 0 && !pause(kAnswerPauseMs)) return -1;
        discardInput();
        bool answered = true;
        for (const std::uint8_t value : {std::uint8_t{0xA5}, std::uint8_t{0x5A}}) {
            writeReg(kReg, value);
            std::uint8_t b = 0;
            if (!readReg(kReg, b)) return -1;
            // On a slow machine the answer of the round before can still be on its
            // way when the next round drops what came: the answer looked for is then
            // the byte after it.
            if (b != value && (!lateByte(b, kLateAnswerMs) || b != value)) {
                answered = false;
                break;
            }
        }
        if (answered) return 1;
    }
    return 0;
}

// ---- auto-set --------------------------------------------------------------------

// The link's auto-set, loader side: the same steps over the port alone, with no
// message box from this thread (the caller reports the failure). Every pause and
// read stops at a cancel or a port failure.
bool LoaderPort::autoSetBaudRate() {
    const int item = params_.baudItem;
    if (SpeedOfItem(item) == nullptr) return true;
    class Steps final : public AutoSetSteps {
    public:
        explicit Steps(LoaderPort& worker) : w_(worker) {}
        void sendByte(std::uint8_t byte) override { w_.sendRaw(byte); }
        void writeRegister(std::uint8_t reg, std::uint8_t value) override { w_.writeReg(reg, value); }
        int readRegister(std::uint8_t reg) override {
            w_.discardInput();
            w_.sendRaw(static_cast<std::uint8_t>(0x80 | reg));
            if (!w_.pause(10)) return -1;
            std::uint8_t b = 0;
            const IoResult r = w_.port_.read(&b, 1, 0);
            if (!r.ok()) {
                w_.failed(r);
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
        LoaderPort& w_;
    };
    Steps steps(*this);
    return RunAutoSet(item, steps);
}

}  // namespace zep::flash
