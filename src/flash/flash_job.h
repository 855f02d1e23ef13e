// What a flash job is asked to do, where its output goes, what it hands back, and
// what one port's jobs keep from one job to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/worker.h"
#include "link/family.h"

namespace zep::flash {

// The job. The Flash Upgrade window's file combo offers the special names
// "identify" and "erase"; the window maps them onto Identify and Erase, nobody else:
// to everyone else they are file names.
enum class FlashJobKind : std::uint8_t {
    Backup = 1,   // the flash is read into the file
    Upgrade = 2,  // the file is programmed (or, with cppmKeyNo, one CPPM key record)
    Identify,     // the chip is identified, nothing else
    Erase,        // the whole chip is erased
};

struct FlashJobParams {
    bool bridge = false;  // USB-to-serial bridge: whole-block reads and writes
    bool verify = true;
    bool direct = false;  // the worker drives the flash command cycles itself
    std::uint32_t cppmKeyNo = 0;
    bool partialErase = false;
    bool highSpeed = false;
    bool serialFlash = false;
    bool handshake = false;
    FlashJobKind kind = FlashJobKind::Upgrade;
    std::string fileName;  // Upgrade: the image; Backup: "NAME[;start[:end]]"
    std::uint32_t startAddress = 0;
    std::uint32_t endAddress = 0x800000;
    // The link the job runs over: the chip kind and the cbBaudRate item (0..4) the
    // auto-set checks.
    link::ChipKind chipKind = link::ChipKind::ZP6610;
    int baudItem = 1;
    // How long the identification waits for an answer before the sink is told that
    // the board is overdue (0: never). The window waits on as long as it takes; with
    // endWithoutAnswer (the command line) the job ends there instead.
    std::uint32_t answerTimeoutMs = 0;
    bool endWithoutAnswer = false;
};

// Where a flash job's output goes: the worker contract (progress as bytes of the
// job's data, log lines "LOG: ...", "ERR: ...", "Fail Addr : ...", "Finished!(...)",
// message boxes) and what the Flash Upgrade window shows besides.
class FlashSink : public WorkerSink {
public:
    // Gauge position 0..100.
    virtual void setProgress(int percent) { (void)percent; }
    // The application title ("  42 %", "Zeptool").
    virtual void setTitle(const std::string& title) { (void)title; }
};

struct FlashResult {
    bool autoSetFailed = false;  // "Error: BaudRate AutoSet Fail!!!", no job ran
    std::optional<int> error;    // the error-table number of the "ERR: " line
    bool portFailed = false;     // the port reported an error (unplugged, hung up)
    // ... only in the drain after the job had ended: the job's own lines stand.
    bool portFailedAfterJob = false;
    std::string portFailure;       // "serial port DEVICE: reason"
    bool errLogged = false;        // an "ERR: " line was logged
    std::string partialFile;       // a failed backup kept what it had read here
    std::size_t chipPosition = 0;  // identified row
    bool serialChip = false;       // ... of the serial table
    std::uint16_t total = 0;       // the running total of "Finished!(%04X)"
    bool noAnswer = false;         // the identification got no answer in answerTimeoutMs
    [[nodiscard]] bool ok() const { return !autoSetFailed && !errLogged; }
};

// What one port's jobs keep from one job to the next; the runner (or whoever runs
// the jobs of that port) owns it, so that ports flashed side by side keep their own.
struct FlashSession {
    // The last parallel chip identified with a match (the CPPM key job's chip).
    std::size_t lastParallelChip = 0;
};

// The error table; the number is the position.
const char* FlashErrorText(int number);

}  // namespace zep::flash
