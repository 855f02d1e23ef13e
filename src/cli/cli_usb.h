// zeptool-cli usb-download: an image onto a ZP6610 board through its USB loader, as
// the Flash Upgrade window's USB transports download it.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "cli/cli_session.h"

namespace zep::cli {

struct UsbArguments {
    std::string mode;
    std::string file;
    std::string length = "800000";
    std::string usb;
};

// The command and its --length option (to tell a given --length from the default).
struct UsbCommand {
    CLI::App* command = nullptr;
    CLI::Option* length = nullptr;
};

UsbCommand AddUsbCommand(CLI::App& app, UsbArguments& a);

// Checks the words before the device is touched; empty when they are fine.
std::string UsbArgumentsProblem(const UsbCommand& c, const UsbArguments& a);

// Runs the download: the window's log lines on out, its boxes on err, a progress
// bar on a terminal; 0 only when the download completed.
int RunUsbDownload(const UsbArguments& a, std::ostream& out, std::ostream& err, const CliEnvironment& env);

}  // namespace zep::cli
