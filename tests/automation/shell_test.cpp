// The register script shell's core: the line syntax, and the run on a scripted port,
// one line per tick, each read waiting for its reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/shell.h"
#include "link/link.h"
#include "platform/portfactory.h"
#include "regmem/regaccess.h"
#include "regmem/registers.h"
#include "support/fake_link.h"
#include "support/fake_port.h"
#include "support/test_clock.h"

namespace zep::automation {
namespace {

using zep::test::Bytes;
using zep::test::hexOf;

// Checks the script shell in two layers: a table of single lines fixes what the parser returns,
// and a fixture runs whole scripts over a link opened on a fake port. In a run each tick deals
// with at most one line, and a read then holds the script until polling the link delivers a queued
// reply packet. The tests compare the lines the shell puts out, its calls to clear the dump and
// the bytes written to the port.
struct LineCase {
    const char* label;
    const char* line;
    // Independent of the parse: a line with a comment is skipped although its words still give a
    // valid access.
    bool skipped;
    int access;  // 0 read, 1 write, 255 neither
    int code;
    // 0xFFFFFFFF when the address word is not hexadecimal, 0 when the line names no access.
    std::uint32_t address;
    // Stays 0 for a read and for a write whose data word is missing.
    std::uint32_t data;
};

class LineSyntax : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSyntax, GivesTheAccessItNames) {
    const LineCase& c = GetParam();
    EXPECT_EQ(ShellLineSkipped(c.line), c.skipped);
    const ShellLine p = ParseShellLine(c.line);
    EXPECT_EQ(p.access, c.access);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.address, c.address);
    EXPECT_EQ(p.data, c.data);
}

// Only the first two characters of the type word count, so "1f3" gives 0x1F, while "1x" fails as a
// whole and turns the access into 255. A bad address is treated differently: access and code are
// kept and the address alone becomes 0xFFFFFFFF. A tab does not separate words, so "R\t1" is one
// unknown first word.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineSyntax,
    ::testing::Values(LineCase{"Read", "R 1 100", false, 0, 1, 0x100, 0},
                      LineCase{"LowerCaseWrite", "w 0 1234 5A", false, 1, 0, 0x1234, 0x5A},
                      LineCase{"CommentAnywhere", "R 1 100 ; note", true, 0, 1, 0x100, 0},
                      LineCase{"Empty", "", true, 255, 0, 0, 0},
                      LineCase{"SpacesOnly", "    ", true, 255, 0, 0, 0},
                      LineCase{"TabsBeforeWordsAreBlanks", "\tR\t1 100", false, 255, 0, 0, 0},
                      LineCase{"TabJoinsTheFirstWord", "R\t1 100", false, 255, 0, 0, 0},
                      LineCase{"MissingData", "W 0 10", false, 1, 0, 0x10, 0},
                      LineCase{"AddressNotHex", "R 1 xyz", false, 0, 1, 0xFFFFFFFF, 0},
                      LineCase{"TypeFirstTwoCharacters", "R 1f3 10", false, 0, 0x1F, 0x10, 0},
                      LineCase{"TypeNotHex", "R x 10", false, 255, 0, 0, 0},
                      LineCase{"TypeHalfHex", "R 1x 10", false, 255, 0, 0, 0},
                      LineCase{"ReadIgnoresData", "R 2 20 77", false, 0, 2, 0x20, 0},
                      LineCase{"FurtherWordsIgnored", "W 3 30 40 50 60", false, 1, 3, 0x30, 0x40},
                      LineCase{"OtherFirstWord", "X 1 100", false, 255, 0, 0, 0},
                      LineCase{"LongSpacesBetween", "  r   a    FFFF  ", false, 0, 0xA, 0xFFFF, 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

TEST(ShellWords, EndOnlyAtSpacesAndLineFeeds) {
    EXPECT_EQ(ShellWords("R\t1 100\n5"), (std::vector<std::string>{"R\t1", "100", "5"}));
    // The blank line is kept as an empty string, so an index into the result still matches the
    // line's place in the script.
    EXPECT_EQ(SplitShellLines("R 1 0\r\n\r\nW 1 0 1"), (std::vector<std::string>{"R 1 0", "", "W 1 0 1"}));
}

// A reply packet of ZP6620 (one length byte, then the payload).
Bytes packet(const Bytes& payload) {
    Bytes p;
    // The length must fit one byte, so a payload may have at most 255 bytes; {0x5A} becomes 01 5A.
    p.push_back(static_cast<std::uint8_t>(payload.size()));
    for (const std::uint8_t b : payload) p.push_back(b);
    return p;
}

// The command bytes sent since the last call, the ZP6620 carriage (50 b pairs) taken off.
std::string commandBytes(zep::test::FakePort& port) {
    const Bytes all = port.allWritten();
    // Clearing the record here makes the next call return only what was sent in between.
    port.clearRecord();
    Bytes cmd;
    // Starts at 1 and steps by 2 to take the second byte of each pair: 50 03 50 10 gives "03 10".
    for (std::size_t i = 1; i < all.size(); i += 2) cmd.push_back(all[i]);
    return hexOf(cmd);
}

class ShellRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old clock is kept so that TearDown can put it back; this one is a member and dies
        // with the fixture.
        previous_ = setClock(&clock);
        // A fatal failure inside the helper would only leave the helper; the macro makes it end
        // SetUp too.
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, link::ckZP6620));
        shell.setOutput([this](const std::string& l) { out.push_back(l); });
        shell.setClearDumpRunning([this] { ++dumpClears; });
    }
    void TearDown() override { setClock(previous_); }
    // Ticks until the run is over or n ticks have passed; polls the link between ticks.
    int ticksUntilDone(int n) {
        // Counts from 1, so the result includes the tick that reports the end: four lines that
        // need no reply give 5.
        for (int i = 1; i <= n; ++i) {
            if (shell.tick() == ShellRun::Step::Finished) return i;
            (void)link.tmPollTimer();
        }
        return -1;
    }

    // Declared in order of dependence: the link is built on the port and settings, access on the
    // link, regs on both, and the shell on regs. Members are destroyed in reverse, so each goes
    // before what it was built on.
    zep::test::FakePort port;
    zep::test::RecordingClock clock;
    Settings settings;
    link::Link link{zep::LendPort(port), settings};
    regmem::RegAccess access{link};
    regmem::Registers regs{link, access};
    ShellRun shell{regs};
    std::vector<std::string> out;
    int dumpClears = 0;

