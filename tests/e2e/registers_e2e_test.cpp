// The register service against the virtual board: a read and a verified write run
// from a poll loop as a window's timer runs them, and a board that answers nothing.
#include <gtest/gtest.h>

#include <optional>

#include "e2e_fixture.h"
#include "regmem/registers.h"

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;

class Service : public BoardTest {
protected:
    // Polls the link and ticks the service, a poll period apart, until done.
    void runUntilHeard(const std::optional<regmem::RegResult>& heard) {
        for (int i = 0; i < 400 && !heard; ++i) {
            ASSERT_TRUE(session->link().tmPollTimer());
            session->registers().tick();
            if (!heard) clock().sleepMs(regmem::Registers::kPollMs);
        }
        ASSERT_TRUE(heard);
    }
};

TEST_F(Service, ReadsAndVerifiedWritesFromAPollLoop) {
    boot(Family::ZP6620);
    ASSERT_EQ(bringUp(), 0) << err.str();
    board->withMemory([](BoardMemory& m) { return m.xdata[0x1234] = 0xA5, 0; });
    regmem::Registers& regs = session->registers();

    std::optional<regmem::RegResult> heard;
    regs.read({0, 0x1234}, 2000, [&](const regmem::RegResult& r) { heard = r; });
    ASSERT_NO_FATAL_FAILURE(runUntilHeard(heard));
    EXPECT_EQ(heard->failure, regmem::RegFailure::None) << heard->text;
    EXPECT_EQ(heard->value, 0xA5u);
    EXPECT_EQ(heard->text, "A5");

    heard.reset();
    regs.write({0, 0x1234, 0x3C}, true, 2000, [&](const regmem::RegResult& r) { heard = r; });
    ASSERT_NO_FATAL_FAILURE(runUntilHeard(heard));
    EXPECT_EQ(heard->failure, regmem::RegFailure::None) << heard->text;
    EXPECT_EQ(heard->text, "3C");
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.xdata[0x1234]; }), 0x3C);

    // Refused before anything is sent: the board's memory is left as it was.
    heard.reset();
    regs.write({0, 0x1234, 0x100}, false, 2000, [&](const regmem::RegResult& r) { heard = r; });
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->failure, regmem::RegFailure::Refused);
    EXPECT_EQ(heard->text, "DATA 100 is wider than the 8-bit data of space code 0 write on ZP6620");
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.xdata[0x1234]; }), 0x3C);
}

TEST_F(Service, ABoardThatAnswersNothingEndsInNoReply) {
    boot(Family::ZP6620);
    ASSERT_EQ(bringUp(), 0) << err.str();
    sim::LineFaults silent;
    silent.silent = true;
    board->setFaults(silent);
    const regmem::RegResult r = session->registers().readNow({0, 0x1234}, 300);
    EXPECT_EQ(r.failure, regmem::RegFailure::NoReply) << r.text;
    EXPECT_EQ(r.text, "no reply from the board within 300 ms");
}

}  // namespace
}  // namespace zep::e2e
