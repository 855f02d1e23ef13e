// zeptool-cli's command line: global link options and the commands (ports, read,
// write, send, monitor, dump, load, script, reg, shell, hwinfo, the flash commands and
// usb-download). The program's main() adds only what a process needs: the SIGINT,
// SIGTERM and SIGHUP handlers behind CliEnvironment::interrupted, SIGPIPE ignored (a closed pipe shows
// as a failed write), and whether standard output is a terminal.
#pragma once

#include <ostream>

#include "cli/cli_session.h"

namespace zep::cli {

// Runs one command line; returns the exit status (0 ok, 1 failed, 2 usage).
// Installs a dialog service that writes to err for the duration of the call.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const CliEnvironment& env = {});

// Number parsing of the command line; false for anything that is not one.
// Hexadecimal: 1 to 8 digits, an optional 0x in front.
bool ParseCliHex(const std::string& text, std::uint32_t& value);
// The text without a leading 0x or 0X (the text itself when that is all of it).
std::string WithoutHexPrefix(const std::string& text);
// A space code: decimal 0..255.
bool ParseSpaceCode(const std::string& text, int& code);

}  // namespace zep::cli
