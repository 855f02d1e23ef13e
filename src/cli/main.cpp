// zeptool-cli: reads and writes a ZP66xx board over its debug serial port.
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/cli.h"

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C, SIGTERM and a hang-up of the terminal end the command cleanly, so the
    // board is still returned to its default speed and the port released. A closed
    // pipe on standard output (monitor | head) shows as a failed write instead of
    // killing the program, and ends it the same way.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    zep::cli::CliEnvironment env;
    env.interrupted = &interrupted;
    env.terminalOut = ::isatty(STDOUT_FILENO) == 1;
    return zep::cli::RunCli(argc, argv, std::cout, std::cerr, env);
}
