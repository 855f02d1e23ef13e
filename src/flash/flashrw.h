// FlashRW: the worker that runs one RS-232 flash job (identify, erase, upgrade,
// backup, CPPM key) against the board's flash loader, byte by byte over the serial
// port. A plain object run on its own std::thread: an atomic cancel flag tested in
// every loop and wait, a sink for log lines, progress and message boxes, and a
// completion callback. Results are values; no exception leaves the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "flash/chipdb.h"
#include "link/family.h"
#include "platform/serialport.h"

namespace zep::flash {

constexpr std::uint8_t kJobBackup = 1;
constexpr std::uint8_t kJobUpgrade = 2;

// What the Flash Upgrade window hands to the worker.
struct FlashJobParams {
    bool bridge = false;  // USB-to-serial bridge: whole-block reads and writes
    bool verify = true;
    bool direct = false;  // the worker drives the flash command cycles itself
    std::uint32_t cppmKeyNo = 0;
    bool partialErase = false;
    bool highSpeed = false;
    bool serialFlash = false;
    bool handshake = false;
    bool flashless = false;
    std::uint8_t kind = kJobUpgrade;
    std::string fileName;  // "identify" and "erase" are commands
    std::uint32_t startAddress = 0;
    std::uint32_t endAddress = 0x800000;
    // The link the job runs over: the chip kind and the cbBaudRate item (0..4) the
    // auto-set checks.
    link::ChipKind chipKind = link::ChipKind::ZP6610;
    int baudItem = 1;
};

// Where the worker's output goes. Called from the worker thread; an implementation
// hands each call to its own thread and returns when it is done.
class FlashSink {
public:
    virtual ~FlashSink() = default;
    // A new line of the log memo ("LOG: ...", "ERR: ...", "Fail Addr : ...", "Finished!(...)").
    virtual void logLine(const std::string& line) = 0;
    // Gauge position 0..100.
    virtual void setProgress(int percent) = 0;
    // The application title ("  42 %", "Zeptool").
    virtual void setTitle(const std::string& title) = 0;
    // A message box with OK only (empty caption: the default one).
    virtual void message(const std::string& text, const std::string& caption) = 0;
    // Bytes of the job's data moved so far, of total (for a bar with rate and time left).
    virtual void bytesDone(std::uint64_t done, std::uint64_t total) {
        (void)done;
        (void)total;
    }
};

struct FlashResult {
    bool autoSetFailed = false;    // "Error: BaudRate AutoSet Fail!!!", no job ran
    std::optional<int> error;      // the error-table number of the "ERR: " line
    bool portFailed = false;       // the port reported an error (unplugged, hung up)
    bool errLogged = false;        // an "ERR: " line was logged
    std::string partialFile;       // a failed backup kept what it had read here
    std::size_t chipPosition = 0;  // identified row
    bool serialChip = false;       // ... of the serial table
    std::uint16_t total = 0;       // the running total of "Finished!(%04X)"
    [[nodiscard]] bool ok() const { return !autoSetFailed && !errLogged; }
};

// A backup file name with its optional range: "NAME;start:end", both decimal.
struct BackupName {
    std::string file;
    bool hasStart = false, hasEnd = false;
    std::uint32_t start = 0, end = 0;
};
// False when the name is empty or the range is not decimal.
[[nodiscard]] bool ParseBackupName(const std::string& text, BackupName& out);

// Fills n bytes with random bytes: 0, or the errno of the source's failure.
using RandomSource = std::function<int(std::uint8_t* dst, std::size_t n)>;
// The system's cryptographic source (getrandom).
[[nodiscard]] int SystemRandomBytes(std::uint8_t* dst, std::size_t n);

// The CPPM key block for a 176-byte key record (see cppm.cpp for its layout);
// false when the random source fails.
[[nodiscard]] bool BuildCppmKeyBlock(const std::uint8_t record[176], std::uint8_t block[512]);
// The same from the given source: 0, or the errno of the source's failure.
[[nodiscard]] int BuildCppmKeyBlock(const std::uint8_t record[176], std::uint8_t block[512],
                                    const RandomSource& source);

// The error table; the number is the position.
const char* FlashErrorText(int number);

class FlashRW {
public:
    FlashRW(SerialPort& port, const ChipDatabase& chips, FlashJobParams params, FlashSink& sink);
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

    // The last parallel chip identified with a match, kept across jobs (the CPPM key job).
    static std::size_t lastParallelChip();
    static void setLastParallelChip(std::size_t pos);

