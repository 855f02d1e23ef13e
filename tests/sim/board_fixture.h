// A started virtual board with a host connected to it at 115200 baud.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host.h"
#include "support/params.h"
#include "support/sim_names.h"
#include "zepboard.h"

namespace zepsimtest {

class BoardTest : public ::testing::Test {
protected:
    void boot(zep::sim::Family family, zep::sim::BoardOptions options = {}) {
        // The family argument wins over whatever options already carries.
        options.family = family;
        board = std::make_unique<zep::sim::VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board->start(&error)) << error;
        // The path is asked of a board that has already started.
        ASSERT_TRUE(host.open(board->slavePath())) << board->slavePath();
    }
    void TearDown() override {
        // The host lets go of the line before the board behind it stops. board is still null if
        // boot was never called.
        host.close();
        if (board) board->stop();
    }

    std::unique_ptr<zep::sim::VirtualBoard> board;
    Host host;
};

}  // namespace zepsimtest
