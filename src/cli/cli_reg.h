// zeptool-cli reg: the Register Access window driven as a user drives it, from the
// same panel core: reg read, reg write (by address or by variable name) and reg
// refresh (a saved auto refresh table run for a number of passes).
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_session.h"

namespace zep::cli {

struct RegArguments {
    std::string map;  // --map FILE
    bool engineering = false;
    std::string regType = "N";  // --reg-type N|F3|F2
    std::string type;           // --type TEXT, an item of the "Type" list
    bool typeGiven = false;
    std::string var;                 // --var NAME
    std::vector<std::string> words;  // ADDR and DATA, or DATA after --var
    std::string file;                // reg refresh FILE
    int passes = 1;
    int intervalMs = 100;
};

struct RegCommand {
    CLI::App* reg = nullptr;
    CLI::App* read = nullptr;
    CLI::App* write = nullptr;
    CLI::App* refresh = nullptr;
    bool parsed() const { return reg != nullptr && reg->parsed(); }
};

// Adds "reg" and its options (--map, --engineering and --reg-type are the program's,
// so that they may stand before or after the word reg).
RegCommand AddRegCommand(CLI::App& app, RegArguments& a);

// Checks the words against the family's lists before the port is opened; an empty
// text when they are fine, else the usage message.
std::string RegUsageProblem(const RegCommand& cmd, const RegArguments& a, link::ChipKind chip);

// Runs the command on an opened session; the exit status. The window's messages
// go to err (status 1).
int RunReg(const RegCommand& cmd, const RegArguments& a, CliSession& session, int timeoutMs,
           std::ostream& out, std::ostream& err);

}  // namespace zep::cli
