// One flash job on one port, as every front end runs it (the command line now; the
// Flash Upgrade window, gang flashing and the USB engine next): the board handed to
// its loader, the port leased for the job, the worker on its own thread, a cancel,
// and the worker's output handed on as values. A runner keeps its port's
// FlashSession; ports flashed side by side each have their own runner and share
// nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "flash/chipdb.h"
#include "flash/flash_job.h"
#include "flash/flashrw.h"
#include "link/lease.h"
#include "link/link.h"

namespace zep::flash {

// Hands the board to its flash loader as the Flash Upgrade window does for the
// family: the upgrade request 64 00 and its 3000 ms wait (the ZP6630 and ZP6640), the
// link's speed set again and its receiver reset, then the code-240 request (the
// ZP6620). A backup skips the request and the code 240. The wait is cut into slices
// through the clock; cancel (may be null) turning true ends it at the next slice, and
// then nothing more is sent: false.
[[nodiscard]] bool EnterLoader(link::Link& link, link::ChipKind family, FlashJobKind job,
                               const std::atomic<bool>* cancel = nullptr);
// EnterLoader in two halves, for a front end that waits in between without holding
// up its thread (a window keeps painting): the upgrade request when the family
// needs one, answering the wait that must pass before the rest (0: none) ...
[[nodiscard]] std::uint32_t RequestLoader(link::Link& link, link::ChipKind family, FlashJobKind job);
// The wait between, through the clock in slices: false when cancel (may be null)
// turned true on the way. Safe on any thread.
[[nodiscard]] bool WaitForLoader(std::uint32_t ms, const std::atomic<bool>* cancel);
// ... then the link's speed set again, its receiver reset, and the code-240 request.
void CompleteLoaderEntry(link::Link& link, link::ChipKind family, FlashJobKind job);

// The worker's output as values, each on the worker's thread; any may be empty.
// gauge and title are what the Flash Upgrade window shows besides.
struct FlashCallbacks : WorkerCallbacks<FlashResult> {
    std::function<void(int percent)> gauge;
    std::function<void(const std::string& title)> title;
};

// A FlashSink that hands every call on to the callbacks.
class CallbackFlashSink final : public FlashSink {
public:
    explicit CallbackFlashSink(const FlashCallbacks& callbacks) : cb_(callbacks) {}
    void progress(std::uint64_t done, std::uint64_t total) override {
        if (cb_.progress) cb_.progress(done, total);
    }
    void logLine(const std::string& line) override {
        if (cb_.logLine) cb_.logLine(line);
    }
    void message(const WorkerMessage& m) override {
        if (cb_.message) cb_.message(m);
    }
    void overdue(const std::string& text) override {
        if (cb_.overdue) cb_.overdue(text);
    }
    void answered() override {
        if (cb_.answered) cb_.answered();
    }
    void setProgress(int percent) override {
        if (cb_.gauge) cb_.gauge(percent);
    }
    void setTitle(const std::string& title) override {
        if (cb_.title) cb_.title(title);
    }

private:
    const FlashCallbacks& cb_;
};

class FlashJobRunner {
public:
    FlashJobRunner(link::Link& link, const ChipDatabase& chips) : link_(link), chips_(chips) {}
    ~FlashJobRunner();
    FlashJobRunner(const FlashJobRunner&) = delete;
    FlashJobRunner& operator=(const FlashJobRunner&) = delete;

    // On the link's thread: takes the port's lease and starts the job on the worker's
    // thread, its output going to sink (which must outlive the job); onDone gets the
    // result there, last. False (nothing started) when a job runs already or the port
    // is leased.
    bool start(const FlashJobParams& params, FlashSink& sink, std::function<void(const FlashResult&)> onDone);
    // The same with the output handed on to callbacks.
    bool start(const FlashJobParams& params, FlashCallbacks callbacks);
    // Asks the job to stop (error 13); safe from any thread.
    void cancel();
    [[nodiscard]] bool running() const { return running_.load(); }
    // On the link's thread: waits for the worker, then gives the port back (the
    // receiver is reset at once).
    void join();
    // start and join in one: the job on its worker's thread while this thread
    // watches interrupted (may be null), which cancels it when it turns true, and
    // calls idle (may be empty) at each look.
    FlashResult run(const FlashJobParams& params, FlashSink& sink, const std::atomic<bool>* interrupted,
                    const std::function<void()>& idle = {});
    // What the link would have shown while the job held the port.
    std::vector<link::LinkMessage> takeLeaseMessages();

    [[nodiscard]] FlashSession& session() { return session_; }

private:
    link::Link& link_;
    const ChipDatabase& chips_;
    FlashSession session_;
    std::unique_ptr<link::PortLease> lease_;
    std::mutex workerMutex_;  // cancel() from another thread against join()'s end
    std::unique_ptr<FlashRW> worker_;
    std::unique_ptr<FlashCallbacks> callbacks_;
    std::unique_ptr<CallbackFlashSink> callbackSink_;
    std::atomic<bool> running_{false};
    std::vector<link::LinkMessage> messages_;
};

}  // namespace zep::flash
