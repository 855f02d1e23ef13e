// zeptool-cli script run, script record and key: the Auto Test window and the
// Remote Controller driven from the command line, over the same interpreter, key
// recording and Register Access panel as the windows.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/cli_reg.h"
#include "cli/cli_session.h"

namespace zep::cli {

struct AutoTestArguments {
    std::string file;  // script run, script record
    std::uint32_t seed = 0;
    bool seedGiven = false;
    std::uint32_t seconds = 0;  // script record: stop after so long (0: at Ctrl-C)
    std::string key;            // key NAME
    std::string irCfg;          // key --ir-cfg FILE (default: IR.cfg in the program folder)
};

struct AutoTestCommands {
    CLI::App* run = nullptr;
    CLI::App* record = nullptr;
    CLI::App* key = nullptr;
    bool parsed() const { return run->parsed() || record->parsed() || key->parsed(); }
};

// Adds "script run", "script record" (under script) and "key"; --type goes into reg.
AutoTestCommands AddAutoTestCommands(CLI::App& app, CLI::App& script, RegArguments& reg,
                                     AutoTestArguments& a);

// Checks the words before the port is opened; empty when they are fine.
std::string AutoTestUsageProblem(const AutoTestCommands& cmd, const AutoTestArguments& a,
                                 const RegArguments& reg, link::ChipKind chip);

// Runs the command on an opened session; the exit status.
int RunAutoTest(const AutoTestCommands& cmd, const AutoTestArguments& a, const RegArguments& reg,
                CliSession& session, int timeoutMs, std::ostream& out, std::ostream& err,
                const CliEnvironment& env);

}  // namespace zep::cli
