// A virtual board on a pseudo-terminal and the command-line tool's session on its
// slave, on a clock that shortens the link's long waits; zeptool-cli run in-process
// against it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "support/params.h"
#include "support/sim_names.h"
#include "support/tempdir.h"
#include "zepboard.h"

namespace zep::e2e {

// The link's long waits are cut to a few real milliseconds; the board answers in real time.
using LineClock = CappedClock;

inline int chipKindOf(sim::Family f) {
    switch (f) {
        case sim::Family::ZP6620:
            return 1;
        case sim::Family::ZP6610:
            return 2;
        case sim::Family::ZP6630:
            return 3;
        case sim::Family::ZP6640:
            return 4;
    }
    return 0;
}

inline std::string familyText(sim::Family f) { return zep::test::familyName(f); }

// Waits (really) up to about a second for pred.
inline bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 1000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// The bytes the board received, as "02 00 02 00 ...".
inline std::string sentText(const std::vector<sim::RxByte>& record, std::size_t from = 0,
                            std::size_t to = SIZE_MAX) {
    std::string s;
    char h[4];
    for (std::size_t i = from; i < record.size() && i < to; ++i) {
        std::snprintf(h, sizeof h, s.empty() ? "%02X" : " %02X", record[i].sent);
        s += h;
    }
    return s;
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = setClock(&clock_);
        previousDialogs_ = setDialogs(&dialogs_);
    }
    void TearDown() override {
        session.reset();
        if (board) board->stop();
        setDialogs(previousDialogs_);
        setClock(previousClock_);
    }

    void boot(sim::Family family, sim::BoardOptions options = {}) {
        family_ = family;
        options.family = family;
        board = std::make_unique<sim::VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board->start(&error)) << error;
    }

    // The tool's start-up against the board; the exit status of the bring-up.
    int bringUp(int baudItem = 1, bool littleEndian = false, int timeoutMs = 1000) {
        session = std::make_unique<cli::CliSession>(out, err);
        cli::SessionOptions o;
        o.port = board->slavePath();
        o.chipKind = link::FamilyOfKindNumber(chipKindOf(family_))->kind;
        o.baudItem = baudItem;
        o.littleEndian = littleEndian;
        o.timeoutMs = timeoutMs;
        return session->open(o);
    }

    LineClock clock_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<sim::VirtualBoard> board;
    std::unique_ptr<cli::CliSession> session;
    std::ostringstream out, err;
    sim::Family family_ = sim::Family::ZP6620;

private:
    Clock* previousClock_ = nullptr;
    Dialogs* previousDialogs_ = nullptr;
};

// zeptool-cli run in-process against the board. The settings file and the port
// discovery live in the test's own folder, so the machine's ports and settings stay
// out of it.
class CliTest : public BoardTest {
protected:
    cli::CliEnvironment env() {
        cli::CliEnvironment e;
        e.settingsPath = dir.file("zeptool.ini");
        e.discovery.devDir = dir.path();
        e.discovery.sysfsRoot = dir.path();
        e.interrupted = &interrupted;
        e.programFolder = dir.path();
        return e;
    }
    // Runs zeptool-cli with these words: what it prints goes to out (or output), its
    // errors to err, both emptied first. The exit status.
    int run(const std::vector<std::string>& words, std::ostream* output = nullptr) {
        std::vector<std::string> args{"zeptool-cli"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        out.str("");
        err.str("");
        return cli::RunCli(static_cast<int>(argv.size()), argv.data(), output ? *output : out, err, env());
    }
    std::string slave() const { return board->slavePath(); }
    // --port and --family for the board booted.
    std::vector<std::string> boardWords() const {
        return {"--port", slave(), "--family", std::to_string(sim::familyNumber(family_))};
    }

    zep::test::TempDir dir;
    std::atomic<bool> interrupted{false};
};

}  // namespace zep::e2e