private:
    Clock* previous_ = nullptr;
};

TEST_F(ShellRunTest, AReadWaitsForItsReplyBeforeTheNextLine) {
    shell.run({"r 1 10", "W 0 1234 5A"});
    EXPECT_EQ(shell.tick(), ShellRun::Step::Sent);
    EXPECT_EQ(commandBytes(port), "03 10");  // the 8032 IDATA read
    // The pending reply is marked as the script's, which tells it apart from reads made by other
    // users of the link.
    EXPECT_EQ(link.pendingReply(), link::rkScript);
    // No reply yet: every tick waits, sends nothing and leaves the dump alone.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shell.tick(), ShellRun::Step::Waiting);
        (void)link.tmPollTimer();
    }
    EXPECT_EQ(commandBytes(port), "");
    EXPECT_EQ(shell.waitingFor(), "r 1 10");
    EXPECT_EQ(shell.waitingLineNumber(), 1u);
    // Only the tick that sent the read cleared the dump; the three waiting ticks added nothing.
    EXPECT_EQ(dumpClears, 1);
    port.reads.push_back(packet({0x5A}));
    (void)link.tmPollTimer();
    // The answer is put out while the link is polled, before the shell ticks again.
    EXPECT_EQ(out, (std::vector<std::string>{">> r 1 10", "<< 5A"}));
    EXPECT_EQ(shell.tick(), ShellRun::Step::Sent);
    EXPECT_EQ(commandBytes(port), "80 12 34 5A");
    // The write expects no reply, so the very next tick finds no line left and ends the run.
    EXPECT_EQ(shell.tick(), ShellRun::Step::Finished);
    EXPECT_TRUE(shell.runEnabled());
    EXPECT_FALSE(shell.timerOn());
    EXPECT_EQ(shell.readsSent(), 1u);
    EXPECT_EQ(shell.repliesReceived(), 1u);
}

TEST_F(ShellRunTest, WritesGoOneATickAndSkippedLinesSendNothing) {
    // The first write lacks its data and is sent with 00. The line with a tab is not skipped as a
    // comment, yet it names no access, so it passes silently.
    shell.run({"W 0 10", "; a comment", "", "   ", "R\t1 100", "R 1 100 ; note", "w 0 20 1", "W 0 30 2"});
    std::vector<std::string> sentPerTick;
    // Eight lines take eight ticks, skipped ones included, and the ninth ends the run.
    for (int i = 0; i < 9; ++i) {
        (void)shell.tick();
        sentPerTick.push_back(commandBytes(port));
    }
    EXPECT_EQ(sentPerTick, (std::vector<std::string>{"80 00 10 00", "", "", "", "", "", "80 00 20 01",
                                                     "80 00 30 02", ""}));
    EXPECT_EQ(out, (std::vector<std::string>{">> W 0 10", ">> w 0 20 1", ">> W 0 30 2"}));
    EXPECT_TRUE(shell.runEnabled());
    // Unlike a waiting tick, a tick on a skipped line and the one that ends the run both clear the
    // dump.
    EXPECT_EQ(dumpClears, 9);
}

