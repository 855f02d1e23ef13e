// The settings file: section "General" of zeptool.ini, one integer per key of
// the settings record. Other sections (the [Ports] pins) and unknown keys are
// kept when the file is written.
#pragma once

#include <string>

#include "common/settings.h"

namespace zep::app {

// Reads every key; a missing file or a key that is absent or not an integer
// gives the default. Values no window can use (a family or baud item beyond the
// lists, a negative delay) fall back to their defaults as well. A read-only file
// is made writable first. The two switches that are not persisted are cleared.
// Returns whether the file could be read.
bool LoadSettings(const std::string& path, Settings& settings);

// Writes every key into the file, atomically (the old file stays whole when the
// write fails). A read-only file is made writable first. Returns success.
[[nodiscard]] bool SaveSettings(const std::string& path, const Settings& settings);

}  // namespace zep::app
