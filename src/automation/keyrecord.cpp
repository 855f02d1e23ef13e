/*
 * Turns reported key codes into script lines and joins a list of lines into script text; seconds_,
 * raised by secondTick, carries the gap from one keyArrived call to the next.
 */
#include "automation/keyrecord.h"

#include "automation/irkeys.h"

namespace zep::at {

std::optional<std::vector<std::string>> KeyRecorder::keyArrived(int code) {
    const std::optional<std::string_view> name = KeyNameOfCode(KeyTableOf(chip_), code);
    // An unknown code leaves the timer and seconds_ alone, so the next known key's gap still
    // counts from the last known one.
    if (!name) return std::nullopt;
    timerEnabled_ = true;
    std::vector<std::string> lines;
    // Three ticks since the last key give SLEEP(2); none or one gives no SLEEP line.
    if (seconds_ > 1) lines.push_back("SLEEP(" + std::to_string(seconds_ - 1) + ")");
    lines.push_back("IR(" + std::string(*name) + ")");
    seconds_ = 0;
    return lines;
}

std::string StartReadText(link::ChipKind chip) {
    switch (chip) {
        case link::ChipKind::ZP6630:
            return "Start to read key from 6630";
        case link::ChipKind::ZP6640:
            return "Start to read key from 6640";
        default:
            return "Start to read key from 6610";
    }
}

std::string SavedScriptText(const std::vector<std::string>& lines) {
    std::string text = "#ZEPAT 0.xx script\n";
    for (const std::string& line : lines) {
        text += line;
        // A loaded line keeps its own newline; every list line is followed by one more.
        text += '\n';
    }
    return text;
}

}  // namespace zep::at
