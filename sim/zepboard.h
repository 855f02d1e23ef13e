// zepboard, the virtual board: the debug monitor of one chip family behind a
// pseudo-terminal, with a line that behaves like a UART cable.
//
//   zep::sim::VirtualBoard board({.family = zep::sim::Family::ZP6620});
//   board.start();
//   open(board.slavePath().c_str(), ...);  // the host's COM device
//
// The line: bytes the board sends are paced at the board's speed (optional); bytes
// that cross while the host's line speed (its termios) differs from the board's
// arrive garbled or not at all, in both directions; a host closing and reopening the
// device is survived. Faults can be injected on request, and every received byte is
// recorded with the speeds at the time.
//
// All accessors are thread-safe; the board serves its line on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "family.h"
#include "firmware_log.h"
#include "flash_chips.h"
#include "monitor.h"
#include "packets.h"
#include "pty_line.h"
#include "remote.h"

namespace zep::sim {

struct BoardOptions {
    Family family = Family::ZP6610;      // the tool's default family too
    bool pace = false;                   // send (and take) bytes at the line rate
    unsigned printRate = 0;              // firmware log lines per second; 0 = none
    bool flood = false;                  // print as fast as the line takes it
    std::uint32_t seed = 1;              // garbling and fault randomness
    bool recordReceived = true;          // keep the record of received bytes
    std::uint32_t pieceTimeoutMs = 150;  // a half pair or group older than this is forgotten

    // The flash chip behind the loader: a name or id findChip() knows (extraChips,
    // from a Flashinf.ini, first); empty for none.
    std::string chip = "AM29LV320DT";
    std::vector<ChipModel> extraChips{};
    // Keeps the flash contents across runs: read at start (missing: a fresh erased
    // chip; shorter than the chip: the rest erased), written back at stop.
    std::string flashFile{};
    double flashTimeScale = 0.001;  // multiplies the chip's erase and program times
};

// Faults in one direction of the line.
struct ByteFaults {
    std::uint64_t skip = 0;      // bytes that pass untouched before dropNext and flipNext apply
    std::uint32_t dropNext = 0;  // the next N bytes vanish
    std::uint32_t flipNext = 0;  // the next N bytes arrive with one bit flipped
    double dropRate = 0;         // probability per byte
    double flipRate = 0;
};

struct LineFaults {
    ByteFaults toHost;
    ByteFaults fromHost;
    // The firmware has hung: bytes still arrive (and are recorded) but nothing is
    // executed and nothing is sent, prints included.
    bool silent = false;
    // Mid-job faults, counted in bytes received from now on (0: off): the firmware
    // hangs (silent) after silentAfter bytes; the cable is pulled after hangUpAfter
    // bytes, the board staying away for hangUpAwayMs.
    std::uint64_t silentAfter = 0;
    std::uint64_t hangUpAfter = 0;
    std::uint32_t hangUpAwayMs = 0;
};

// One byte the host sent, as the line delivered it.
struct RxByte {
    std::uint8_t sent = 0;  // as the host wrote it
    std::uint8_t seen = 0;  // as the monitor got it (meaningless when lost)
    bool lost = false;      // never reached the monitor
    bool garbled = false;   // host and board speeds differed
    std::uint32_t boardBaud = 0;
    std::uint32_t hostBaud = 0;
};

class VirtualBoard {
public:
    explicit VirtualBoard(BoardOptions options = {});
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Creates the pseudo-terminal and starts serving it.
    [[nodiscard]] bool start(std::string* error = nullptr);
    void stop();
    bool running() const;

    std::string slavePath() const;
    // Called on the board's thread after a hang-up gave the line a new slave path.
    void onSlavePathChanged(std::function<void(const std::string&)> callback);
    // Called on the board's thread when a hang-up takes the line away, before the
    // board is away: a path that named the old line must not lead anyone to the
    // pseudo-terminal that gets its number next.
    void onLineGone(std::function<void()> callback);

    Family family() const { return options_.family; }
    std::uint32_t speed() const;  // the board's own line speed, baud
    std::uint8_t reg(unsigned n) const;
    std::uint8_t xdata(std::uint16_t address) const;
    std::uint8_t idata(std::uint8_t address) const;
    bool logStopped() const;
    // A host has the device open (as far as the board has noticed: a close and
    // reopen quicker than the board's few-millisecond poll goes unseen, as it would
    // on a real cable).
    bool hostConnected() const;
    bool waitHostConnected(bool connected, std::uint32_t timeoutMs) const;
    MonitorStats stats() const;
    std::uint64_t sentCount() const;  // bytes put on the line, faults included

