// zeptool-cli flash: chips, identify, erase, upgrade FILE and backup FILE[;start[:end]].
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "cli/cli_session.h"
#include "flash/chipdb.h"
#include "flash/flashrw.h"
#include "link/link.h"

namespace zep::cli {

struct FlashArguments {
    std::string file;
    bool highSpeed = false;
    bool noVerify = false;
    bool handshake = false;
    bool direct = false;
    bool bridge = false;
    bool partialErase = false;
    bool serialFlash = false;
    std::string start = "0";
    std::string end = "800000";
    std::uint32_t cppmKey = 0;
    std::string portsFrom;  // --ports-from FILE: one device a line, a job on each
};

struct FlashCommands {
    CLI::App* flash = nullptr;
    CLI::App* chips = nullptr;
    CLI::App* identify = nullptr;
    CLI::App* erase = nullptr;
    CLI::App* upgrade = nullptr;
    CLI::App* backup = nullptr;
};

FlashCommands AddFlashCommands(CLI::App& app, FlashArguments& a);

// The chip tables as the program loads them (Flashinf.ini in the program folder,
// or env.flashinfPath), one row a line.
int ListFlashChips(std::ostream& out, const CliEnvironment& env);

// Checks the job's words before any traffic; empty when they are fine.
std::string FlashArgumentsProblem(const FlashCommands& c, const FlashArguments& a);

// What a caller running several jobs side by side takes from each: the progress
// as it goes (on the worker's thread) and the result.
struct FlashJobHooks {
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    flash::FlashResult result;
};

// The job's kind from the command words.
flash::FlashJobKind FlashJobOf(const FlashCommands& c);

// Runs the job on an open session; the exit status (0 only when no "ERR: " line).
int RunFlashJob(CliSession& session, const FlashCommands& c, const FlashArguments& a, std::ostream& out,
                std::ostream& err, const CliEnvironment& env, FlashJobHooks* hooks = nullptr);

}  // namespace zep::cli
