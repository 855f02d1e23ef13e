#include "flash/usb_runner.h"

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::flash {

namespace {

// How often run() looks at the watchdog, the interrupt and the end. This look is
// not a delay of the download: it waits in real time, so that on a fast clock
// the watchdog still runs on the clock's reading alone and is not pushed on by
// its own looking.
constexpr std::chrono::milliseconds kWatchPeriod{5};

// Passes everything on and keeps the watchdog's deadline for run() to watch.
class WatchedSink final : public UsbSink {
public:
    explicit WatchedSink(UsbSink& inner) : inner_(inner) {}
    void progress(std::uint64_t done, std::uint64_t total) override { inner_.progress(done, total); }
    void logLine(const std::string& line) override { inner_.logLine(line); }
    void message(const WorkerMessage& m) override { inner_.message(m); }
    void usbMessage(const WorkerMessage& m, unsigned flags) override { inner_.usbMessage(m, flags); }
    void setGauge(int percent) override { inner_.setGauge(percent); }
    void armWatchdog(std::uint32_t ms) override {
        deadline_.store(clock().nowMs() + ms);
        inner_.armWatchdog(ms);
    }
    void disarmWatchdog() override {
        deadline_.store(0);
        inner_.disarmWatchdog();
    }
    // True once, when an armed watchdog has run out (it is then disarmed).
    bool expired() {
        std::uint64_t d = deadline_.load();
        return d != 0 && clock().nowMs() >= d && deadline_.compare_exchange_strong(d, 0);
    }

private:
    UsbSink& inner_;
    std::atomic<std::uint64_t> deadline_{0};
};

}  // namespace

UsbJobRunner::~UsbJobRunner() {
    cancel();
    join();
}

bool UsbJobRunner::start(const UsbJobParams& params, UsbSink& sink,
                         std::function<void(const UsbResult&)> onDone) {
    if (worker_ != nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        worker_ = std::make_unique<TUsbRW>(pipes_, params, sink);
    }
    running_.store(true);
    worker_->start([this, onDone = std::move(onDone)](const UsbResult& r) {
        if (onDone) onDone(r);
        running_.store(false);
    });
    return true;
}

bool UsbJobRunner::start(const UsbJobParams& params, UsbCallbacks callbacks) {
    if (worker_ != nullptr) return false;
    callbacks_ = std::make_unique<UsbCallbacks>(std::move(callbacks));
    callbackSink_ = std::make_unique<CallbackUsbSink>(*callbacks_);
    return start(params, *callbackSink_, callbacks_->onDone);
}

void UsbJobRunner::cancel() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (worker_ != nullptr) worker_->cancel();
}

void UsbJobRunner::join() {
    if (worker_ == nullptr) return;
    worker_->join();
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        worker_.reset();
    }
    callbackSink_.reset();
    callbacks_.reset();
}

bool UsbJobRunner::run(const UsbJobParams& params, UsbSink& sink, const std::atomic<bool>* interrupted,
                       UsbResult& result) {
    WatchedSink watched(sink);
    std::atomic<bool> done{false};
    if (!start(params, watched, [&](const UsbResult& r) {
            result = r;
            done.store(true);
        }))
        return false;
    bool interruptSeen = false;
    while (!done.load()) {
        if (watched.expired()) {
            sink.usbMessage({"Fail to Write flash", "Error"}, mb::Ok | mb::IconError);
            cancel();
        }
        if (!interruptSeen && interrupted != nullptr && interrupted->load()) {
            interruptSeen = true;
            cancel();
        }
        std::this_thread::sleep_for(kWatchPeriod);
    }
    join();
    return true;
}

}  // namespace zep::flash
