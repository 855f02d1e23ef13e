// The board's flash loader as a port: the byte primitives of its register protocol,
// the receive buffer, the one-late pipeline of its burst writes, the link set-up and
// the baud-rate auto-set. It knows no chip and no job: the chip drivers speak
// through it, and it stops at a cancel or a port failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_job.h"
#include "platform/serialport.h"

namespace zep::flash {

class LoaderPort {
public:
    LoaderPort(SerialPort& port, const FlashJobParams& params, WorkerSink& sink,
               const std::atomic<bool>& cancel);
    LoaderPort(const LoaderPort&) = delete;
    LoaderPort& operator=(const LoaderPort&) = delete;

    // ---- byte-level primitives ----
    void writeReg(std::uint8_t r, std::uint8_t v);
    [[nodiscard]] bool readReg(std::uint8_t r, std::uint8_t& v);
    void sendRaw(std::uint8_t b) { out_.push_back(b); }
    void sendBytes(const std::uint8_t* src, std::size_t n) { out_.insert(out_.end(), src, src + n); }
    void writeSpiReg(std::uint8_t r, std::uint8_t v);
    [[nodiscard]] bool readSpiReg(std::uint8_t r, std::uint8_t& v);
    // The request of readSpiReg alone: its reply is taken later with replyByte.
    void requestSpiReg(std::uint8_t r);
    [[nodiscard]] bool readFlashByte(std::uint32_t a, std::uint8_t& v);
    // The flash byte at a whether or not the loader still holds a burst write's
    // read-back byte: that byte would answer a read first, so the byte is read
    // twice and the second answer taken. Whatever was pending stays so.
    [[nodiscard]] bool readFlashByteSettled(std::uint32_t a, std::uint8_t& v);
    void writeFlashByte(std::uint32_t a, std::uint8_t d);
    // A flash command through the loader, with the unlock pattern (55 or AA).
    void loaderCommand(std::uint8_t cmd);
    void setUnlock(std::uint8_t pattern) { unlock_ = pattern; }
    void presetReadAddress(std::uint32_t a);
    void presetProgramAddress(std::uint32_t a);
    // One burst read of nothing: pushes the byte a burst write left pending out.
    void flushPipeline();
    void setupLink(bool retry);
    // Whether the bytes that come are the loader's answers: a register written and
    // read back, with two values, until both come back as written. The first bytes
    // after the hand-over can still be the firmware's prints (a board that prints
    // without pause has a queue of them), and a firmware that is not in its loader
    // prints on. 1 the loader answers, 0 it never did, -1 stopped.
    [[nodiscard]] int findLoaderAnswers();
    // Sends what the primitives queued; false when the port failed.
    bool flushOut();
    // Drops what is queued and not sent (a job that failed).
    void dropQueued() { out_.clear(); }

    // ---- replies ----
    [[nodiscard]] bool replyByte(std::uint8_t& b, bool block = false);
    // The next byte if one comes within waitMs (false: none came, or the port failed).
    [[nodiscard]] bool lateByte(std::uint8_t& b, int waitMs);
    [[nodiscard]] bool replyBlock(std::uint8_t* dst, std::size_t n);
    void discardInput();
    // Drops up to n reply bytes: those that have come, or (wait) until n have come.
    // How many were dropped; fewer when stopped.
    std::size_t dropReplies(std::size_t n, bool wait);
    bool pause(std::uint32_t ms);  // false when cancelled

    // ---- the one-late pipeline ----
    // The loader answers a burst write one byte late unless the handshake echoes each
    // byte at once (never on ZP6610): that byte waits in the loader until the next byte
    // it sends pushes it out.
    [[nodiscard]] bool oneLate() const { return zp6610() || !params_.handshake; }
    // The byte a burst write left pending in the loader: only the data port's bytes
    // move it out (a burst read answers it first), register writes leave it there.
    struct Carried {
        bool pending = false;
        bool failed = false;  // the flash showed it wrong
        std::uint8_t byte = 0;
        std::uint32_t address = 0;  // the block it belongs to
    };
    Carried& carried() { return carried_; }

    // ---- the answer watch ----
    // While on, until the board's first answer: a wait for it longer than the job's
    // answerTimeoutMs is told to the sink (overdue, then answered when it comes), or,
    // with endWithoutAnswer, ends the wait: the reply fails and noAnswer() is true.
    // A board that has answered once is waited for without limit, as before.
    void watchAnswers(bool on) { watching_ = on && params_.answerTimeoutMs > 0; }
    [[nodiscard]] bool noAnswer() const { return noAnswer_; }
    // "no answer from the board on DEVICE: ...", what the watch reports.
    [[nodiscard]] std::string noAnswerText() const;

    // ---- the state ----
    [[nodiscard]] bool cancelRequested() const {
        return !cancelHeld_ && cancel_.load(std::memory_order_relaxed);
    }
    // While held, a cancel is noted and not obeyed: the bytes a partial erase took
    // off the flash go back first. A held wait that hears nothing for a while after
    // the cancel ends as a board that no longer answers, so that nothing hangs.
    void holdCancel(bool on) { cancelHeld_ = on; }
    [[nodiscard]] bool cancelPending() const { return cancel_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool stopped() const { return cancelRequested() || portFailed_ || noAnswer_; }
    [[nodiscard]] bool portFailed() const { return portFailed_; }
    // "serial port DEVICE: reason", for the job's "ERR: " line.
    [[nodiscard]] std::string failureText() const;
    // The ZP6610's loader has its own register layout and link modes.
    [[nodiscard]] bool zp6610() const { return zp6610_; }
    [[nodiscard]] std::uint8_t countReg() const { return zp6610() ? 0x04 : 0x25; }

    // The link's auto-set, worker side; false when it failed or was stopped.
    bool autoSetBaudRate();
    // The job's end: what is queued goes out, what came in is dropped.
    void endJob();

private:
    void failed(const IoResult& r);
    // A held cancel whose wait has heard nothing since silentSince (set on the first call).
    bool heldTooLong(std::uint64_t& silentSince);

    SerialPort& port_;
    const FlashJobParams& params_;
    WorkerSink& sink_;
    const std::atomic<bool>& cancel_;
    const bool zp6610_;
    std::uint8_t unlock_ = 0x55;
    Carried carried_;

    std::vector<std::uint8_t> out_;
    std::uint8_t rx_[4096] = {};
    std::size_t rxPos_ = 0, rxLen_ = 0;
    bool portFailed_ = false;
    bool pacedLine_ = true;  // the last block came at about the line's speed
    bool watching_ = false;
    bool noAnswer_ = false;
    bool cancelHeld_ = false;
    PortError portError_ = PortError::None;
};

}  // namespace zep::flash
