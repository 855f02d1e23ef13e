/*
 * Builds the list of numbered COM ports from the serial devices of a Linux system. Pinned devices
 * claim their numbers first; then the device directory is scanned, USB adapters before built-in
 * UARTs, and each usable device takes the lowest free number. Device nodes are probed by opening
 * them briefly, which sorts them into usable, busy, denied or dropped. Two records shared by both
 * passes, the numbers taken and the device identities claimed, keep a number or a device from
 * being listed twice. Name lookups then work on the finished list.
 */
#include "platform/comports.h"

#include "common/zepbase.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/portfactory.h"
#include "platform/serialport_termios.h"

namespace zep {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) { return TrimBlanks(s); }

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Digit runs compare by value, so ttyUSB2 comes before ttyUSB10.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // Leading zeros go, so "007" and "7" compare as equal. A run of zeros only becomes
            // empty, where min() turns npos into the full length.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Without leading zeros the longer run is the larger number. Comparing text instead of
            // converting it means that a run of any length cannot overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name has run out, so the one with less left comes first; equal remainders give false, as
    // std::sort requires.
    return a.size() - i < b.size() - j;
}

bool hasPrefixAndNumber(const std::string& name, const std::string& prefix) {
    // At least one digit must follow the prefix: "ttyS" alone fails here, and "ttySAC0" fails
    // below at its "A".
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The identity of a device node, so that a pinned path and the same device found
// by the scan (or through a symlink) are one entry.
std::string identity(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    // A path that cannot be resolved, such as an unplugged device or a URL, is compared by its own
    // text.
    return ec ? path : p.string();
}

std::vector<std::string> scan(const std::string& devDir, const std::vector<std::string>& prefixes) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code overloads keep this from throwing: a missing directory gives an empty list,
    // and an error midway ends the scan with the names found so far.
    for (fs::directory_iterator it(devDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (const auto& prefix : prefixes) {
            if (hasPrefixAndNumber(name, prefix)) {
                names.push_back(name);
                break;
            }
        }
    }
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// The kernel lists ttyS0..ttyS31 whether or not a UART is fitted; the phantoms
// have the port type "unknown" (0).
bool sysfsSaysPhantom(const std::string& sysfsRoot, const std::string& name) {
    std::ifstream in(sysfsRoot + "/class/tty/" + name + "/type");
    int type = -1;
    // A missing or unreadable type file does not count as a phantom; the probe then decides.
    return in && (in >> type) && type == PORT_UNKNOWN;
}

enum class Probe { Keep, Busy, AccessDenied, Drop };

// The device is really opened for a moment. For a UART the driver is also asked for the port type,
// and if that request fails the port is kept.
Probe probe(const std::string& device, bool uart) {
    PortError err;
    int fd = openExclusiveTty(device, err);
    if (fd >= 0) {
        bool phantom = false;
        if (uart) {
            serial_struct ss{};
            phantom = ::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type == PORT_UNKNOWN;
        }
        closeExclusiveTty(fd);
        return phantom ? Probe::Drop : Probe::Keep;
    }
    if (err == PortError::Busy) return Probe::Busy;
    if (err == PortError::AccessDenied) return Probe::AccessDenied;
    return Probe::Drop;  // not found, a phantom UART (EIO), not a tty
}

// Busy and denied devices are listed too, with their flag set. False means that nothing was added,
// so the caller can give the number to another device.
bool makeEntry(const std::string& device, bool uart, int number, bool usb, std::vector<ComDevice>& out) {
    Probe p = probe(device, uart);
    if (p == Probe::Drop) return false;
    ComDevice d;
    d.number = number;
    d.device = device;
    d.usbAdapter = usb;
    d.busy = p == Probe::Busy;
    d.accessDenied = p == Probe::AccessDenied;
    out.push_back(d);
    return true;
}

// "com1".."com99" (already trimmed and lower-case) to its number, else 0.
int comNumber(const std::string& s) {
    // The prefix test comes first and guarantees that s[3] exists. "com07" and "com0" are refused
    // for their zero, and the length limit of 5 keeps std::stoi to two digits.
    if (!hasPrefixAndNumber(s, "com") || s.size() > 5 || s[3] == '0') return 0;
    return std::stoi(s.substr(3));
}

}  // namespace

int ComNumberOfName(const std::string& name) {
    std::string s = lower(trim(name));
    const std::string usbSuffix = "(usb)";
    // "COM3(USB)" becomes "com3" and gives 3; the suffix alone is left as it is and gives 0.
    if (s.size() > usbSuffix.size() &&
        s.compare(s.size() - usbSuffix.size(), usbSuffix.size(), usbSuffix) == 0)
        s.erase(s.size() - usbSuffix.size());
    return comNumber(s);
}

std::vector<ComDevice> DiscoverComDevices(const std::vector<std::pair<std::string, std::string>>& pins,
                                          const DiscoveryOptions& options) {
    const int maxNumber = std::clamp(options.maxNumber, 0, 16);
    // Slot 0 is unused, so a COM number is its own index.
    std::vector<bool> taken(static_cast<std::size_t>(maxNumber) + 1, false);
    std::vector<std::string> claimed;  // identities of the devices pinned or listed so far
    std::vector<ComDevice> out;

    for (const auto& [key, rawValue] : pins) {
        int number = comNumber(lower(trim(key)));
        // The first valid pin for a number wins; later ones for the same number are ignored.
        if (number < 1 || number > maxNumber || taken[static_cast<std::size_t>(number)]) continue;
        std::string value = trim(rawValue);
        bool usb = false;
        // Only a last part reading "usb" is split off: "/dev/ttyS4, USB" gives "/dev/ttyS4" with
        // the flag set. Any other comma stays in the path.
        auto comma = value.rfind(',');
        if (comma != std::string::npos && lower(trim(value.substr(comma + 1))) == "usb") {
            usb = true;
            value = trim(value.substr(0, comma));
        }
        if (value.empty()) continue;
        std::string id = identity(value);
        if (std::find(claimed.begin(), claimed.end(), id) != claimed.end()) continue;
        // Reserved before the device is looked at, so the scan cannot give the number away even if
        // the pin yields no entry.
        taken[static_cast<std::size_t>(number)] = true;
        claimed.push_back(id);
        if (TransportOf(value) != Transport::Device) {
            // A line named by a URL: nothing here to probe; opening it tells.
            ComDevice d;
            d.number = number;
            d.device = value;
            d.usbAdapter = usb;
            out.push_back(d);
            continue;
        }
        std::error_code ec;
        if (!fs::exists(value, ec)) continue;  // unplugged: no entry, the number stays its own
        // A pinned device is probed without the UART type test, so an unknown port type does not
        // drop it.
        makeEntry(value, false, number, usb, out);
    }

    // Shared by both fill() calls below, so the second continues where the first stopped.
    int next = 1;
    auto nextFree = [&]() {
        while (next <= maxNumber && taken[static_cast<std::size_t>(next)]) ++next;
        return next <= maxNumber ? next : 0;
    };
    auto fill = [&](const std::vector<std::string>& prefixes, bool usb) {
        for (const auto& name : scan(options.devDir, prefixes)) {
            int number = nextFree();
            if (number == 0) return;
            std::string device = options.devDir + "/" + name;
            std::string id = identity(device);
            // Skips a device that a pin already names, perhaps through a symlink.
            if (std::find(claimed.begin(), claimed.end(), id) != claimed.end()) continue;
            // Checked before the probe, so a port that sysfs reports as a phantom is never opened.
            if (!usb && sysfsSaysPhantom(options.sysfsRoot, name)) continue;
            if (!makeEntry(device, !usb, number, usb, out)) continue;
            // Marked only once the entry exists; after a dropped device nextFree() returns the
            // same number again.
            taken[static_cast<std::size_t>(number)] = true;
            claimed.push_back(id);
        }
    };
    // The order decides the numbers: with COM1 pinned elsewhere, ttyUSB0 becomes COM2 and ttyS0
    // COM3.
    fill({"ttyUSB", "ttyACM"}, true);
    fill({"ttyS"}, false);

    // Pins were added in their given order and the scan filled the gaps, so the list is not yet in
    // number order.
    std::sort(out.begin(), out.end(),
              [](const ComDevice& a, const ComDevice& b) { return a.number < b.number; });
    return out;
}

std::optional<std::string> DeviceForComName(const std::string& name, const std::vector<ComDevice>& entries) {
    int number = ComNumberOfName(name);
    // 0 is the mark for an unusable name and matches no entry, as listed numbers start at 1.
    if (number == 0) return std::nullopt;
    for (const auto& e : entries)
        if (e.number == number) return e.device;
    return std::nullopt;
}

std::string AccessDeniedMessage(const std::string& device) {
    return "Permission denied opening " + device +
           ". Add your user to the dialout group (sudo usermod -aG dialout $USER) and log in again.";
}

}  // namespace zep
