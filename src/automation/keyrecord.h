// Key recording: the key codes the board reports while its auto-test key reports
// are on become script lines, IR(name) for each key and SLEEP(t - 1) for a gap of
// t >= 2 whole seconds, so that the recording replays at about the pace it was
// pressed (the interpreter's own second per command restores the rest). No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/family.h"

namespace zep::at {

class KeyRecorder {
public:
    explicit KeyRecorder(link::ChipKind chip) : chip_(chip) {}

    // A reported key code: the list lines it adds, or nullopt when the family's
    // table has no such code (always on ZP6620).
    std::optional<std::vector<std::string>> keyArrived(int code);
    // IRTimer's tick, every second while it runs.
    void secondTick() { ++seconds_; }
    // IRTimer runs from the first key until the recording stops.
    bool timerEnabled() const { return timerEnabled_; }
    void stopTimer() { timerEnabled_ = false; }
    int seconds() const { return seconds_; }

private:
    link::ChipKind chip_;
    bool timerEnabled_ = false;
    int seconds_ = 0;
};

// The start line of a recording: "Start to read key from 6630" and the like.
std::string StartReadText(link::ChipKind chip);

// The script file of a list: the header line, then every line with its newline.
std::string SavedScriptText(const std::vector<std::string>& lines);

}  // namespace zep::at
