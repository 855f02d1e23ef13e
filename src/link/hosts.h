// The serial link to the board's debug monitor: COM port list, port selection,
// speed switching and auto-set, the command carriage, the 50 ms poll and the
// packet receiver, and the request builder with its reply handlers.
//
// Plain C++: the GUI, the command-line tool and the tests drive it alike. The
// windows that only watch the link (the Log, the Note and the main frame) implement
// the small interfaces below and are registered in LinkWindows; a window that does
// not exist (yet) is a null pointer and its steps are skipped. Whoever owns an
// exchange (a read, a refresh row, a dump, a key reading, a hardware row) states
// what it expects through Link::expect and gets the reply back as a value.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "link/family.h"
#include "platform/serialport.h"

namespace zep::link {

enum ReplyKind : int { rkNone = 0, rkAccess = 1, rkRefresh = 2, rkPrint = 3, rkScript = 4, rkKeyRead = 5 };
enum class Direction { Sent, Received };

// The port as the link sees it. The quiet reset (the Log window leaving transparent
// mode) is a flag of its own beside it.
enum class PortState { Quiet, Failed, Open };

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
    virtual bool debugMode() const = 0;   // "Enable Debug" ticked
    virtual bool timeStamp() const = 0;   // "show time stamp" down
    virtual bool saveToFile() const = 0;  // "save log to file" down
    // "stop log" down: the firmware's prints were stopped from here.
    virtual bool logStopped() const { return false; }
    // The time of a print line's stamp, in the form the log header uses; by
    // default "hh:mm:ss" in local time (a host without a locale of its own).
    virtual std::string longTimeText(std::chrono::system_clock::time_point t) const;
    // Adds a line to the memo; toFile also writes it to the log file (when open).
    virtual void addLine(const std::string& line, bool toFile) = 0;
};

// Note window (raw traffic).
class NoteHost {
public:
    virtual ~NoteHost() = default;
    virtual void RecordTraffic(const std::uint8_t* bytes, std::size_t n, bool received) = 0;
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
    // A worker took the port (paused true) or gave it back (false). Taking happens on
    // the link's own thread; giving back may come from the worker's thread, so the
    // window hands that call to its own thread before it touches its timer.
    virtual void pollPaused(bool paused) { (void)paused; }
};

struct LinkWindows {
    LogHost* log = nullptr;
    NoteHost* note = nullptr;
    FrameHost* frame = nullptr;
};

}  // namespace zep::link
