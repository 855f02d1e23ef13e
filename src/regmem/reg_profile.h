// The part of a chip family's profile that the Register Access window shows: its
// "Type" list in the mode, the group's columns and width, which buttons it shows,
// and where the script buttons sit. The main window hands it over at each family
// change; the window knows nothing else of the profile. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zep::regmem {

struct RegWindowProfile {
    std::vector<std::string> typeTexts;  // the "Type" list shown in the mode
    int typeColumns = 1;
    int typeWidth = 0;         // the group's width in the font size shown
    bool rfLoadShown = false;  // btnRfLoad and btnRfSave
    bool scriptShown = false;  // btnScript and ATBtn
    bool irShown = false;      // btn_IR
    // The left of btnScript and ATBtn from btn_IR's left; nullopt: where they are.
    std::optional<int> scriptOffset;
};

}  // namespace zep::regmem
