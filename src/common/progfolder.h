// Where ZEPTool keeps its settings, logs and data files.
#pragma once

#include <string>

namespace zep {

// The program folder, with a trailing '/': $ZEPTOOL_HOME when set; else the
// executable's folder when it is writable; else $XDG_DATA_HOME/zeptool
// (~/.local/share/zeptool), created when missing.
std::string ProgramFolder();
// The executable's file name without folder and extension ("zeptool" for the GUI).
std::string ExecutableBaseName();
// The user's home folder ($HOME, else the password entry's, else /tmp), no trailing '/'.
std::string HomeFolder();
// ProgramFolder() + ExecutableBaseName() + ".ini".
std::string SettingsPath();

}  // namespace zep
