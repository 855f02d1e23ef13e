// One USB download as every front end runs it: the worker on its own thread over
// the loader's pipes, a cancel, and the worker's output handed on as values.
//
// How the Flash Upgrade window wires it (transports "Usb --> Dram", "Usb -->
// Flash", "Usb --> ZP6670"): it keeps one UsbJobRunner over the program's UsbPipes
// (MakeUsbPipes with the settings' UsbVid/UsbPid) and, on Upgrade, calls
// start(params, callbacks) with callbacks that queue each call onto the UI thread:
// logLine to meFLog, gauge to cgProgress, message to the Dialogs seam (with its
// icon flags), arm/disarm to start and stop UsbWriteTimer (5 000 ms), and onDone to
// the USB completion handler, which then calls join(). The Cancel answer and the
// UsbWriteTimer tick ("Fail to Write flash", captioned "Error") call cancel().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "flash/usbrw.h"

namespace zep::flash {

struct UsbCallbacks : WorkerCallbacks<UsbResult> {
    // The message with its mb:: flags; when empty, message gets it.
    std::function<void(const WorkerMessage& m, unsigned flags)> box;
    std::function<void(int percent)> gauge;
    std::function<void(std::uint32_t ms)> arm;
    std::function<void()> disarm;
};

// A UsbSink that hands every call on to the callbacks.
class CallbackUsbSink final : public UsbSink {
public:
    explicit CallbackUsbSink(const UsbCallbacks& callbacks) : cb_(callbacks) {}
    void progress(std::uint64_t done, std::uint64_t total) override {
        if (cb_.progress) cb_.progress(done, total);
    }
    void logLine(const std::string& line) override {
        if (cb_.logLine) cb_.logLine(line);
    }
    void message(const WorkerMessage& m) override {
        if (cb_.message) cb_.message(m);
    }
    void usbMessage(const WorkerMessage& m, unsigned flags) override {
        if (cb_.box)
            cb_.box(m, flags);
        else
            message(m);
    }
    void setGauge(int percent) override {
        if (cb_.gauge) cb_.gauge(percent);
    }
    void armWatchdog(std::uint32_t ms) override {
        if (cb_.arm) cb_.arm(ms);
    }
    void disarmWatchdog() override {
        if (cb_.disarm) cb_.disarm();
    }

private:
    const UsbCallbacks& cb_;
};

class UsbJobRunner {
public:
    explicit UsbJobRunner(UsbPipes& pipes) : pipes_(pipes) {}
    ~UsbJobRunner();
    UsbJobRunner(const UsbJobRunner&) = delete;
    UsbJobRunner& operator=(const UsbJobRunner&) = delete;

    // Starts the download on the worker's thread, its output going to sink (which
    // must outlive it); onDone gets the result there, last. False (nothing started)
    // while a download exists: at most one at a time.
    bool start(const UsbJobParams& params, UsbSink& sink, std::function<void(const UsbResult&)> onDone);
    bool start(const UsbJobParams& params, UsbCallbacks callbacks);
    // Asks the download to stop; safe from any thread.
    void cancel();
    [[nodiscard]] bool running() const { return running_.load(); }
    // Waits for the worker and forgets it.
    void join();
    // start and join in one, for a front end with no timer of its own: this thread
    // runs the burn watchdog on the clock (its expiry shows "Fail to Write flash",
    // captioned "Error", and cancels) and cancels when interrupted (may be null)
    // turns true. false when a download exists already.
    [[nodiscard]] bool run(const UsbJobParams& params, UsbSink& sink, const std::atomic<bool>* interrupted,
                           UsbResult& result);

private:
    UsbPipes& pipes_;
    std::mutex workerMutex_;  // cancel() from another thread against join()'s end
    std::unique_ptr<TUsbRW> worker_;
    std::unique_ptr<UsbCallbacks> callbacks_;
    std::unique_ptr<CallbackUsbSink> callbackSink_;
    std::atomic<bool> running_{false};
};

}  // namespace zep::flash
