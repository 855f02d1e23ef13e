// The register script shell (Tshell) without its widgets: the line syntax and the
// run of a script, one line per tick, each read waiting for its reply. The window
// calls tick() from its 500 ms timer; zeptool-cli shell calls it as soon as the
// previous read is answered. Reads and writes go through the value-level register
// service, so that the shell refuses what zeptool-cli and Register Access refuse.
// No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "regmem/registers.h"

namespace zep::automation {

// The line buffer of the shell: a longer line is not run.
constexpr std::size_t kShellLineMax = 255;

enum ShellAccess : std::uint8_t { shRead = 0, shWrite = 1, shNeither = 255 };

// One parsed line; fields the line does not give stay 0.
struct ShellLine {
    std::uint8_t access = shNeither;
    std::uint8_t code = 0;
    std::uint32_t address = 0;
    std::uint32_t data = 0;
    // REG_TYPE was given but its characters that count are not all hexadecimal
    // digits: the line is neither a read nor a write.
    bool badType = false;
};

// The words of a line: blanks (spaces, tabs, line feeds) before a word are skipped;
// inside a word only a space or a line feed ends it, so a tab joins the word.
std::vector<std::string> ShellWords(std::string_view line);
// Skipped without a trace: empty, a ";" anywhere (a comment), or no word.
bool ShellLineSkipped(std::string_view line);
// The access of a line (the words after REG_DATA are ignored).
ShellLine ParseShellLine(std::string_view line);

class ShellRun {
public:
    // What a tick did.
    enum class Step {
        Waiting,   // a read's reply is still awaited: nothing done
        Skipped,   // a blank, comment or malformed line
        Sent,      // a read or write went out (or was refused, with its "!! " line)
        Finished,  // all lines taken: the timer stops, Run is enabled again
        Idle,      // not running
    };

    explicit ShellRun(regmem::Registers& registers);
    ~ShellRun();
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    // Output window lines (">> line", "<< value", "!! why").
    void setOutput(std::function<void(const std::string&)> output) { output_ = std::move(output); }
    // Step 2 of each tick: the Memory Dump window's running flag cleared.
    void setClearDumpRunning(std::function<void()> clear) { clearDump_ = std::move(clear); }
    // How long a read waits for its reply before "!! no reply" (the window waits for ever).
    void setReplyTimeout(int ms) { timeoutMs_ = ms; }

    // Run: the script's lines from the first; the timer on, Run disabled.
    void run(std::vector<std::string> lines);
    // One timer tick.
    Step tick();
    // The shell's Reset: timer off, counters zero, Run enabled; a read still awaited is given up.
    void reset();
    // The main window's Reset or a COM port change: the timer stops, Run stays disabled.
    void stopTimer() { timerOn_ = false; }
    // The register service went away first (the windows closing): nothing to give up.
    void forgetService() { ownsRequest_ = false; }

    bool timerOn() const { return timerOn_; }
    bool runEnabled() const { return runEnabled_; }
    std::size_t lineIndex() const { return next_; }
    std::uint32_t readsSent() const { return readsSent_; }
    std::uint32_t repliesReceived() const { return replies_; }
    bool waiting() const { return replies_ < readsSent_; }
    // The line whose reply is awaited ("" when none), and its 1-based number.
    const std::string& waitingFor() const { return waitingLine_; }
    std::size_t waitingLineNumber() const { return waitingNumber_; }
    // The last read ended without a value (no reply within the time-out, a reply that
    // does not fit, a refused request, the port gone).
    bool readFailed() const { return readFailed_; }
    std::uint32_t failedReads() const { return failedReads_; }
    // Why the last read that failed gave no value (None: none failed since Run).
    regmem::RegFailure lastFailure() const { return lastFailure_; }
    // Lines not run (too long, a REG_TYPE that is not hexadecimal) and writes refused.
    std::uint32_t refusedLines() const { return refused_; }

private:
    void say(const std::string& line) {
        if (output_) output_(line);
    }
    void readDone(const regmem::RegResult& result);

    regmem::Registers& registers_;
    std::function<void(const std::string&)> output_;
    std::function<void()> clearDump_;
    int timeoutMs_ = 0x7FFFFFFF;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::uint32_t readsSent_ = 0;
    std::uint32_t replies_ = 0;
    bool timerOn_ = false;
    bool runEnabled_ = true;
    bool ownsRequest_ = false;  // the register service's request under way is this shell's
    bool readFailed_ = false;
    std::uint32_t failedReads_ = 0;
    regmem::RegFailure lastFailure_ = regmem::RegFailure::None;
    std::uint32_t refused_ = 0;
    std::string waitingLine_;
    std::size_t waitingNumber_ = 0;
};

}  // namespace zep::automation

namespace zep::automation {

// A script file's lines (LF or CR/LF ends); false when it cannot be read.
bool LoadShellScript(const std::string& path, std::vector<std::string>& lines);
// The lines written as the file, LF ends, whole or not at all.
bool SaveShellScript(const std::string& path, const std::vector<std::string>& lines);
// Lines of a text (LF or CR/LF ends; a last line without its end counts).
std::vector<std::string> SplitShellLines(const std::string& text);

}  // namespace zep::automation
