// COM port discovery on Linux: the machine's serial devices numbered COM1..COM16.
//
// Numbers are handed out in this order: devices pinned in the settings' [Ports]
// section take their own numbers ("COM3=/dev/ttyUSB0", ",usb" after the path marks a
// USB adapter); then USB adapters (/dev/ttyUSB*, /dev/ttyACM*, in natural order) take
// the free numbers from COM1 upwards; then the real UARTs (/dev/ttyS*) that have
// hardware behind them. A pinned number stays reserved while its device is absent,
// so that COM3 never silently becomes another board. A pin may also name a line by
// URL ("COM4=rfc2217://host:port"): it is listed as it is, without a probe.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zep {

struct ComDevice {
    int number = 0;      // COM number 1..16
    std::string device;  // path of the device node
    bool usbAdapter = false;
    bool busy = false;          // held by another program
    bool accessDenied = false;  // this user may not open it (dialout group)
};

struct DiscoveryOptions {
    std::string devDir = "/dev";     // where ttyUSB*, ttyACM* and ttyS* are looked for
    std::string sysfsRoot = "/sys";  // class/tty/<name>/type tells a phantom UART
    int maxNumber = 16;
};

// pins: the [Ports] section's key/value pairs in file order; keys other than
// COM1..COM16 are ignored, and the first pin of a number or a device wins.
// Every candidate is opened exclusively once and closed again. The result is in
// COM number order.
std::vector<ComDevice> DiscoverComDevices(const std::vector<std::pair<std::string, std::string>>& pins,
                                          const DiscoveryOptions& options = {});

// Resolves "COM3", "com3" or "COM3(USB)" to the device path of that entry.
std::optional<std::string> DeviceForComName(const std::string& name, const std::vector<ComDevice>& entries);

// The COM number of "COM3" / "com3" / "COM3(USB)", or 0 when the name is not one.
int ComNumberOfName(const std::string& name);

// The message shown when the user may not open device.
std::string AccessDeniedMessage(const std::string& device);

}  // namespace zep
