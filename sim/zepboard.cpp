#include "zepboard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

namespace zep::sim {

namespace {
constexpr int kIdleWaitMs = 5;                // longest wait for input while there is nothing to send
constexpr std::uint32_t kHostGoneWaitMs = 2;  // retry interval while no host has the device open
constexpr std::size_t kFloodLowWater = 2048;
constexpr std::size_t kChunk = 4096;
constexpr std::uint64_t kBitsPerByte = 10;  // start, 8 data, stop
constexpr std::size_t kRxFifo = 64;         // bytes taken from the pty ahead of the line
// A paced board that has several bytes due in a row wakes at most this often for
// them (each byte still reaches the other side no earlier than its line time ends).
constexpr std::uint64_t kBatchNs = 200'000;
constexpr std::uint64_t kMaxPaceSleepUs = 1000;

FlashSetup flashSetupFor(const BoardOptions& o, std::string& error) {
    FlashSetup f;
    f.timeScale = o.flashTimeScale < 0 ? 0 : o.flashTimeScale;
    if (o.chip.empty()) return f;
    f.chip = findChip(o.chip, o.extraChips);
    if (!f.chip) error = "unknown flash chip '" + o.chip + "'";
    return f;
}
}  // namespace

VirtualBoard::VirtualBoard(BoardOptions options)
    : options_(options),
      monitor_(options.family, options.pieceTimeoutMs, flashSetupFor(options, setupError_)),
      remote_(options.family),
      rng_(options.seed),
      printRate_(options.printRate),
      flood_(options.flood) {}

VirtualBoard::~VirtualBoard() { stop(); }

bool VirtualBoard::start(std::string* error) {
    if (thread_.joinable()) return true;
    {
        std::lock_guard lock(mutex_);
        if (!setupError_.empty()) {
            if (error) *error = setupError_;
            return false;
        }
        if (!loadFlash(error)) return false;
        if (!line_.open(monitor_.baud(), error)) return false;
        lastTickMs_ = zep::clock().nowMs();
        nextPrintMs_ = lastTickMs_;
    }
    stopRequested_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void VirtualBoard::stop() {
    stopRequested_ = true;
    const bool wasRunning = thread_.joinable();
    if (wasRunning) thread_.join();
    {
        std::lock_guard lock(mutex_);
        line_.close();
        changed_.notify_all();
    }
    if (wasRunning && !options_.flashFile.empty()) {
        std::string error;
        if (!saveFlash(&error)) std::fprintf(stderr, "zepboard: %s\n", error.c_str());
    }
}

bool VirtualBoard::loadFlash(std::string* error) {
    std::vector<std::uint8_t>* cells = monitor_.loader().cells();
    if (options_.flashFile.empty() || cells == nullptr) return true;
    std::ifstream in(options_.flashFile, std::ios::binary);
    if (!in) return true;  // a fresh chip, written at stop
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + options_.flashFile;
        return false;
    }
    if (data.size() > cells->size()) {
        if (error)
            *error = options_.flashFile + " holds " + std::to_string(data.size()) + " bytes, more than the " +
                     std::to_string(cells->size()) + " of the chip";
        return false;
    }
    std::copy(data.begin(), data.end(), cells->begin());
    return true;
}

bool VirtualBoard::saveFlash(std::string* error) {
    const std::vector<std::uint8_t> data = flashContents();
    if (options_.flashFile.empty() || data.empty()) return true;
    const std::string temp = options_.flashFile + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            if (error) *error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), options_.flashFile.c_str()) != 0) {
        std::remove(temp.c_str());
        if (error) *error = "cannot replace " + options_.flashFile;
        return false;
    }
    return true;
}

std::vector<std::uint8_t> VirtualBoard::flashContents() const {
    std::lock_guard lock(mutex_);
    const FlashLoader& loader = monitor_.loader();
    const std::vector<std::uint8_t>* cells = loader.cells();
    if (cells == nullptr) return {};
    if (const NorFlash* nor = loader.nor()) {
        std::vector<std::uint8_t> v(cells->size());
        for (std::uint32_t i = 0; i < v.size(); ++i) v[i] = nor->peek(i);
        return v;
    }
    return *cells;
}

void VirtualBoard::setStuckBits(std::vector<StuckBit> bits) {
    std::lock_guard lock(mutex_);
    if (NorFlash* nor = monitor_.loader().nor()) nor->setStuckBits(std::move(bits));
}

bool VirtualBoard::running() const { return thread_.joinable() && !stopRequested_; }