    // ---- byte-level primitives (public for the tests) ----
    void writeReg(std::uint8_t r, std::uint8_t v);
    [[nodiscard]] bool readReg(std::uint8_t r, std::uint8_t& v);
    void sendRaw(std::uint8_t b);
    void writeSpiReg(std::uint8_t r, std::uint8_t v);
    [[nodiscard]] bool readSpiReg(std::uint8_t r, std::uint8_t& v);
    [[nodiscard]] bool readFlashByte(std::uint32_t a, std::uint8_t& v);
    void writeFlashByte(std::uint32_t a, std::uint8_t d);
    void loaderCommand(std::uint8_t cmd);
    void presetReadAddress(std::uint32_t a);
    void presetProgramAddress(std::uint32_t a);
    void flushPipeline();
    void setupLink(bool retry);
    // Sends what the primitives queued; false when the port failed.
    bool flushOut();

private:
    // flashops.cpp: the job start and the upgrade dispatch
    void runJob();
    bool jobStart();
    void upgradeDispatch();
    // flashops.cpp: identification
    bool identifyChip();
    int formRead(int form);  // 1 matched, 0 no match, -1 stopped
    // flashops.cpp: the erases
    bool waitToggle();
    bool chipErase();
    bool chipEraseWithFallback();
    bool sectorErase(std::uint32_t a);
    bool eraseRange(std::uint32_t start, std::uint32_t end);
    bool eraseForUpgrade();
    // upgrade.cpp
    bool readBlock(std::uint32_t a);
    void programBlock(std::uint32_t a, const std::uint8_t* src);
    bool verifyBlock(std::uint32_t offset, std::uint32_t a);
    // The direct form programs without a read-back: with verify on, every programmed
    // block is read straight from the flash and compared with what was written (in
    // the normal form up to four attempts, as a verified block).
    bool verifyDirect(std::uint32_t a, const std::uint8_t* src);
    bool verifyCarried();
    int rereadCarried();  // 1 right, 0 wrong, -1 stopped
    bool oneLate() const;
    int loadWindow();
    bool windowBlockIsFF() const;
    const std::uint8_t* windowBlock() const;
    bool beginUpdate();
    bool windowFailed(int w);
    void reportProgress(std::uint32_t a);
    // What a step of the walk over the input file says: on to the next block, this
    // block ends the file (the window is the last), or the job has ended here.
    enum class BlockStep { Next, Last, Stop };
    // Walks the input file window by window and block by block from the start address,
    // windowPos_ on the block when step runs; a stop request ends the job (error 13).
    // False when the job ended on the way.
    bool eachInputBlock(const std::function<BlockStep()>& step);
    // Up to four attempts at one block; attempt programs it and answers 1 verified,
    // 0 not, -1 the link failed. 1 verified, 0 never (error not yet reported), -1 the
    // job has ended (error 13).
    int programVerified(const std::function<int()>& attempt);
    // The verified walk of the normal form: every block that is not all FF goes
    // through programVerified with attempt(address); a ends past the last block. False
    // when the job ended on the way (a failed verify has finished the upgrade).
    bool upgradeVerified(std::uint32_t& a, const std::function<int(std::uint32_t)>& attempt);
    void upgradeNormal();
    void upgradeHighSpeed();
    void finishUpgrade(std::uint32_t a, bool padToWindow);
    void verifyFailed(std::uint32_t a);
    // backup.cpp
    void backupFlash();
    // serial.cpp
    bool identifySerial();
    bool serialCommand(std::uint8_t op, std::uint8_t lengthCode);
    bool serialWaitIdle(std::uint8_t busyMask);
    bool serialChipErase();
    bool serialReadBlock(std::uint32_t a);
    void serialProgramBlock(std::uint32_t a, const std::uint8_t* src);
    int serialVerifyBlock(std::uint32_t a, const std::uint8_t* expected);  // 1 equal, 0 differs, -1 stopped
    void upgradeSerial();
    // cppm.cpp
    void writeCppmKey();

    // flashrw.cpp: port I/O
    void put(std::uint8_t b) { out_.push_back(b); }
    [[nodiscard]] bool replyByte(std::uint8_t& b, bool block = false);
    [[nodiscard]] bool replyBlock(std::uint8_t* dst, std::size_t n);
    void discardInput();
    bool pause(std::uint32_t ms);  // false when cancelled
    [[nodiscard]] bool stopped() const { return cancelRequested() || portFailed_; }
    // The ZP6610's loader has its own register layout and link modes.
    bool zp6610() const { return link::Family(params_.chipKind).riscLoader; }
    std::uint8_t countReg() const { return zp6610() ? 0x04 : 0x25; }
    bool autoSetBaudRate();

    // flashrw.cpp: log and progress
    void logLine(const std::string& prefix, const std::string& text);
    void logTime(bool begin);
    void setProgress(std::uint32_t n);
    void failJob(int i);
    // The same error number, with text in place of the table's line where that line
    // would not say what failed.
    void failJob(int i, const std::string& text);
    void closeFile();

    SerialPort& port_;
    const ChipDatabase& chips_;
    FlashJobParams params_;
    FlashSink& sink_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
    FlashResult result_;
    RandomSource random_ = SystemRandomBytes;

    // identified chip
    std::size_t chip_ = 0;
    bool serial_ = false;
    std::uint8_t idBytes_[2] = {0, 0};
    std::uint8_t unlock_ = 0x55;

    // block buffer: read half, expected half
    std::uint8_t block_[512] = {};
    std::uint16_t blockSum_ = 0;
    std::uint16_t total_ = 0;
    // the byte a burst write left pending in the loader (one-late read-back)
    bool carried_ = false;
    bool carriedFailed_ = false;
    std::uint8_t carriedByte_ = 0;
    std::uint32_t carriedAddress_ = 0;  // the block it belongs to
    bool highSpeedForm_ = false;
    bool lastRetry_ = false;  // the set-up the identification ended with

    // input window
    std::vector<std::uint8_t> window_;
    std::size_t windowPos_ = 0;
    std::FILE* file_ = nullptr;
    std::uint64_t fileSize_ = 0;
    std::uint64_t fileOffset_ = 0;
    bool sizeKnown_ = false;
    std::uint32_t firstAddress_ = 0;

    // port
    std::vector<std::uint8_t> out_;
    std::uint8_t rx_[4096] = {};
    std::size_t rxPos_ = 0, rxLen_ = 0;
    bool portFailed_ = false;
    bool pacedLine_ = true;  // the last block came at about the line's speed
    PortError portError_ = PortError::None;
};

}  // namespace zep::flash
