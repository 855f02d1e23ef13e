#include "app/settings_file.h"

#include <sys/stat.h>

#include "app/delaylen.h"
#include "common/inifile.h"
#include "common/zepbase.h"

namespace zep::app {

namespace {

constexpr const char* kSection = "General";

// The persisted keys in file order, with the values a window can use.
struct Key {
    const char* name;
    int Settings::*field;
    int min;
    int max;
};
constexpr Key kKeys[] = {
    {"platform", &Settings::platform, 0, 3},
    {"usbconfig", &Settings::usbconfig, 0, 4},
    {"TimeStamp", &Settings::TimeStamp, 0, 1},
    {"DisableErase", &Settings::DisableErase, 0, 1},
    {"SaveDays", &Settings::SaveDays, 0, 3650},
    {"DelayLen", &Settings::DelayLen, kMinDelayLen, kMaxDelayLen},
    {"PartErase", &Settings::PartErase, 0, 1},
    {"FastLoad", &Settings::FastLoad, 0, 1},
    {"EnableBridge", &Settings::EnableBridge, 0, 1},
    {"UsbToUart", &Settings::UsbToUart, 0, 1},
    {"ComPort", &Settings::ComPort, 0, 15},
    {"BaudRate", &Settings::BaudRate, 0, 4},
    {"ReplyPacedDump", &Settings::ReplyPacedDump, 0, 1},
    {"UsbVid", &Settings::UsbVid, 0, 0xFFFF},
    {"UsbPid", &Settings::UsbPid, 0, 0xFFFF},
};

void clearSwitches(Settings& s) {
    s.serialFlash = false;
    s.noteRecording = false;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Loads the file into ini; the state says whether it may be written back.
SettingsFileState loadIni(const std::string& path, IniFile& ini) {
    if (!exists(path)) return SettingsFileState::Missing;
    const std::uint32_t size = FileSizeOf(path);
    if (size == kNoValue || size > kMaxSettingsFileBytes || !ini.load(path))
        return SettingsFileState::Unreadable;
    return SettingsFileState::Read;
}

}  // namespace

SettingsFileState ReadSettingsFile(const std::string& path, Settings& settings) {
    MakeWritable(path);
    IniFile ini;
    const SettingsFileState state = loadIni(path, ini);
    if (state != SettingsFileState::Read) ini = IniFile();
    const Settings defaults;
    for (const Key& key : kKeys) {
        const int v = ini.readInt(kSection, key.name, defaults.*key.field);
        // Out of range: no family, no speed, a pause that never ends, a purge of today's logs.
        settings.*key.field = (v < key.min || v > key.max) ? defaults.*key.field : v;
    }
    clearSwitches(settings);
    return state;
}

bool LoadSettings(const std::string& path, Settings& settings) {
    return ReadSettingsFile(path, settings) == SettingsFileState::Read;
}

bool SaveSettings(const std::string& path, const Settings& settings) {
    MakeWritable(path);
    IniFile ini;
    // Start from the file as it is, so [Ports] and anything else in it survive.
    if (loadIni(path, ini) == SettingsFileState::Unreadable) return false;
    for (const Key& key : kKeys) ini.writeInt(kSection, key.name, settings.*key.field);
    return ini.save(path);
}

std::string UnreadableSettingsText(const std::string& path) {
    return "The settings file " + path +
           " cannot be read. ZEPTool runs with the default settings and leaves the file as it is.";
}

}  // namespace zep::app