std::string VirtualBoard::slavePath() const {
    std::lock_guard lock(mutex_);
    return line_.slavePath();
}

void VirtualBoard::onSlavePathChanged(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(mutex_);
    pathChanged_ = std::move(callback);
}

void VirtualBoard::onLineGone(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    lineGone_ = std::move(callback);
}

std::uint32_t VirtualBoard::speed() const {
    std::lock_guard lock(mutex_);
    return monitor_.baud();
}

std::uint8_t VirtualBoard::reg(unsigned n) const {
    std::lock_guard lock(mutex_);
    return monitor_.reg(n);
}

std::uint8_t VirtualBoard::xdata(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    return monitor_.memory().xdata[address];
}

std::uint8_t VirtualBoard::idata(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    return monitor_.memory().idata[address];
}

bool VirtualBoard::logStopped() const {
    std::lock_guard lock(mutex_);
    return monitor_.logStopped();
}

bool VirtualBoard::hostConnected() const {
    std::lock_guard lock(mutex_);
    return hostPresent_;
}

bool VirtualBoard::waitHostConnected(bool connected, std::uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return hostPresent_ == connected; });
}

MonitorStats VirtualBoard::stats() const {
    std::lock_guard lock(mutex_);
    return monitor_.stats();
}

std::uint64_t VirtualBoard::sentCount() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<RxByte> VirtualBoard::received() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::size_t VirtualBoard::receivedCount() const {
    std::lock_guard lock(mutex_);
    return receivedCount_;
}

void VirtualBoard::clearReceived() {
    std::lock_guard lock(mutex_);
    record_.clear();
    receivedCount_ = 0;
}

bool VirtualBoard::waitReceived(std::size_t count, std::uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return receivedCount_ >= count; });
}

bool VirtualBoard::injectPrint(const PrintPacket& p) {
    std::lock_guard lock(mutex_);
    if (faults_.silent || monitor_.logStopped()) return false;
    std::vector<std::uint8_t> bytes;
    if (!framePrint(options_.family, p, bytes)) return false;
    queue(bytes);
    return true;
}

void VirtualBoard::injectRaw(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    if (!faults_.silent) queue(bytes);
}

void VirtualBoard::pressRemoteKey(std::uint8_t code) {
    std::lock_guard lock(mutex_);
    remote_.press(code);
}

std::vector<TakenKey> VirtualBoard::takenKeys() const {
    std::lock_guard lock(mutex_);
    return remote_.taken();
}

void VirtualBoard::setPrintRate(unsigned perSecond) {
    std::lock_guard lock(mutex_);
    printRate_ = perSecond;
    nextPrintMs_ = zep::clock().nowMs();
}

void VirtualBoard::setFlood(bool on) {
    std::lock_guard lock(mutex_);
    flood_ = on;
}

void VirtualBoard::setFaults(const LineFaults& f) {
    std::lock_guard lock(mutex_);
    faults_ = f;
    faultCounter_ = 0;
}

LineFaults VirtualBoard::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void VirtualBoard::hangUp(std::uint32_t awayMs) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t target = hangUpsDone_ + 1;
    hangUpPending_ = true;
    hangUpAwayMs_ = awayMs;
    changed_.wait(lock, [&] { return hangUpsDone_ >= target || stopRequested_; });
}

