// TUsbRW: the worker that downloads an image to a ZP6610 board over its USB loader,
// in one of three modes: the image into the target's memory ("Usb --> Dram"), or
// staged in memory and burned by the target into its flash ("Usb --> Flash") or
// into a ZP6670 ("Usb --> ZP6670"). Every step is a 20-byte command block on
// "PIPE01", followed by data on the same pipe or answered on "PIPE00".
//
// A plain object on its own std::thread, on the worker contract of
// common/worker.h: a cancel flag tested before every transfer, a UsbSink for log
// lines, the gauge, message boxes and the burn watchdog, and one result at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/worker.h"
#include "platform/usbpipes.h"

namespace zep::flash {

enum class UsbMode : std::uint8_t {
    Dram = 0,    // "Usb --> Dram"
    Flash = 1,   // "Usb --> Flash"
    ZP6670 = 2,  // "Usb --> ZP6670"
};

struct UsbJobParams {
    UsbMode mode = UsbMode::Dram;
    std::string fileName;
    // How much flash to erase in the flash modes; 0x800000 erases the whole chip.
    std::uint32_t flashLength = 0x800000;
};

// The watchdog around a burn command, in ms.
constexpr std::uint32_t kUsbBurnWatchdogMs = 5000;

// The end of a download.
struct UsbResult {
    // "Download Completely! Please Wait... " was logged.
    bool ok = false;
    // The text of the box the download ended with (empty on success).
    std::string failure;
    // When the device did not open: why, as the pipes told it.
    std::string openReason;
};

class UsbSink : public WorkerSink {
public:
    // A message box with its mb:: icon flags (the worker's boxes are OK only).
    virtual void usbMessage(const WorkerMessage& m, unsigned flags) {
        (void)flags;
        message(m);
    }
    // The window's gauge, 0..100.
    virtual void setGauge(int percent) { (void)percent; }
    // Around every burn command: a burn the device has not taken when ms pass is
    // the front end's to report ("Fail to Write flash") and cancel.
    virtual void armWatchdog(std::uint32_t ms) { (void)ms; }
    virtual void disarmWatchdog() {}
};

class TUsbRW {
public:
    TUsbRW(UsbPipes& pipes, UsbJobParams params, UsbSink& sink);
    ~TUsbRW();
    TUsbRW(const TUsbRW&) = delete;
    TUsbRW& operator=(const TUsbRW&) = delete;

    // Runs the download on a new thread: onStart first, then Execute; onDone gets the
    // result on that thread, last.
    void start(std::function<void(const UsbResult&)> onDone, std::function<void()> onStart = {});
    // Asks the download to stop: the transfer in progress and the next one fail.
    // Safe from any thread.
    void cancel();
    [[nodiscard]] bool cancelRequested() const { return cancel_.load(); }
    void join();
    // The download on the calling thread.
    UsbResult Execute();

private:
    class Download;

    UsbPipes& pipes_;
    const UsbJobParams params_;
    UsbSink& sink_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

}  // namespace zep::flash
