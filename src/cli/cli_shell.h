// zeptool-cli shell and hwinfo: the register script shell and the hardware
// information rows of the GUI, as batch commands over one session.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_session.h"

namespace zep::cli {

struct ShellOptions {
    std::string file;   // "-": standard input
    bool tick = false;  // one line every 500 ms, as the window runs it
    int timeoutMs = 2000;
};

// Runs the script: the window's output lines (">> line", "<< value") on out, what
// went wrong on err. kExitFailed at once when a read gets no reply within the
// time-out; after the run when a line was refused or a reply did not fit.
[[nodiscard]] int RunShell(CliSession& session, std::vector<std::string> lines, const ShellOptions& options,
                           std::ostream& out, std::ostream& err, const CliEnvironment& env);
// Reads the script's lines before the port is touched; kExitOk or kExitFailed (the
// reason on err).
[[nodiscard]] int ReadShellScript(const ShellOptions& options, std::istream& in,
                                  std::vector<std::string>& lines, std::ostream& err);

struct HwInfoOptions {
    std::string config;             // empty: HWConfig.cfg in the program folder
    std::vector<std::string> rows;  // names or 1-based numbers; empty: every row
    int timeoutMs = 2000;
};

// The rows asked for, 1-based, in the order asked, from the configuration; false with
// the reason on err (a file that cannot be read, a row it does not have).
[[nodiscard]] bool ChooseHwRows(const HwInfoOptions& options, std::vector<int>& rows, std::ostream& err);
// Sends each row's command and prints "Name: 12, 0a, ff, 00," per row.
[[nodiscard]] int RunHwInfo(CliSession& session, const HwInfoOptions& options, std::ostream& out,
                            std::ostream& err, const CliEnvironment& env);

}  // namespace zep::cli
