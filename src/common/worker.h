// What every worker (the flash jobs, the DRAM dumps, the USB download) hands to the
// one who runs it: progress as done of total, log lines, messages to show, and one
// result at the end. All of it comes from the worker's thread as values; a front
// end (a window, the command line, a gang of ports) turns them into its own calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zep {

// A message box with OK only (empty caption: the default one).
struct WorkerMessage {
    std::string text;
    std::string caption;
};

// Where a worker's output goes. Called from the worker's thread; an implementation
// hands each call to its own thread and returns when it is done.
class WorkerSink {
public:
    virtual ~WorkerSink() = default;
    // Bytes of the job's data moved so far, of total.
    virtual void progress(std::uint64_t done, std::uint64_t total) {
        (void)done;
        (void)total;
    }
    // A new line of the job's log.
    virtual void logLine(const std::string& line) { (void)line; }
    virtual void message(const WorkerMessage& m) { (void)m; }
    // The board has not answered within the time the job expects; text says what the
    // worker waits for (a window shows it while the job waits on). answered() follows
    // when the answer does come.
    virtual void overdue(const std::string& text) { (void)text; }
    virtual void answered() {}
};

// The same contract as callbacks, for a runner that hands the values on; any of
// them may be empty. onDone runs once, last, with the worker's result.
template <class Result>
struct WorkerCallbacks {
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    std::function<void(const std::string& line)> logLine;
    std::function<void(const WorkerMessage& m)> message;
    std::function<void(const std::string& text)> overdue;
    std::function<void()> answered;
    std::function<void(const Result& r)> onDone;
};

}  // namespace zep
