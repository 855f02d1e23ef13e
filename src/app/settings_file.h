// The settings file: section "General" of zeptool.ini, one integer per key of
// the settings record. Other sections (the [Ports] pins) and unknown keys are
// kept when the file is written.
#pragma once

#include <string>

#include "common/settings.h"

namespace zep::app {

// What reading the settings file found.
enum class SettingsFileState {
    Read,        // read; its values (in range) are in the record
    Missing,     // no file: the defaults apply, and the first save creates it
    Unreadable,  // there is a file, but it cannot be read (no permission, not a
                 // regular file, larger than kMaxSettingsFileBytes): the defaults
                 // apply and the file must not be overwritten
};

// A settings file is a few hundred bytes; anything past this is not one.
constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// Reads every key; a missing file or a key that is absent, not an integer or out
// of its range gives the default. The ranges: platform 0..3, usbconfig 0..4,
// BaudRate 0..4, ComPort 0..15, SaveDays 0..3650, DelayLen kMinDelayLen..kMaxDelayLen (ms), and 0..1
// for the switches TimeStamp, DisableErase, PartErase, FastLoad, EnableBridge and
// UsbToUart. A read-only file is made writable first. The two switches that are
// not persisted are cleared.
SettingsFileState ReadSettingsFile(const std::string& path, Settings& settings);
// The same; returns whether the file could be read.
bool LoadSettings(const std::string& path, Settings& settings);

// Writes every key into the file, atomically (the old file stays whole when the
// write fails). A read-only file is made writable first. A file that exists but
// cannot be read is left alone (false): writing it would lose its other sections.
// Returns success.
[[nodiscard]] bool SaveSettings(const std::string& path, const Settings& settings);

// The message shown once at start-up when the file exists but cannot be read.
std::string UnreadableSettingsText(const std::string& path);

}  // namespace zep::app
