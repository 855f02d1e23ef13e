/*
 * Plays the part of the firmware that takes remote-control keys and reports them on the line. Keys
 * come from three places: variables in board memory, the key list in BoardMemory, and presses
 * queued in pressed_; poll() serves them in that order and needs a clock that does not run
 * backwards. Each key is recorded in taken_ and stored in the key variable, then reported as a
 * print or, in auto-test mode, at most as a short raw message. The key tables translate between
 * codes and names for each family.
 */
#include "remote.h"

#include <cstdio>

namespace zep::sim {

namespace {

// Codes are unique within a table, but one name can have different codes in the two tables:
// IR_MUTE is 0x60 in the DVD table and 16 in the TV table.
struct KeyName {
    std::uint8_t code;
    const char* name;
};

// The firmware's own key numbering, by code (a code without a key is left out).
const KeyName kDvdKeys[] = {
    {0x00, "IR_NUM0"},
    {0x01, "IR_NUM1"},
    {0x02, "IR_NUM2"},
    {0x03, "IR_NUM3"},
    {0x04, "IR_NUM4"},
    {0x05, "IR_NUM5"},
    {0x06, "IR_NUM6"},
    {0x07, "IR_NUM7"},
    {0x08, "IR_NUM8"},
    {0x09, "IR_NUM9"},
    {0x0A, "IR_ADD10"},
    {0x0B, "IR_ADD20"},
    {0x0C, "IR_ADD5"},
    {0x0D, "IR_UP"},
    {0x0E, "IR_LEFT"},
    {0x0F, "IR_RIGHT"},
    {0x10, "IR_DOWN"},
    {0x11, "IR_ENTER"},
    {0x12, "IR_PLAY"},
    {0x13, "IR_PAUSE"},
    {0x14, "IR_STOP"},
    {0x15, "IR_NEXT"},
    {0x16, "IR_PREV"},
    {0x17, "IR_REPEAT"},
    {0x18, "IR_RESUME"},
    {0x19, "IR_FF"},
    {0x1A, "IR_FR"},
    {0x1B, "IR_SF"},
    {0x1C, "IR_SR"},
    {0x1D, "IR_STEPF"},
    {0x1E, "IR_STEPR"},
    {0x1F, "IR_REVERSE"},
    {0x20, "IR_SET_A"},
    {0x21, "IR_SET_B"},
    {0x22, "IR_TITLE_MENU"},
    {0x23, "IR_ROOT_MENU"},
    {0x24, "IR_RETURN"},
    {0x25, "IR_NEXT_DLIST"},
    {0x26, "IR_PREV_DLIST"},
    {0x27, "IR_HOME_DLIST"},
    {0x28, "IR_AUDIO"},
    {0x29, "IR_SUB_TITLE"},
    {0x2A, "IR_SUB_TITLE_OFF"},
    {0x2B, "IR_ANGLE"},
    {0x2C, "IR_DISPLAY"},
    {0x2D, "IR_REMAIN"},
    {0x2E, "IR_GOTO"},
    {0x2F, "IR_MARK"},
    {0x30, "IR_CLEAR"},
    {0x31, "IR_PBC"},
    {0x32, "IR_DIGEST"},
    {0x33, "IR_PROGRAM"},
    {0x34, "IR_RANDOM"},
    {0x35, "IR_VRMT"},
    {0x36, "IR_MEMORY"},
    {0x37, "IR_PLAY_MODE"},
    {0x38, "IR_PAL_NTSC"},
    {0x39, "IR_TV_MODE"},
    {0x3A, "IR_COMPONENT"},
    {0x3B, "IR_PSCAN"},
    {0x3C, "IR_VGA"},
    {0x3D, "IR_ZOOM_IN"},
    {0x3E, "IR_ZOOM_OUT"},
    {0x3F, "IR_ZOOM_USER"},
    {0x40, "IR_CAPTURE"},
    {0x41, "IR_RECORD"},
    {0x42, "IR_MARK_HOLD"},
    {0x43, "IR_PROGRAM_HOLD"},
    {0x44, "IR_CHANNEL"},
    {0x45, "IR_CHANNEL_UP"},
    {0x46, "IR_CHANNEL_DOWN"},
    {0x47, "IR_RECORD_PAUSE"},
    {0x48, "IR_RECORD_STOP"},
    {0x49, "IR_DVD_HDD"},
    {0x4A, "IR_PIP"},
    {0x4B, "IR_EDIT"},
    {0x4C, "IR_DISC"},
    {0x4D, "IR_INPUT"},
    {0x4E, "IR_VCR_PLUS"},
    {0x4F, "IR_CHANNEL_MASK"},
    {0x50, "IR_REPLAY"},
    {0x51, "IR_TIME_SHIFT"},
    {0x52, "IR_MAKE_PIC"},
    {0x53, "IR_AUD_KEY_PLUS"},
    {0x54, "IR_AUD_KEY_MINUS"},
    {0x55, "IR_AUD_KEY_RESUME"},
    {0x56, "IR_ECHO_PLUS"},
    {0x57, "IR_ECHO_MINUS"},
    {0x58, "IR_SURROUND"},
    {0x59, "IR_VOCAL_ASSIST"},
    {0x5A, "IR_KARAOKE"},
    {0x5B, "IR_ECHO_TYPE"},
    {0x5C, "IR_EQUALIZER"},
    {0x5D, "IR_VOICE_CANCEL"},
    {0x5E, "IR_SPK_CFG"},
    {0x5F, "IR_SPDIF"},
    {0x60, "IR_MUTE"},
    {0x61, "IR_VOLUME_UP"},
    {0x62, "IR_VOLUME_DOWN"},
    {0x63, "IR_AUD_LR"},
    {0x64, "IR_SETUP"},
    {0x65, "IR_PLAY_TYPE"},
    {0x66, "IR_OSD_LANGUAGE"},
    {0x67, "IR_DEFAULT"},
    {0x68, "IR_GAME"},
    {0x69, "IR_FUNCTION"},
    {0x6A, "IR_VFD_DARK"},
    {0x6B, "IR_VFD_BRIGHT"},
    {0x6C, "IR_VFD_MODE"},
    {0x6D, "IR_POWER"},
    {0x6E, "IR_EJECT"},
    {0x70, "IR_PLAY_PAUSE"},
    {0x71, "IR_PAUSE_STEP"},
    {0x72, "IR_STOP_RESUME"},
    {0x73, "IR_PLAY_ENTER"},
    {0x74, "IR_MENU_PBC"},
    {0x75, "IR_TITLE_PBC"},
    {0x76, "IR_MANUAL_EJECT"},
    {0x77, "IR_SHIFT"},
    {0x78, "IR_DELETE"},
    {0x79, "IR_BACKSPACE"},
    {0x7A, "IR_PREVPAGE"},
    {0x7B, "IR_NEXTPAGE"},
    {0x8B, "IR_PASSWORD"},
    {0x8D, "IR_UPG"},
    {0x8E, "IR_SELECT_DONE"},
    {0x8F, "IR_TRECORD"},
    {0x90, "IR_TRECORD_STOP"},
    {0x91, "IR_FSMENU"},
    {0x92, "IR_FSMENU_STOP"},
    {0x93, "IR_CHANGE_LANG"},
};
// These codes are written in decimal and run from 0 to 58 without a gap, while RemoteKeyCode()
// reads typed digits as hex: "10" means 16, IR_MUTE, and not 10, IR_CHANNEL_UP.
const KeyName kTvKeys[] = {
    {0, "IR_NUM0"},
    {1, "IR_NUM1"},
    {2, "IR_NUM2"},
    {3, "IR_NUM3"},
    {4, "IR_NUM4"},
    {5, "IR_NUM5"},
    {6, "IR_NUM6"},
    {7, "IR_NUM7"},
    {8, "IR_NUM8"},
    {9, "IR_NUM9"},
    {10, "IR_CHANNEL_UP"},
    {11, "IR_CHANNEL_DOWN"},
    {12, "IR_ALTERNATE_CH"},
    {13, "IR_FAVORITE"},
    {14, "IR_FAVORITE_CH"},
    {15, "IR_FAVORITE_ADD_ERASE"},
    {16, "IR_MUTE"},
    {17, "IR_VOLUME_UP"},
    {18, "IR_VOLUME_DOWN"},
    {19, "IR_POWER"},
    {20, "IR_ZOOM"},
    {21, "IR_CAPTURE"},
    {22, "IR_FREEZE"},
    {23, "IR_SLEEP"},
    {24, "IR_TIMER"},
    {25, "IR_SOUND_EFFECT"},
    {26, "IR_MTS"},
    {27, "IR_COLOR_SYSTEM"},
    {28, "IR_SMART_PIC"},
    {29, "IR_PICTURE_SIZE"},
    {30, "IR_ACTIVE_CTRL"},
    {31, "IR_INPUT_SOURCE"},
    {32, "IR_UP"},
    {33, "IR_LEFT"},
    {34, "IR_RIGHT"},
    {35, "IR_DOWN"},
    {36, "IR_ENTER"},
    {37, "IR_SETUP_MENU"},
    {38, "IR_MENU_FACTORY"},
    {39, "IR_OSD_DISPLAY"},
    {40, "IR_CC"},
    {41, "IR_V_CHIP"},
    {42, "IR_POP"},
    {43, "IR_POP_POSITION"},
    {44, "IR_TEXT"},
    {45, "IR_RED"},
    {46, "IR_GREEN"},
    {47, "IR_YELLOW"},
    {48, "IR_BLUE"},
    {49, "IR_INDEX"},
    {50, "IR_CLOCK"},
    {51, "IR_UPDATE"},
    {52, "Z6630_CE"},
    {53, "Z6630_NS"},
    {54, "IR_RIGHT_VOLUME_UP"},
    {55, "IR_LEFT_VOLUME_DOWN"},
    {56, "IR_UP_CHANNEL_UP"},
    {57, "IR_DOWN_CHANNEL_DOWN"},
    {58, "IR_SPECIAL_OPTIONS"},
};

// The DVD firmware (ZP6610, and the ZP6620 board's remote) and the TV firmware
// (ZP6630, ZP6640) number their keys differently.
template <class F>
void eachKey(Family family, F&& f) {
    // The walk has no early exit, so a callback that wants the first match must remember that it
    // already has one, as both callers do.
    const bool tv = family == Family::ZP6630 || family == Family::ZP6640;
    if (tv) {
        for (const KeyName& k : kTvKeys) f(k);
    } else {
        for (const KeyName& k : kDvdKeys) f(k);
    }
}

}  // namespace

// The ZP6610 addresses lie four bytes apart because each variable is a 32-bit word there; on the
// other families they are single neighbouring bytes in xdata.
RemoteVariables RemoteVariablesOf(Family family) {
    if (family == Family::ZP6610) return {true, 0x00120044, 0x00120048, 0x0012004C};
    return {false, 0x0402, 0x0403, 0x0404};
}

// An empty result means the family has no key with this code. RemoteKeyCode() relies on that to
// reject codes, and say() prints "?" for it.
std::string RemoteKeyName(Family family, std::uint8_t code) {
    std::string name;
    eachKey(family, [&](const KeyName& k) {
        if (name.empty() && k.code == code) name = k.name;
    });
    return name;
}

// Accepts an exact, case-sensitive key name or one or two hex digits with an optional 0x. On a DVD
// family both "IR_FR" and "0x1A" give 0x1A.
std::optional<std::uint8_t> RemoteKeyCode(Family family, const std::string& text) {
    std::optional<std::uint8_t> code;
    eachKey(family, [&](const KeyName& k) {
        if (!code && text == k.name) code = k.code;
    });
    if (code) return code;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // At most two digits keeps v within 0xFF, so the casts below lose nothing. A bare "0x" is not
    // stripped above and fails later at the x.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    unsigned v = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    // A well-formed number still needs a key behind it: "6F" is refused on a DVD family, and "3B"
    // (59) on a TV family.
    if (RemoteKeyName(family, static_cast<std::uint8_t>(v)).empty()) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

std::uint32_t FirmwareRemote::readVar(const BoardMemory& m, std::uint32_t address) const {
    if (vars_.dram) return m.dram.read32(address);
    return m.xdata[address & 0xFFFF];
}

// In xdata just the low byte is kept, whereas in DRAM the whole 32-bit word is replaced.
void FirmwareRemote::writeVar(BoardMemory& m, std::uint32_t address, std::uint32_t value) const {
    if (vars_.dram)
        m.dram.write32(address, value);
    else
        m.xdata[address & 0xFFFF] = static_cast<std::uint8_t>(value);
}

bool FirmwareRemote::autoTestEnabled(const BoardMemory& memory) const {
    return readVar(memory, vars_.autoTest) != 0;
}

// In auto-test mode a Remote key puts three raw bytes on the line, with no packet around them, and
// say() stays silent; otherwise say() prints the key. So a key never causes both.
void FirmwareRemote::take(std::uint8_t code, KeySource source, BoardMemory& memory,
                          std::vector<std::uint8_t>& out) {
    taken_.push_back({code, source});
    writeVar(memory, vars_.key, code);
    // Only keys of the board's own remote are reported: the host knows its own.
    if (autoTestEnabled(memory) && source == KeySource::Remote) out.insert(out.end(), {'K', 'Y', code});
    say(code, memory, out);
}

void FirmwareRemote::say(std::uint8_t code, const BoardMemory& memory, std::vector<std::uint8_t>& out) const {
    if (autoTestEnabled(memory)) return;
    const std::string name = RemoteKeyName(family_, code);
    // Code 0x12 on ZP6610 prints "[IR] key IR_PLAY (0x12)". The buffer caps the line far below the
    // print payload limit, which is why the result of framePrint() can be dropped.
    char line[96];
    std::snprintf(line, sizeof line, "[IR] key %s (0x%02X)\n", name.empty() ? "?" : name.c_str(), code);
    (void)framePrint(family_, PrintPacket::line(line), out);
}

// Keys are recorded and stored at once, but their prints wait kTakeMs in toSay_. They bypass
// take(), so they never send the KY message. When one call finds several new keys, the key
// variable ends up holding the last.
void FirmwareRemote::takeCommandKeys(std::uint64_t nowMs, BoardMemory& memory) {
    // A list shorter than the count already handled has been emptied or replaced, so reading
    // restarts at its beginning.
    if (memory.keys.size() < commandKeysSeen_) commandKeysSeen_ = 0;
    while (commandKeysSeen_ < memory.keys.size()) {
        const std::uint8_t code = memory.keys[commandKeysSeen_++];
        taken_.push_back({code, KeySource::Command});
        writeVar(memory, vars_.key, code);
        toSay_.push_back({code, nowMs + kTakeMs});
    }
}

void FirmwareRemote::poll(std::uint64_t nowMs, BoardMemory& memory, std::vector<std::uint8_t>& out) {
    if (readVar(memory, vars_.valid) != 0) {
        // The wait starts at the first poll that sees the flag, not when it was written. An
        // optional is used because time 0 is a valid start.
        if (!validSinceMs_) validSinceMs_ = nowMs;
        if (nowMs - *validSinceMs_ >= kTakeMs) {
            // Without this reset, a flag raised again before the next poll would be measured from
            // the old start and taken without its wait.
            validSinceMs_.reset();
            writeVar(memory, vars_.valid, 0);
            take(static_cast<std::uint8_t>(readVar(memory, vars_.key)), KeySource::Variables, memory, out);
        }
    } else {
        validSinceMs_.reset();
    }
    // This follows the variable check because it overwrites the key variable; run earlier, it
    // could replace a key due in this same poll before it was read.
    takeCommandKeys(nowMs, memory);
    // Every entry gets the same delay, so the queue is in due order and checking the front is
    // enough.
    while (!toSay_.empty() && toSay_.front().dueMs <= nowMs) {
        say(toSay_.front().code, memory, out);
        toSay_.pop_front();
    }
    while (!pressed_.empty()) {
        const std::uint8_t code = pressed_.front();
        pressed_.pop_front();
        take(code, KeySource::Remote, memory, out);
    }
}

}  // namespace zep::sim
