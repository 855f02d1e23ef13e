// IR.cfg, the Remote Controller's key file, and the layout of its buttons. No Qt.
//
// Lines end with CR LF (a last line without it counts too); at most 255 lines are
// looked at, each up to its first 1023 characters. Leading spaces are dropped; an
// empty line or one holding "//" anywhere is skipped. Any other line holds four
// comma-separated fields: key value, macro name, description, caption (spaces
// before a field dropped, after it kept; commas in a row count as one; each field
// at most 254 characters; text after the fourth ignored). The first line with
// fewer fields ends the reading.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zep::at {

struct RemoteKey {
    std::string keyValue;  // hexadecimal, with or without "0x"
    std::string macroName;
    std::string description;
    std::string caption;
};

inline constexpr int kMaxRemoteKeys = 255;

std::vector<RemoteKey> ParseIrCfg(std::string_view text);
// The file read whole; no file (or one that cannot be read) gives no keys.
std::vector<RemoteKey> LoadIrCfg(const std::string& path);

// The speed button's name ("sbtn1A" for entry 26), its hint, and the value written
// to "_bIRKey0" (the key value without a leading "0x").
std::string RemoteButtonName(int index);
std::string RemoteButtonHint(const RemoteKey& key);
std::string RemoteKeyData(const RemoteKey& key);
// The entry of a button name; -1 for a name that is not one.
int RemoteButtonIndex(std::string_view name);

enum class RemoteGroup { Number, Direct, Play, Normal, Virtual };

struct ButtonPlace {
    RemoteGroup group = RemoteGroup::Number;
    int left = 0;
    int top = 0;
    int width = 0;
    static constexpr int kHeight = 20;
};

// Where the buttons of n entries go, in the parent group's coordinates.
std::vector<ButtonPlace> LayoutRemoteButtons(int n);

// The label of a button for OptionGup's item: 0 key value, 1 macro name, 2 caption.
const std::string& RemoteButtonLabel(const RemoteKey& key, int option);

}  // namespace zep::at
