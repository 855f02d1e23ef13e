// Gang flashing: one flash job per port, side by side, each on its own thread with
// its own session (link, lease, log), the log lines prefixed with the port, one
// progress line per board on a terminal, and a summary table at the end.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_flash.h"
#include "cli/cli_session.h"

namespace zep::cli {

// The ports of a --ports-from file: one device a line, surrounding blanks dropped,
// empty lines and lines starting with '#' skipped. False (and why in problem) when
// the file cannot be read.
bool ReadPortsFile(const std::string& path, std::vector<std::string>& ports, std::string& problem);

// The short name of a port for file names: a path's last part ("/dev/ttyUSB0"
// ttyUSB0), with its folder's name before a bare number ("/dev/pts/5" pts5); a
// network port's host and port ("rfc2217://host:2000" host-2000).
std::string PortShortName(const std::string& port);
// A backup FILE of one board of several: the short name inserted before the name's
// extension ("back.bin;0:4096" and ttyUSB0 give "back.ttyUSB0.bin;0:4096").
std::string GangBackupName(const std::string& file, const std::string& shortName);

// Empty when the ports can be flashed side by side, else the usage problem (a port
// twice, two ports with one short name for a backup).
std::string GangPortsProblem(const std::vector<std::string>& ports, bool backup);

// Runs the job on every port; 0 only when every board succeeded.
int RunGangFlash(const std::vector<std::string>& ports, const SessionOptions& options, const FlashCommands& c,
                 const FlashArguments& a, std::ostream& out, std::ostream& err, const CliEnvironment& env);

}  // namespace zep::cli
