// zeptool-cli: reads and writes a ZP66xx board over its debug serial port.
#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/cli.h"

namespace {

std::atomic<bool> interrupted{false};

void onSigint(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C ends monitor cleanly, so the board is still returned to its default speed.
    std::signal(SIGINT, onSigint);
    zep::cli::CliEnvironment env;
    env.interrupted = &interrupted;
    return zep::cli::RunCli(argc, argv, std::cout, std::cerr, env);
}
