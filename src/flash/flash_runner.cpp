/*
 * Brings the board into its flash loader and runs one job at a time on a worker thread.
 * EnterLoader chains the request, the wait and the completion; start() does none of this itself.
 * start() takes the port lease and then creates the worker, and join() dismantles both in reverse
 * order. The worker pointer is shared with cancel(), which may come from another thread, so it is
 * replaced only under workerMutex_.
 */
#include "flash/flash_runner.h"

#include <chrono>
#include <thread>

#include "flash/loader_family.h"
#include "platform/clock.h"

namespace zep::flash {

namespace {

// The loader's start-up time after the upgrade request.
constexpr std::uint32_t kUpgradeRequestWaitMs = 3000;
// The wait is cut into slices so that a cancel is seen within one.
constexpr std::uint32_t kWaitSliceMs = 250;

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

}  // namespace

std::uint32_t RequestLoader(link::Link& link, link::ChipKind family, FlashJobKind job) {
    if (job == FlashJobKind::Backup || LoaderOf(family).entry != LoaderEntry::UpgradeRequest) return 0;
    link.SendUpgradeRequest();
    return kUpgradeRequestWaitMs;
}

void CompleteLoaderEntry(link::Link& link, link::ChipKind family, FlashJobKind job) {
    link.ApplyBaudRate();
    link.ResetReceiver();
    // Sent last, so that it goes out at the speed just applied and after the receiver reset.
    if (job != FlashJobKind::Backup && LoaderOf(family).entry == LoaderEntry::Code240)
        link.SendRegisterRequest(false, 240, 0, 0);
}

bool WaitForLoader(std::uint32_t ms, const std::atomic<bool>* cancel) {
    Clock& c = clock();
    for (std::uint32_t left = ms; left > 0;) {
        if (cancelled(cancel)) return false;
        const std::uint32_t slice = left < kWaitSliceMs ? left : kWaitSliceMs;
        c.sleepMs(slice);
        left -= slice;
    }
    // Looks once more, so that a cancel during the last slice still counts. A wait of 600 ms
    // sleeps 250, 250 and 100.
    return !cancelled(cancel);
}

bool EnterLoader(link::Link& link, link::ChipKind family, FlashJobKind job, const std::atomic<bool>* cancel) {
    const std::uint32_t wait = RequestLoader(link, family, job);
    // When no wait is needed, cancel is not looked at and the entry is completed at once.
    if (wait > 0 && !WaitForLoader(wait, cancel)) return false;
    CompleteLoaderEntry(link, family, job);
    return true;
}

FlashJobRunner::~FlashJobRunner() {
    cancel();
    join();
}

bool FlashJobRunner::start(const FlashJobParams& params, FlashSink& sink,
                           std::function<void(const FlashResult&)> onDone) {
    // worker_ stays set after the job has ended, so join() must come before the next start.
    if (worker_ != nullptr) return false;
    // The worker holds the port for the job, from its own thread; giving it back
    // resets the receiver.
    auto lease = std::make_unique<link::PortLease>(link_);
    if (!lease->held()) return false;
    lease_ = std::move(lease);
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        worker_ = std::make_unique<FlashRW>(link_.port(), chips_, params, sink, &session_);
    }
    // Set before the worker starts; otherwise a very short job could clear it first and leave it
    // true for good. It is still true while onDone runs.
    running_.store(true);
    worker_->start(
        [this, onDone = std::move(onDone)](const FlashResult& r) {
            if (onDone) onDone(r);
            running_.store(false);
        },
        [lease = lease_.get()] { lease->enter(); });
    return true;
}

bool FlashJobRunner::start(const FlashJobParams& params, FlashCallbacks callbacks) {
    // Checked before the members are replaced, because a running job still writes to the old sink.
    if (worker_ != nullptr) return false;
    callbacks_ = std::make_unique<FlashCallbacks>(std::move(callbacks));
    callbackSink_ = std::make_unique<CallbackFlashSink>(*callbacks_);
    if (start(params, *callbackSink_, callbacks_->onDone)) return true;
    callbackSink_.reset();
    callbacks_.reset();
    return false;
}

void FlashJobRunner::cancel() {
    // Keeps join() from destroying the worker between the test and the call.
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (worker_ != nullptr) worker_->cancel();
}

void FlashJobRunner::join() {
    if (worker_ == nullptr) return;
    // Waits without the mutex, so that a cancel() from another thread can still reach the worker.
    worker_->join();
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        worker_.reset();
    }
    // The sink goes first because it refers to the callbacks, and both only after the worker has
    // ended.
    callbackSink_.reset();
    callbacks_.reset();
    if (lease_ != nullptr) {
        // Collected before the lease is released, as they would be lost with it.
        auto taken = lease_->takeMessages();
        messages_.insert(messages_.end(), taken.begin(), taken.end());
        lease_.reset();
    }
}

FlashResult FlashJobRunner::run(const FlashJobParams& params, FlashSink& sink,
                                const std::atomic<bool>* interrupted, const std::function<void()>& idle) {
    FlashResult result;
    std::atomic<bool> done{false};
    if (!start(params, sink, [&](const FlashResult& r) {
            // result is written before done is set, so the loop below sees it complete.
            result = r;
            done.store(true);
        })) {
        result.error = 0;
        result.errLogged = true;
        sink.logLine(std::string("ERR: ") + FlashErrorText(0));
        return result;
    }
    while (!done.load()) {
        if (interrupted != nullptr && interrupted->load()) cancel();
        if (idle) idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // done is set from within the worker's callback, so the thread may still be finishing and
    // using these locals.
    join();
    return result;
}

std::vector<link::LinkMessage> FlashJobRunner::takeLeaseMessages() {
    // The swap leaves messages_ empty; until then the messages of successive jobs add up in order.
    std::vector<link::LinkMessage> m;
    m.swap(messages_);
    return m;
}

}  // namespace zep::flash