    // Reads or changes the board's memory under the board's lock.
    template <class F>
    auto withMemory(F&& f) {
        std::lock_guard lock(mutex_);
        return f(monitor_.memory());
    }
    // Reads or changes the flash loader and its chip under the board's lock.
    template <class F>
    auto withLoader(F&& f) {
        std::lock_guard lock(mutex_);
        return f(monitor_.loader());
    }
    // Stuck cell bits of a parallel chip (the array keeps its contents).
    void setStuckBits(std::vector<StuckBit> bits);
    // The flash contents (empty without a chip).
    std::vector<std::uint8_t> flashContents() const;
    // Writes the contents to BoardOptions::flashFile, beside it first and renamed.
    [[nodiscard]] bool saveFlash(std::string* error = nullptr);

    std::vector<RxByte> received() const;
    std::size_t receivedCount() const;
    void clearReceived();
    // Waits until at least count bytes have been received (recorded); false on time-out.
    bool waitReceived(std::size_t count, std::uint32_t timeoutMs) const;

    // A print of the firmware. False when it was not queued: log stopped, board
    // silent, or a payload too long for a 16-bit length.
    bool injectPrint(const PrintPacket& p);
    // Bytes sent exactly as given (key reports, hardware-information answers);
    // only a silent board holds them back.
    void injectRaw(const std::vector<std::uint8_t>& bytes);
    // A key pressed on the board's own remote (the firmware takes it at its next turn).
    void pressRemoteKey(std::uint8_t code);
    // The keys the firmware has taken, in order, from every source.
    std::vector<TakenKey> takenKeys() const;
    void setPrintRate(unsigned perSecond);
    void setFlood(bool on);

    void setFaults(const LineFaults& f);
    LineFaults faults() const;
    // Pulls the cable: closes the pseudo-terminal (the host's reads fail), stays away
    // for awayMs and comes back on a new slave path. Returns when the board is back.
    void hangUp(std::uint32_t awayMs = 0);

private:
    void run();
    void serviceHangUp();
    void takeLastInput(std::uint64_t now);
    void readInput(std::uint64_t now, std::uint64_t nowNs, bool lineReady);
    bool inputDue(std::uint64_t nowNs) const;
    void dropHeldInput() { heldInput_.clear(); }
    std::uint64_t byteNs() const;
    std::uint64_t nextDueNs(std::uint64_t nowNs) const;
    void receiveByte(std::uint8_t b, std::uint32_t hostBaud, std::uint64_t now,
                     std::vector<std::uint8_t>& reply, bool afterQuiet);
    void producePrints(std::uint64_t now);
    bool writeOutput(std::uint32_t hostBaud, std::uint64_t nowNs);
    bool applyFault(ByteFaults& f, std::uint8_t& b);
    bool chance(double p);
    std::uint8_t randomByte();
    bool loadFlash(std::string* error);
    void countMidJobFaults();
    void queue(const std::vector<std::uint8_t>& bytes);

    const BoardOptions options_;
    std::string setupError_;  // a chip that could not be found

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    DebugMonitor monitor_;
    FirmwareLog log_;
    FirmwareRemote remote_;
    PtyLine line_;
    std::mt19937 rng_;
    LineFaults faults_;
    unsigned printRate_;
    bool flood_;
    std::deque<std::uint8_t> out_;    // bytes to send, before the line's faults
    std::vector<std::uint8_t> wire_;  // bytes on their way into the pty
    std::vector<RxByte> record_;
    std::size_t receivedCount_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t nextPrintMs_ = 0;
    bool hostPresent_ = false;
    bool writeBlocked_ = false;
    std::uint64_t lastTickMs_ = 0;
    // Pacing, in nanoseconds of the process clock. Each direction carries one byte
    // at a time: a byte ends one byte time after the later of the moment it could
    // start and the end of the byte before it, and only then reaches the other side.
    // Idle time is never saved up.
    std::uint64_t txFreeNs_ = 0;  // end of the last byte put on the line towards the host
    std::uint64_t rxFreeNs_ = 0;  // end of the last byte that reached the monitor
    // Bytes taken from the pseudo-terminal that the line has not finished carrying
    // yet (and, behind a byte that is still programming, bytes waiting in the UART).
    struct HeldByte {
        std::uint8_t byte;
        std::uint32_t hostBaud;
        std::uint64_t startNs;  // the earliest its line time can start
        bool afterQuiet;
    };
    std::deque<HeldByte> heldInput_;
    std::uint64_t lastReadNs_ = 0;
    bool inputBacklog_ = false;  // bytes were still waiting at the last read
    // The line was seen with nothing to read since the last byte was taken: only then
    // can a pause have come between two bytes. Bytes the board was merely slow to
    // read (a busy machine) were back to back on the line.
    bool lineSeenQuiet_ = true;
    bool hangUpPending_ = false;
    std::uint32_t hangUpAwayMs_ = 0;
    std::uint64_t hangUpsDone_ = 0;
    std::uint64_t faultCounter_ = 0;  // bytes received since setFaults
    std::function<void(const std::string&)> pathChanged_;
    std::function<void()> lineGone_;

    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace zep::sim