void VirtualBoard::queue(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    // A line that has fallen idle starts carrying the new bytes now.
    if (options_.pace && out_.empty()) txFreeNs_ = std::max(txFreeNs_, zep::clock().nowUs() * 1000);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

bool VirtualBoard::chance(double p) {
    return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

std::uint8_t VirtualBoard::randomByte() { return static_cast<std::uint8_t>(rng_() & 0xFF); }

// Applies one direction's faults to b; false when the byte is lost.
bool VirtualBoard::applyFault(ByteFaults& f, std::uint8_t& b) {
    if (f.skip > 0) {
        --f.skip;
        return true;
    }
    if (f.dropNext > 0) {
        --f.dropNext;
        return false;
    }
    if (chance(f.dropRate)) return false;
    if (f.flipNext > 0 || chance(f.flipRate)) {
        if (f.flipNext > 0) --f.flipNext;
        b ^= static_cast<std::uint8_t>(1u << (rng_() % 8));
    }
    return true;
}

// ---- the board's thread --------------------------------------------------------------

void VirtualBoard::run() {
    Clock& clock = zep::clock();
    while (!stopRequested_) {
        serviceHangUp();

        bool hasOutput, canWrite, inputReady;
        std::uint64_t nowNs, dueNs;
        {
            std::lock_guard lock(mutex_);
            nowNs = clock.nowUs() * 1000;
            // A flood always has something more to say.
            hasOutput = !out_.empty() || !wire_.empty() ||
                        (hostPresent_ && flood_ && !faults_.silent && !monitor_.logStopped() &&
                         !monitor_.loaderActive());
            canWrite = hasOutput &&
                       (!options_.pace || out_.empty() || txFreeNs_ + byteNs() <= nowNs || !wire_.empty());
            inputReady = inputDue(nowNs);
            dueNs = nextDueNs(nowNs);
        }
        const bool writeNow = canWrite && !writeBlocked_;
        int waitMs = kIdleWaitMs;
        if (writeNow || inputReady)
            waitMs = 0;
        else if (dueNs != 0)
            waitMs = static_cast<int>(std::min<std::uint64_t>((dueNs - nowNs) / 1'000'000, kIdleWaitMs));
        const PtyLine::Ready ready = line_.wait(waitMs, hasOutput && writeBlocked_);
        if (ready == PtyLine::Ready::Nothing) lineSeenQuiet_ = true;
        if (ready == PtyLine::Ready::HungUp || ready == PtyLine::Ready::Failed) {
            {
                // Nobody is listening: what the board says now is lost, and a piece
                // half-received from the previous host would only confuse the next.
                std::lock_guard lock(mutex_);
                // A host may have opened the line since the poll (and be waiting for
                // what it was just told to expect): only a hang-up that still stands
                // counts.
                const PtyLine::Ready again = line_.wait(0, false);
                if (again != PtyLine::Ready::HungUp && again != PtyLine::Ready::Failed) continue;
                if (hostPresent_) {
                    takeLastInput(clock.nowMs());
                    monitor_.resetLine();
                    // The next host must be able to open the line, whatever this one
                    // left behind; where the flag cannot be cleared, a new line does.
                    if (ready == PtyLine::Ready::HungUp && !line_.clearExclusive()) {
                        hangUpPending_ = true;
                        hangUpAwayMs_ = 0;
                    }
                }
                hostPresent_ = false;
                out_.clear();
                wire_.clear();
                dropHeldInput();
                // The firmware goes on taking keys; what it would say is lost.
                if (!faults_.silent) {
                    std::vector<std::uint8_t> unheard;
                    remote_.poll(clock.nowMs(), monitor_.memory(), unheard);
                }
            }
            changed_.notify_all();
            writeBlocked_ = false;
            clock.sleepMs(kHostGoneWaitMs);
            continue;
        }

        std::uint64_t sleepUs = 0;
        {
            std::lock_guard lock(mutex_);
            hostPresent_ = true;
            const std::uint64_t now = clock.nowMs();
            nowNs = clock.nowUs() * 1000;
            if (ready == PtyLine::Ready::Input || !heldInput_.empty())
                readInput(now, nowNs, ready == PtyLine::Ready::Input);
            if (!faults_.silent && !monitor_.loaderActive()) {
                std::vector<std::uint8_t> said;
                remote_.poll(now, monitor_.memory(), said);
                queue(said);
            }
            producePrints(now);
            if (!faults_.silent) {
                std::vector<std::uint8_t> answer;
                monitor_.idle(now, answer);
                if (!answer.empty()) queue(answer);
            }
            if (!out_.empty() || !wire_.empty()) writeOutput(line_.hostBaud(), nowNs);
            if (options_.pace) {
                // Sleep until the next byte is due when the poll would not wait for
                // it: it is under a millisecond away, or the host's bytes are waiting
                // behind a full FIFO.
                dueNs = nextDueNs(nowNs);
                const bool inputWaiting = ready == PtyLine::Ready::Input && heldInput_.size() >= kRxFifo;
                if (dueNs > nowNs && (dueNs - nowNs < kMaxPaceSleepUs * 1000 || inputWaiting))
                    sleepUs = std::min<std::uint64_t>((dueNs - nowNs + 999) / 1000, kMaxPaceSleepUs);
            }
        }
        changed_.notify_all();
        if (sleepUs > 0) clock.sleepUs(static_cast<std::uint32_t>(sleepUs));
    }
}

void VirtualBoard::serviceHangUp() {
    std::uint32_t away;
    std::function<void()> gone;
    {
        std::lock_guard lock(mutex_);
        if (!hangUpPending_) return;
        hangUpPending_ = false;
        away = hangUpAwayMs_;
        gone = lineGone_;
        if (gone) gone();
        line_.close();
        monitor_.resetLine();
        hostPresent_ = false;
        out_.clear();
        wire_.clear();
        dropHeldInput();
    }
    writeBlocked_ = false;
    if (away > 0) zep::clock().sleepMs(away);
    std::function<void(const std::string&)> callback;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        std::string error;
        // The new line starts where the board's UART is, whatever the host had set.
        if (!line_.open(monitor_.baud(), &error)) stopRequested_ = true;
        path = line_.slavePath();
        callback = pathChanged_;
    }
    // Announced before hangUp() returns, so whoever pulled the cable finds the new
    // path (and the program's link) in place.
    if (callback && !path.empty()) callback(path);
    {
        std::lock_guard lock(mutex_);
        ++hangUpsDone_;
    }
    changed_.notify_all();
}

// One byte's time on the line at the board's speed (rounded up: never faster).
std::uint64_t VirtualBoard::byteNs() const {
    const std::uint64_t baud = std::max<std::uint64_t>(1, monitor_.baud());
    return (kBitsPerByte * 1'000'000'000 + baud - 1) / baud;
}

bool VirtualBoard::inputDue(std::uint64_t nowNs) const {
    if (heldInput_.empty()) return false;
    if (!options_.pace) return true;
    return std::max(heldInput_.front().startNs, rxFreeNs_) + byteNs() <= nowNs;
}

// When the next paced byte is due in either direction (0: nothing is waiting). With
// several bytes due in a row, the wake-up waits for a few of them together, but never
// past the last one.
std::uint64_t VirtualBoard::nextDueNs(std::uint64_t nowNs) const {
    if (!options_.pace) return 0;
    const std::uint64_t t = byteNs();
    const auto batched = [&](std::uint64_t first, std::size_t count) {
        const std::uint64_t last = first + (count - 1) * t;
        return std::max(first, std::min(last, nowNs + kBatchNs));
    };
    std::uint64_t due = 0;
    const auto consider = [&](std::uint64_t d) { due = due == 0 ? d : std::min(due, d); };
    if (!out_.empty() && wire_.empty()) consider(batched(txFreeNs_ + t, out_.size()));
    if (!heldInput_.empty())
        consider(batched(std::max(heldInput_.front().startNs, rxFreeNs_) + t, heldInput_.size()));
    return due;
}

// Takes what the host sent and hands the monitor the bytes whose line time is over. A
// byte whose programming outlasts its own line time holds the bytes behind it until
// that time is paid, so a chip slower than the line slows the burst down byte by byte.
// The host has closed the line: what it wrote before was on the wire and reaches
// the board (a last speed code sets it back to 115200), only its answers go nowhere.
void VirtualBoard::takeLastInput(std::uint64_t now) {
    std::uint8_t buf[kChunk];
    const std::uint32_t hostBaud = line_.hostBaud();
    for (;;) {
        const ssize_t n = line_.read(buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) heldInput_.push_back({buf[i], hostBaud, 0, false});
    }
    std::vector<std::uint8_t> reply;
    while (!heldInput_.empty()) {
        const HeldByte h = heldInput_.front();
        heldInput_.pop_front();
        receiveByte(h.byte, h.hostBaud, now, reply, h.afterQuiet);
    }
}

void VirtualBoard::readInput(std::uint64_t now, std::uint64_t nowNs, bool lineReady) {
    if (lineReady && !hangUpPending_ && (!options_.pace || heldInput_.size() < kRxFifo)) {
        const std::size_t room = options_.pace ? kRxFifo - heldInput_.size() : kChunk;
        std::uint8_t buf[kChunk];
        const ssize_t n = line_.read(buf, room);
        if (n > 0) {
            // Bytes that were already waiting at the last read follow the bytes before
            // them; bytes that came since started no earlier than now.
            const std::uint64_t start = inputBacklog_ ? lastReadNs_ : nowNs;
            const std::uint32_t hostBaud = line_.hostBaud();
            for (ssize_t i = 0; i < n; ++i) {
                heldInput_.push_back({buf[i], hostBaud, start, lineSeenQuiet_});
                lineSeenQuiet_ = false;
            }
            lastReadNs_ = nowNs;
            inputBacklog_ = options_.pace && line_.available() > 0;
        }
    }
    std::vector<std::uint8_t> reply;
    while (!heldInput_.empty() && !hangUpPending_) {
        if (options_.pace) {
            const std::uint64_t end = std::max(heldInput_.front().startNs, rxFreeNs_) + byteNs();
            if (end > nowNs) return;
            rxFreeNs_ = end;
        }
        const HeldByte h = heldInput_.front();
        heldInput_.pop_front();
        receiveByte(h.byte, h.hostBaud, now, reply, h.afterQuiet);
    }
    if (hangUpPending_) dropHeldInput();
}

void VirtualBoard::receiveByte(std::uint8_t b, std::uint32_t hostBaud, std::uint64_t now,
                               std::vector<std::uint8_t>& reply, bool afterQuiet) {
    RxByte r;
    r.sent = r.seen = b;
    r.boardBaud = monitor_.baud();
    r.hostBaud = hostBaud;
    r.lost = !applyFault(faults_.fromHost, r.seen);
    if (!r.lost && hostBaud != r.boardBaud) {
        // Wrong speed on one end: the UART sees framing errors or some other byte.
        r.garbled = true;
        if (rng_() & 1)
            r.lost = true;
        else
            r.seen = randomByte();
    }
    ++receivedCount_;
    if (options_.recordReceived) record_.push_back(r);
    countMidJobFaults();
    if (r.lost || faults_.silent) return;
    reply.clear();
    monitor_.receive(r.seen, now, reply, afterQuiet);
    queue(reply);
    // A key command is taken as it executes, before a command behind it reads the key.
    remote_.takeCommandKeys(now, monitor_.memory());
    const double programUs = monitor_.loader().takeProgramUs();
    if (options_.pace && programUs > 0) {
        // The next byte waits in the UART while this one programs: only program time
        // beyond the byte's own line time slows the line down.
        const auto programNs = static_cast<std::uint64_t>(programUs * 1000);
        if (programNs > byteNs()) rxFreeNs_ += programNs - byteNs();
    }
}

void VirtualBoard::countMidJobFaults() {
    ++faultCounter_;
    if (faults_.silentAfter != 0 && faultCounter_ == faults_.silentAfter) faults_.silent = true;
    if (faults_.hangUpAfter != 0 && faultCounter_ == faults_.hangUpAfter) {
        hangUpPending_ = true;
        hangUpAwayMs_ = faults_.hangUpAwayMs;
    }
}

void VirtualBoard::producePrints(std::uint64_t now) {
    if (faults_.silent || monitor_.logStopped() || monitor_.loaderActive()) return;
    // While the host reads keys, key reports are the only bytes on the line.
    if (remote_.autoTestEnabled(monitor_.memory())) return;
    std::vector<std::uint8_t> bytes;
    if (flood_) {
        while (out_.size() < kFloodLowWater) {
            bytes.clear();
            if (framePrint(options_.family, log_.nextFlood(), bytes)) queue(bytes);
        }
        return;
    }
    if (printRate_ == 0 || now < nextPrintMs_) return;
    const std::uint64_t period = std::max(1u, 1000u / printRate_);
    nextPrintMs_ = std::max(nextPrintMs_ + period, now);
    if (framePrint(options_.family, log_.next(), bytes)) queue(bytes);
}

// Moves bytes towards the host, each once its line time is over; false when it could
// not send everything it wanted.
bool VirtualBoard::writeOutput(std::uint32_t hostBaud, std::uint64_t nowNs) {
    const std::uint32_t boardBaud = monitor_.baud();
    const std::uint64_t t = byteNs();
    while (wire_.size() < kChunk && !out_.empty()) {
        if (options_.pace) {
            if (txFreeNs_ + t > nowNs) break;
            txFreeNs_ += t;
        }
        std::uint8_t b = out_.front();
        out_.pop_front();
        ++sent_;
        if (!applyFault(faults_.toHost, b)) continue;
        if (hostBaud != boardBaud) {
            if (rng_() & 1) continue;
            b = randomByte();
        }
        wire_.push_back(b);
    }
    if (!wire_.empty()) {
        const ssize_t n = line_.write(wire_.data(), wire_.size());
        if (n > 0) wire_.erase(wire_.begin(), wire_.begin() + n);
        writeBlocked_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // A host that does not read holds the line up: what it missed meanwhile does
        // not come later as a burst.
        if (!wire_.empty() && options_.pace) txFreeNs_ = std::max(txFreeNs_, nowNs);
    }
    return wire_.empty() && out_.empty();
}

}  // namespace zep::sim
