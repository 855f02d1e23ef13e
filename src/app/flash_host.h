// What the main frame needs of the Flash Upgrade window: its bridge box, the
// "USB Config" group, the "High Speed" box, the length field and whether its
// worker runs. The frame holds a null pointer while that window does not exist
// and then keeps the state in the settings record alone.
#pragma once

#include <optional>
#include <string>

namespace zep::app {

class FlashUpgradeHost {
public:
    virtual ~FlashUpgradeHost() = default;
    virtual bool bridgeBoxEnabled() const = 0;
    virtual void setBridgeBoxEnabled(bool enabled) = 0;
    virtual void setBridgeBoxTicked(bool ticked) = 0;
    virtual int usbConfigItem() const = 0;
    virtual void setUsbConfigItem(int item) = 0;
    virtual void setHighSpeed(bool on) = 0;
    virtual void setLengthText(const std::string& text) = 0;
    virtual void setLengthEnabled(bool enabled) = 0;
    // Shows the range the length field now selects.
    virtual void refreshRange() = 0;
    // A flash worker thread exists.
    virtual bool workerRunning() const = 0;
    // Closing while the worker runs: asks first (unless ask is false), then stops the
    // job and waits for its end. true: stopped, the close may go on; false: the user
    // keeps it running; empty: this window cannot stop it (the close is refused).
    virtual std::optional<bool> terminateForClose(bool ask) {
        (void)ask;
        return std::nullopt;
    }
};

// "USB Config" item 4, "ZP6660 flashless", has no length to choose.
constexpr int kUsbConfigFlashless = 4;

}  // namespace zep::app