TEST_F(ShellRunTest, LinesThatCannotRunAreSaidAndTheRunGoesOn) {
    // 6 + 250 + 1 = 257 characters, just over the limit of 255.
    const std::string longLine = "R 0 10" + std::string(250, ' ') + "5";
    shell.run({longLine, "R 1x 10", "R 63 10", "R 0 10000"});
    EXPECT_EQ(ticksUntilDone(10), 5);
    EXPECT_EQ(commandBytes(port), "");
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], "!! line 1 is longer than 255 characters; not run");
    EXPECT_EQ(out[1], "!! line 2: REG_TYPE is not one or two hexadecimal digits; not run");
    // The type is read as hexadecimal, so 63 is space code 99. The line is echoed first because it
    // parses; the refusal comes when the read is tried.
    EXPECT_EQ(out[2], ">> R 63 10");
    EXPECT_EQ(out[3], "!! space code 99 read does not exist on ZP6620");
    EXPECT_EQ(out[4], ">> R 0 10000");
    EXPECT_NE(out[5].find("ADDR 10000 is wider than the 16-bit address"), std::string::npos) << out[5];
    // Lines turned down before they are echoed count here; reads that were echoed and then failed
    // count as failed reads, so the two pairs do not overlap.
    EXPECT_EQ(shell.refusedLines(), 2u);
    EXPECT_EQ(shell.failedReads(), 2u);
}

TEST_F(ShellRunTest, ResetGivesUpAnUnansweredReadAndAMainResetOnlyStopsTheTimer) {
    shell.run({"R 0 10", "R 0 11"});
    (void)shell.tick();
    EXPECT_TRUE(regs.busy());
    // The main window's Reset (or a port change): the timer stops, Run stays disabled.
    shell.stopTimer();
    // With the timer stopped a tick does nothing, so the second line is not sent even though the
    // run was never finished.
    EXPECT_EQ(shell.tick(), ShellRun::Step::Idle);
    EXPECT_FALSE(shell.runEnabled());
    // The shell's own Reset makes it usable again, and the service free for the next run.
    shell.reset();
    EXPECT_FALSE(regs.busy());
    EXPECT_TRUE(shell.runEnabled());
    EXPECT_EQ(shell.readsSent(), 0u);
    EXPECT_EQ(shell.lineIndex(), 0u);
    // A late reply to the given-up read is no answer of the next run.
    port.reads.push_back(packet({0x11}));
    (void)link.tmPollTimer();
    shell.run({"R 0 12"});
    (void)shell.tick();
    // Nothing cleared the record since the start, so this holds the reads of both runs: 00 00 10,
    // then 00 00 12. The line "R 0 11" was never sent.
    EXPECT_EQ(commandBytes(port), "00 00 10 00 00 12");
    port.reads.push_back(packet({0x22}));
    (void)link.tmPollTimer();
    // The late 11 is missing from the output; only 22 answers the new read.
    EXPECT_EQ(out, (std::vector<std::string>{">> R 0 10", ">> R 0 12", "<< 22"}));
}

TEST_F(ShellRunTest, ARegisterAccessReadInBetweenIsNotTheShellsReply) {
    shell.run({"R 0 10"});
    (void)shell.tick();
    // Register Access reads while the shell waits: its reply is its own.
    ASSERT_TRUE(access.read(0, 0x20));
    port.reads.push_back(packet({0x77}));
    (void)link.tmPollTimer();
    // A packet has come through the link, yet the shell still waits and 77 does not appear in its
    // output.
    EXPECT_TRUE(shell.waiting());
    EXPECT_EQ(out, (std::vector<std::string>{">> R 0 10"}));
}

TEST_F(ShellRunTest, AReadWithoutReplyWithinTheTimeOutIsSaidAndTheRunGoesOn) {
    shell.setReplyTimeout(200);
    shell.run({"R 0 10", "W 0 10 1"});
    (void)shell.tick();
    // Five steps of 50 ms reach 250 ms, enough to pass the 200 ms limit. The register service's
    // own tick notices the time-out and ends the wait; the shell is not ticked here.
    for (int i = 0; i < 5 && shell.waiting(); ++i) {
        clock.sleepMs(50);
        regs.tick();
    }
    EXPECT_FALSE(shell.waiting());
    EXPECT_EQ(shell.lastFailure(), regmem::RegFailure::NoReply);
    EXPECT_EQ(out.back(), "!! no reply from the board within 200 ms");
}

}  // namespace
}  // namespace zep::automation
