// Where ZEPTool keeps its settings, logs and data files.
#pragma once

#include <string>
#include <string_view>

namespace zep {

// The program folder, with a trailing '/': $ZEPTOOL_HOME when set; else the
// executable's folder when it is writable; else $XDG_DATA_HOME/zeptool
// (~/.local/share/zeptool), created when missing.
std::string ProgramFolder();
// The executable's file name without folder and extension ("zeptool" for the GUI).
std::string ExecutableBaseName();
// The user's home folder ($HOME, else the password entry's, else /tmp), no trailing '/'.
std::string HomeFolder();
// The settings file of the program with this base name: "NAME.ini". The
// command-line companion "NAME-cli" has no file of its own: it shares the GUI's.
std::string SettingsFileName(std::string_view baseName);
// ProgramFolder() + SettingsFileName(ExecutableBaseName()): the GUI's settings file,
// in the GUI and in zeptool-cli alike.
std::string SettingsPath();

}  // namespace zep
