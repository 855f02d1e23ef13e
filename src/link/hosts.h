// The serial link to the board's debug monitor: COM port list, port selection,
// speed switching and auto-set, the command carriage, the 50 ms poll and the
// packet receiver, and the request builder with its reply handlers.
//
// Plain C++: the GUI, the command-line tool and the tests drive it alike. Whoever
// only watches the link (the Log, the Note, the command-line monitor) subscribes to
// its events (events.h); the main frame's controls that follow the link implement
// FrameHost, registered in LinkWindows (a null pointer skips its steps). Whoever owns an
// exchange (a read, a refresh row, a dump, a key reading, a hardware row) states
// what it expects through Link::expect and gets the reply back as a value.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "link/events.h"
#include "link/family.h"
#include "platform/serialport.h"

namespace zep::link {

enum ReplyKind : int { rkNone = 0, rkAccess = 1, rkRefresh = 2, rkPrint = 3, rkScript = 4, rkKeyRead = 5 };

// The port as the link sees it. The quiet reset (the Log window leaving transparent
// mode) is a flag of its own beside it.
enum class PortState { Quiet, Failed, Open };

// One usable COM port. The "Port" menu item lives in the GUI, at the same index.
struct STRUCTComPort {
    std::string name;  // "COM3" or "COM3(USB)"
    int port = 0;      // 1..16, given to the port component
    int number = 0;    // COM number 1..16
    bool usbAdapter = false;
    bool busy = false;
    bool accessDenied = false;  // this user may not open it (dialout group)
    std::string device;         // Linux device path
};

// ---- Window-side steps --------------------------------------------------------

// The main window's controls the link drives.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    virtual void baudItemChanged(int item) = 0;   // cbBaudRate item and the menu check mark
    virtual void comIndexChanged(int index) = 0;  // cbCom item and the "Port" menu check mark
    // A port opened after a poll tick had stopped the timer: start tmPoll again.
    virtual void restartPollTimer() {}
    // A worker took the port (paused true) or gave it back (false). Taking happens on
    // the link's own thread; giving back may come from the worker's thread, so the
    // window hands that call to its own thread before it touches its timer.
    virtual void pollPaused(bool paused) { (void)paused; }
};

struct LinkWindows {
    FrameHost* frame = nullptr;
};

}  // namespace zep::link
