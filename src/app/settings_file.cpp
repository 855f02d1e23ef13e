#include "app/settings_file.h"

#include "common/inifile.h"
#include "common/zepbase.h"

namespace zep::app {

namespace {

constexpr const char* kSection = "General";

// The persisted keys in file order.
struct Key {
    const char* name;
    int Settings::*field;
};
constexpr Key kKeys[] = {
    {"platform", &Settings::platform},         {"usbconfig", &Settings::usbconfig},
    {"TimeStamp", &Settings::TimeStamp},       {"DisableErase", &Settings::DisableErase},
    {"SaveDays", &Settings::SaveDays},         {"DelayLen", &Settings::DelayLen},
    {"PartErase", &Settings::PartErase},       {"FastLoad", &Settings::FastLoad},
    {"EnableBridge", &Settings::EnableBridge}, {"UsbToUart", &Settings::UsbToUart},
    {"ComPort", &Settings::ComPort},           {"BaudRate", &Settings::BaudRate},
};

void clearSwitches(Settings& s) {
    s.serialFlash = false;
    s.noteRecording = false;
}

}  // namespace

bool LoadSettings(const std::string& path, Settings& settings) {
    MakeWritable(path);
    IniFile ini;
    const bool read = ini.load(path);
    const Settings defaults;
    for (const Key& key : kKeys) settings.*key.field = ini.readInt(kSection, key.name, defaults.*key.field);
    // Out-of-range values would select no family, no speed, or a pause that never ends.
    if (settings.platform < 0 || settings.platform > 3) settings.platform = defaults.platform;
    if (settings.BaudRate < 0 || settings.BaudRate > 4) settings.BaudRate = defaults.BaudRate;
    if (settings.DelayLen < 0) settings.DelayLen = defaults.DelayLen;
    clearSwitches(settings);
    return read;
}

bool SaveSettings(const std::string& path, const Settings& settings) {
    MakeWritable(path);
    IniFile ini;
    // Start from the file as it is, so [Ports] and anything else in it survive.
    (void)ini.load(path);
    for (const Key& key : kKeys) ini.writeInt(kSection, key.name, settings.*key.field);
    return ini.save(path);
}

}  // namespace zep::app
