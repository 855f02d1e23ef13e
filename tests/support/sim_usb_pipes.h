// The tool's UsbPipes over the virtual board's USB loader, in-process: what a bus
// and a driver would do between them (a busy endpoint retried until the transfer
// is cancelled, an unplugged device failing every transfer).
#pragma once

#include <atomic>

#include "platform/clock.h"
#include "platform/usbpipes.h"
#include "usb_loader.h"

namespace zep::test {

class SimUsbPipes final : public UsbPipes {
public:
    explicit SimUsbPipes(sim::UsbLoader& loader) : loader_(loader) {}

    UsbOpenResult open() override {
        if (!loader_.present()) return {false, "no USB loader present"};
        isOpen_ = true;
        ++opens_;
        return {true, {}};
    }
    bool write(const std::uint8_t* data, std::size_t n) override {
        return transfer([&] { return loader_.out(data, n); }, n);
    }
    bool read(std::uint8_t* data, std::size_t n) override {
        return transfer([&] { return loader_.in(data, n); }, n);
    }
    void close() override {
        isOpen_ = false;
        cancel_.store(false);
    }
    void cancel() override { cancel_.store(true); }

    [[nodiscard]] bool isOpen() const { return isOpen_; }
    [[nodiscard]] int opens() const { return opens_; }

private:
    template <class F>
    bool transfer(F f, std::size_t n) {
        if (!isOpen_) return false;
        for (;;) {
            if (cancel_.load()) return false;
            const sim::UsbXferResult r = f();
            if (r.status == sim::UsbXfer::Done) return r.moved == n;
            if (r.status != sim::UsbXfer::Busy) return false;
            clock().sleepMs(1);
        }
    }

    sim::UsbLoader& loader_;
    std::atomic<bool> cancel_{false};
    bool isOpen_ = false;
    int opens_ = 0;
};

}  // namespace zep::test
