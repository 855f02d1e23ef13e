// The Flash Upgrade window's rules that need no window: the transports of "USB
// Config", the job parameters from the window's boxes, the address edits, the
// recent-file list, and the two file tools Compare and Check Sum, which stream
// their files so that an image of any size is never read whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "flash/flash_job.h"

namespace zep::flash {

// The 8 bytes that switch the board's debug link to its VGA port (four writes of
// register 0x7E spelling "VGA!"), sent as they are before an RS-232 upgrade when
// "Use VGA Port" is ticked. Fixed by the board's firmware.
inline constexpr std::array<std::uint8_t, 8> kVgaPortSwitchCode{0x7E, 0x56, 0x7E, 0x47,
                                                                0x7E, 0x41, 0x7E, 0x21};

// The items of "USB Config", by index.
enum class Transport : int { Rs232 = 0, UsbDram = 1, UsbFlash = 2, UsbZP6670 = 3, Flashless = 4 };
inline constexpr int kTransportCount = 5;
// False for an index that is no item.
[[nodiscard]] bool IsTransport(int index);
// A USB item (1-3).
[[nodiscard]] bool IsUsbTransport(int index);
// The item's caption: "RS-232", "Usb --> Dram", "Usb --> Flash", "Usb --> ZP6670",
// "ZP6660 flashless".
[[nodiscard]] const char* TransportCaption(Transport t);

// The address edits hold at most 6 hexadecimal digits; the job's addresses stay
// inside the 8 MiB the loader can reach.
inline constexpr std::uint32_t kFlashAddressLimit = 0x800000;
// flashSA: its value when it parses and is below the limit, else 0.
[[nodiscard]] std::uint32_t JobStartAddress(const std::string& flashSA);
// flashLen: its value when it parses and is below the limit, else the limit.
[[nodiscard]] std::uint32_t JobEndAddress(const std::string& flashLen);
// The 6 upper-case hexadecimal digits an address edit shows.
[[nodiscard]] std::string AddressEditText(std::uint32_t value);
// The end address for an image of size bytes burnt from the start in flashSA: the
// sum rounded up to a multiple of 8 KiB, as the edit shows it.
[[nodiscard]] std::string RecomputedEndText(std::uint64_t size, const std::string& flashSA);

// The four recent image names of cbBinName, the first on top.
using RecentNames = std::array<std::string, 4>;
// After an upgrade: an item equal to text goes to the top, the ones above it move
// down; otherwise every item moves down (the last drops out) and text is the first.
void PromoteRecent(RecentNames& items, const std::string& text);
// After Browse: the items move down and name is the first.
void PushRecent(RecentNames& items, const std::string& name);

// What the window's boxes say for a job (the main window's settings included).
struct FlashFormState {
    bool bridge = false;     // cbConvertor
    bool verify = true;      // cbVerify
    bool direct = false;     // cbDirect
    bool handshake = false;  // cbShakeHand
    bool partialErase = false;
    bool highSpeed = false;
    bool serialFlash = false;
    std::string flashSA;
    std::string flashLen;
    std::string binName;  // cbBinName
    std::string bakName;  // eBakName
    link::ChipKind chipKind = link::ChipKind::ZP6610;
    int baudItem = 1;
};
// The job an Upgrade runs for the image name: the special names "identify" and
// "erase" (in any case) are commands, anything else is an image.
[[nodiscard]] FlashJobKind UpgradeKindOf(const std::string& binName);
// The job parameters of a backup (kind Backup) or an upgrade (kind Upgrade, which
// becomes Identify or Erase for the special names); cppmKeyNo is the key number
// chosen for an upgrade (0: an image).
[[nodiscard]] FlashJobParams BuildJobParams(const FlashFormState& s, FlashJobKind kind,
                                            std::uint32_t cppmKeyNo);

// The CPPM key numbering of the window: a key number 0 in the edit switches on the
// automatic numbering, which then hands out 1, 2, 3 ...
struct CppmNumbering {
    bool autoNumbering = false;
    std::uint32_t autoNext = 1;
    // The key of the next upgrade given the edit's text (decimal): 0 when the box is
    // not ticked. edCppmKey reads 0 switches the automatic numbering on.
    std::uint32_t nextKey(bool ticked, const std::string& edCppmKey);
};

// Compare of the image (cbBinName) with the backup (eBakName).
struct CompareOutcome {
    std::string message;  // the message box to show first, or empty
    std::string caption;
};
// Logs "Comparing : ", one "Current Address : 0x%08X" for every equal 2 KiB chunk
// from the start, then "different Address : 0x%08X" at the first difference within
// the shorter length or the "Don't find ..." line. Both files are read piecewise.
CompareOutcome CompareImageFiles(const std::string& target, const std::string& backup,
                                 const std::function<void(const std::string&)>& log);

// Check Sum: the 16-bit sum the upgrade's "Finished!" line shows, of the file padded
// with 0xFF to a multiple of 64 KiB in 256-byte blocks (an all-FF block counts the
// value of the last other block). False when the file cannot be read.
[[nodiscard]] bool ImageCheckSum(const std::string& name, std::uint16_t& sum);
// "NAME's Sum: 1A2B".
[[nodiscard]] std::string CheckSumLine(const std::string& name, std::uint16_t sum);

}  // namespace zep::flash
