// The serial link to the board's debug monitor: COM port list, port selection,
// speed switching and auto-set, the command carriage, the 50 ms poll and the
// packet receiver, and the request builder with its reply handlers.
//
// Plain C++: the GUI, the command-line tool and the tests drive it alike. Each
// window that takes part implements one of the small interfaces below and is
// registered in LinkWindows; a window that does not exist (yet) is a null pointer
// and its steps are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/serialport.h"

namespace zep::link {

enum ReplyKind : int { rkNone = 0, rkAccess = 1, rkRefresh = 2, rkPrint = 3, rkScript = 4, rkKeyRead = 5 };
enum class Framing { Word, Byte };
enum PortState : int { psQuietReset = -2, psQuiet = -1, psFailed = 0, psOpen = 1 };
enum class Direction { Sent, Received };

// Chip kinds (process-wide small integer, initial 2).
constexpr int ckZP6620 = 1;
constexpr int ckZP6610 = 2;
constexpr int ckZP6630 = 3;
constexpr int ckZP6640 = 4;

// One usable COM port (_STRUCTComPort). The "Port" menu item lives in the GUI,
// at the same index.
struct _STRUCTComPort {
    std::string name;  // "COM3" or "COM3(USB)"
    int port = 0;      // 1..16, given to the port component
    int number = 0;    // COM number 1..16
    bool usbAdapter = false;
    bool busy = false;
    bool accessDenied = false;  // this user may not open it (dialout group)
    std::string device;         // Linux device path
};

// ---- Window-side steps --------------------------------------------------------

// Log window (print lines, traffic lines, its modes).
class LogHost {
public:
    virtual ~LogHost() = default;
    virtual bool packetMode() const = 0;  // off while "Transparent " or "Enable Debug"
    virtual bool debugMode() const = 0;   // "Enable Debug" ticked
    virtual bool timeStamp() const = 0;   // "show time stamp" down
    virtual bool saveToFile() const = 0;  // "save log to file" down
    // Adds a line to the memo; toFile also writes it to the log file (when open).
    virtual void addLine(const std::string& line, bool toFile) = 0;
};

// Note window (raw traffic).
class NoteHost {
public:
    virtual ~NoteHost() = default;
    virtual void RecordTraffic(const std::uint8_t* bytes, std::size_t n, bool received) = 0;
};

// Register Access window: its pending-access state and its data box.
class RegHost {
public:
    virtual ~RegHost() = default;
    virtual bool littleEndian() const = 0;
    virtual bool pendingBitRead() const = 0;
    virtual bool pendingBitWrite() const = 0;
    virtual bool pendingByteAccess() const = 0;
    virtual bool shareMemoryBaseRequested() const = 0;
    virtual int pendingBitNumber() const = 0;  // bit of a pending bit read, 0..7
    // The pending byte-in-word access: write flag, byte address, new byte.
    virtual bool byteAccessWrite() const = 0;
    virtual std::uint32_t byteAccessAddress() const = 0;
    virtual std::uint8_t byteAccessNewByte() const = 0;
    // Steps of OnAccessReply / OnRefreshReply that belong to the window.
    virtual void completeBitWrite(std::uint32_t readByte) = 0;
    virtual void showBit(bool set) = 0;                    // data box red, "1" or "0"
    virtual void setShareMemoryBase(std::uint32_t v) = 0;  // clears requested, sets known
    virtual void clearByteAccess() = 0;                    // pendingByteAccess := false
    // Byte write finished: keep newWord as the pending new value, write it back and
    // return the data box to its normal colour.
    virtual void writeBackWord(std::uint32_t newWord) = 0;
    virtual void showData(const std::string& text) = 0;  // data box red with text
};

// Auto refresh table.
class RefreshHost {
public:
    virtual ~RefreshHost() = default;
    virtual void setCurrentRowData(const std::string& text) = 0;
    virtual void showBitInRow(bool set) = 0;
    virtual void rowAnswered() = 0;  // restart timer, advance row, log cycle line
};

// Memory Dump window.
class DumpHost {
public:
    virtual ~DumpHost() = default;
    virtual bool workerOwnsPort() const = 0;
    virtual bool bulkDump() const = 0;
    virtual bool collecting() const = 0;
    virtual bool dumpActive() const = 0;
    virtual std::uint32_t doneCount() const = 0;
    virtual std::uint32_t totalBytes() const = 0;
    virtual void setProgress(std::uint32_t dumpCount) = 0;
    virtual void CollectDumpText(const std::string& text) = 0;
    virtual void SendNextDumpRequest() = 0;
    virtual void FinishDump() = 0;
};

// Hardware information window.
class HwHost {
public:
    virtual ~HwHost() = default;
    virtual int hwInfoRow() const = 0;  // 0 = none
    virtual void deliverRow(const std::uint8_t bytes[4]) = 0;
    virtual void abandonRequest() = 0;  // clears hwInfoRow and presses Reset
};

// Auto Test window and interpreter.
class AutoTestHost {
public:
    virtual ~AutoTestHost() = default;
    virtual void keyByte(std::uint8_t b) = 0;
    virtual bool waitingForRead() const = 0;
    virtual void setRandEdit(const std::string& text) = 0;
};

// Register script shell.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual void output(const std::string& line) = 0;  // also counts one answered read
};

// The main window's controls the link drives.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    virtual void baudItemChanged(int item) = 0;   // cbBaudRate item and the menu check mark
    virtual void comIndexChanged(int index) = 0;  // cbCom item and the "Port" menu check mark
    // A port opened after a poll tick had stopped the timer: start tmPoll again.
    virtual void restartPollTimer() {}
    // The device went away under the poll (cable pulled, adapter removed): the port
    // is closed and the poll stopped until a later open succeeds.
    virtual void portLost(const std::string& device) { (void)device; }
};

struct LinkWindows {
    LogHost* log = nullptr;
    NoteHost* note = nullptr;
    RegHost* reg = nullptr;
    RefreshHost* refresh = nullptr;
    DumpHost* dump = nullptr;
    HwHost* hw = nullptr;
    AutoTestHost* autoTest = nullptr;
    ScriptHost* script = nullptr;
    FrameHost* frame = nullptr;
};

}  // namespace zep::link
