// The value-level register service on a scripted port: each request ends in a value
// or in one of the reasons there is none, with the bytes it sent, both driven from a
// poll loop and through the blocking helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/portfactory.h"
#include "regmem/registers.h"
#include "support/fake_link.h"
#include "support/fake_port.h"
#include "support/test_clock.h"

namespace zep::regmem {
namespace {

using zep::test::Bytes;
using zep::test::hexOf;

// The command bytes sent since the last call (the carriage taken off again).
std::string commandBytes(zep::test::FakePort& port, link::ChipKind chip) {
    // ZP6610 commands go out in groups of five bytes, one carriage byte and then four command
    // bytes; on the other families each command byte follows a carriage byte of its own, so 00 12
    // 34 takes six bytes on the port. Clearing the record lets a later call prove that nothing
    // more was sent.
    const Bytes all = port.allWritten();
    port.clearRecord();
    Bytes cmd;
    if (chip == link::ckZP6610) {
        for (std::size_t i = 0; i + 5 <= all.size(); i += 5)
            cmd.insert(cmd.end(), all.begin() + i + 1, all.begin() + i + 5);
    } else {
        for (std::size_t i = 1; i < all.size(); i += 2) cmd.push_back(all[i]);
    }
    return hexOf(cmd);
}

// A reply packet of the family's framing.
Bytes packet(link::ChipKind chip, const Bytes& payload) {
    // A ZP6610 reply has a four-byte header with the length first and is padded with zeros to a
    // multiple of four; the length does not count the padding. The others have a single length
    // byte, so 5A arrives as 01 5A. The length is cut to eight bits, so a payload must stay within
    // 255 bytes.
    Bytes p;
    if (chip == link::ckZP6610) {
        p = {static_cast<std::uint8_t>(payload.size()), 0, 0, 0};
        p.insert(p.end(), payload.begin(), payload.end());
        while (p.size() % 4 != 0) p.push_back(0);
    } else {
        p = {static_cast<std::uint8_t>(payload.size())};
        p.insert(p.end(), payload.begin(), payload.end());
    }
    return p;
}

class RegistersTest : public ::testing::Test {
protected:
    // The clock is shared by the whole program and this one dies with the fixture, so the previous
    // clock is kept and must be put back in TearDown.
    void SetUp() override { previous_ = setClock(&clock); }
    void TearDown() override { setClock(previous_); }
    // A failed ASSERT leaves only this helper, so callers wrap open in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The link has to be in step, because a read requested before that is held back
    // and sends nothing.
    void open(link::ChipKind chip) {
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, chip));
        ASSERT_TRUE(link.inStep());
    }

    // The declaration order matters: link uses port and settings, access uses link, and regs uses
    // both link and access. Each is built before its users and destroyed after them.
    zep::test::FakePort port;
    zep::test::RecordingClock clock;
    Settings settings;
    link::Link link{zep::LendPort(port), settings};
    RegAccess access{link};
    Registers regs{link, access};

private:
    Clock* previous_ = nullptr;
};

enum class Op { Read, Write, Verify };

struct Case {
    const char* label;
    link::ChipKind chip;
    Op op;
    int code;
    std::uint32_t address;
    std::uint32_t data;
    std::optional<Bytes> reply;  // the board's answer to the request's read, if any
    RegFailure failure;
    std::uint32_t value;
    const char* text;  // the result's text; for a failure, a part of it
    const char* sent;  // the command bytes
};

class Results : public RegistersTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Results, AreTheValueOrWhyNot) {
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(c.chip));
    // The reply has to be queued before the request, since the blocking helpers return only once
    // the request has ended. Without one, a read or a verify runs into its 200 ms, while a plain
    // write succeeds.
    if (c.reply) port.reads.push_back(packet(c.chip, *c.reply));
    const RegRequest request{c.code, c.address, c.data, false, 0};
    const RegResult r =
        c.op == Op::Read ? regs.readNow(request, 200) : regs.writeNow(request, c.op == Op::Verify, 200);
    EXPECT_EQ(r.failure, c.failure) << r.text;
    if (c.failure == RegFailure::None) {
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.text, c.text);
    } else {
        EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
    }
    EXPECT_EQ(commandBytes(port, c.chip), c.sent);
    EXPECT_FALSE(regs.busy());
}

// In WordValue the bytes 01 02 03 04 are taken lowest first, giving 04030201, and address 12344 is
// sent as a quarter of itself, 48D1. The rows refused for width use the first value past the
// limit, 10000 for 16 bits and 100 for 8, and send nothing. A verified write is the write followed
// by a read of the same address. The labels become test names, so they must be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Requests, Results,
    ::testing::Values(
        Case{"Value", link::ckZP6620, Op::Read, 0, 0x1234, 0, Bytes{0x5A}, RegFailure::None, 0x5A, "5A",
             "00 12 34"},
        Case{"WordValue", link::ckZP6610, Op::Read, 1, 0x00012344, 0, Bytes{0x01, 0x02, 0x03, 0x04},
             RegFailure::None, 0x04030201, "04030201", "00 00 00 0D 00 00 48 D1"},
        Case{"RefusedWideAddress", link::ckZP6620, Op::Read, 0, 0x10000, 0, std::nullopt, RegFailure::Refused,
             0, "ADDR 10000 is wider than the 16-bit address of space code 0 read on ZP6620", ""},
        Case{"RefusedNoSpace", link::ckZP6620, Op::Read, 99, 0, 0, std::nullopt, RegFailure::Refused, 0,
             "space code 99 read does not exist on ZP6620", ""},
        Case{"RefusedWideData", link::ckZP6620, Op::Write, 0, 0x1234, 0x100, std::nullopt,
             RegFailure::Refused, 0, "DATA 100 is wider than the 8-bit data", ""},
        Case{"NoReply", link::ckZP6620, Op::Read, 0, 0x1234, 0, std::nullopt, RegFailure::NoReply, 0,
             "no reply from the board within 200 ms", "00 12 34"},
        Case{"Misfit", link::ckZP6620, Op::Read, 0, 0x1234, 0, Bytes{0x5A, 0x5B}, RegFailure::Misfit, 0,
             "The board answered with 2 bytes", "00 12 34"},
        Case{"Write", link::ckZP6620, Op::Write, 0, 0x1234, 0x5A, std::nullopt, RegFailure::None, 0x5A, "",
             "80 12 34 5A"},
        Case{"VerifiedWrite", link::ckZP6620, Op::Verify, 0, 0x1234, 0x5A, Bytes{0x5A}, RegFailure::None,
             0x5A, "5A", "80 12 34 5A 00 12 34"},
        Case{"VerifyDiffers", link::ckZP6620, Op::Verify, 0, 0x1234, 0x5A, Bytes{0x5B}, RegFailure::Differs,
             0, "verify failed: wrote 5A, read back 5B", "80 12 34 5A 00 12 34"},
        Case{"VerifyNoReply", link::ckZP6620, Op::Verify, 0, 0x1234, 0x5A, std::nullopt, RegFailure::NoReply,
             0, "no reply from the board within 200 ms", "80 12 34 5A 00 12 34"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST_F(RegistersTest, RunsFromAPollLoopWithoutWaiting) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    std::vector<RegResult> heard;
    regs.read({0, 0x1234}, 200, [&](const RegResult& r) { heard.push_back(r); });
    // The request is out and read has returned before its reply.
    EXPECT_TRUE(regs.busy());
    EXPECT_EQ(commandBytes(port, link::ckZP6620), "00 12 34");
    // A second request while the first waits is refused, and the first goes on.
    std::optional<RegResult> second;
    // The refusal is delivered from inside read, before it returns, so second is already set on
    // the next line. A callback must be ready to run during the call that registers it.
    regs.read({0, 0x2000}, 200, [&](const RegResult& r) { second = r; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->failure, RegFailure::Refused);
    EXPECT_EQ(commandBytes(port, link::ckZP6620), "");
    (void)link.tmPollTimer();
    regs.tick();
    EXPECT_TRUE(heard.empty());
    port.reads.push_back(packet(link::ckZP6620, {0xA5}));
    (void)link.tmPollTimer();
    regs.tick();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].failure, RegFailure::None);
    EXPECT_EQ(heard[0].text, "A5");
    EXPECT_FALSE(regs.busy());
    // Done once: a later reply of the same length is the panel's, not the service's.
    port.reads.push_back(packet(link::ckZP6620, {0xA6}));
    (void)link.tmPollTimer();
    regs.tick();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(RegistersTest, TimeRunsOutOnTheClockTheTickReads) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    std::optional<RegResult> heard;
    // The time counts from the request, the send's own pauses included.
    const std::uint64_t start = clock.sleptMs;
    regs.read({0, 0x1234}, 1000, [&](const RegResult& r) { heard = r; });
    // The send may already have slept, so only the remainder is added: after 30 ms of pauses, 969
    // are left. The clock then stands 999 ms past start, and one more millisecond reaches the
    // limit, which already counts as run out. The link is not polled here, so tick alone ends the
    // wait.
    clock.sleepMs(static_cast<std::uint32_t>(start + 999 - clock.sleptMs));
    regs.tick();
    EXPECT_FALSE(heard);
    clock.sleepMs(1);
    regs.tick();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->failure, RegFailure::NoReply);
    EXPECT_EQ(heard->text, "no reply from the board within 1000 ms");
}

TEST_F(RegistersTest, APortThatFailsEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    port.readsHangUp = true;
    const RegResult r = regs.readNow({0, 0x1234}, 2000);
    EXPECT_EQ(r.failure, RegFailure::PortFailed);
    // sleptMs also holds the time slept while opening, so a total under 2000 shows that the port's
    // failure ended the wait and not the timeout.
    EXPECT_LT(clock.sleptMs, 2000u);
}

TEST_F(RegistersTest, AnInterruptionGivesTheRequestUp) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    const std::atomic<bool> interrupted{true};
    const RegResult r = regs.readNow({0, 0x1234}, 2000, {&interrupted});
    EXPECT_EQ(r.failure, RegFailure::Interrupted);
    EXPECT_FALSE(regs.busy());
}

TEST_F(RegistersTest, AReadWaitsForTheReceiverToComeInStep) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    link.ResetReceiver();
    ASSERT_FALSE(link.inStep());
    std::optional<RegResult> heard;
    regs.read({0, 0x1234}, 200, [&](const RegResult& r) { heard = r; });
    // Out of step, the read is accepted but held: it is neither sent nor refused.
    EXPECT_EQ(commandBytes(port, link::ckZP6620), "");
    // Quiet ticks bring the receiver in step; the request goes out then.
    for (int i = 0; i < 10 && !link.inStep(); ++i) {
        (void)link.tmPollTimer();
        (void)regs.advance();
        clock.sleepMs(Registers::kConfirmPollMs);
    }
    // The loop stops after ten rounds, so a receiver that stays out of step fails here instead of
    // hanging the test.
    ASSERT_TRUE(link.inStep());
    (void)regs.advance();
    EXPECT_EQ(commandBytes(port, link::ckZP6620), "00 12 34");
    EXPECT_FALSE(heard);
}

TEST_F(RegistersTest, AVariableIsReadWhereTheMapPlacesIt) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6630));
    SymbolTable map;
    map.add("gIdata", STRUCTREG{0x42, 1, 0, 0});
    port.reads.push_back(packet(link::ckZP6630, {0x7E}));
    std::optional<RegResult> heard;
    regs.readVariable(map, "gIdata", 0, 200, [&](const RegResult& r) { heard = r; });
    // The map's space 1 wins over the 0 passed by the caller, which would have sent 00 00 42.
    EXPECT_EQ(commandBytes(port, link::ckZP6630), "03 42");
    (void)link.tmPollTimer();
    // Polling the link is enough to deliver the reply; the callback has run without a tick.
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->failure, RegFailure::None) << heard->text;
    EXPECT_EQ(heard->text, "7E");
    heard.reset();
    regs.writeVariable(map, "gNone", 0, 0x12, false, 200, [&](const RegResult& r) { heard = r; });
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->failure, RegFailure::Refused);
    EXPECT_EQ(heard->text, "the map has no variable \"gNone\"");
    EXPECT_EQ(commandBytes(port, link::ckZP6630), "");
}

// Two services over one access (the session's and the panel's): one that gives its
// request up leaves the other's reply to the other.
TEST_F(RegistersTest, OneServiceGivingUpLeavesAnotherItsReply) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    Registers other{link, access};
    std::optional<RegResult> first, second;
    regs.read({0, 0x1234}, 200, [&](const RegResult& r) { first = r; });
    // Accepted although regs is still waiting: being busy belongs to each service and not to the
    // access they share, so a second request is refused only within the same service.
    other.read({0, 0x1235}, 200, [&](const RegResult& r) { second = r; });
    // cancel calls back with Interrupted before it returns. It must withdraw only its own wait, so
    // that the single reply queued below reaches other.
    regs.cancel();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->failure, RegFailure::Interrupted);
    port.reads.push_back(packet(link::ckZP6620, {0x11}));
    (void)link.tmPollTimer();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "11");
}

TEST(VariableRequests, PlaceTheSymbolInItsSpace) {
    SymbolTable map;
    map.add("_pbShareMem", STRUCTREG{0x00012340, kNoSpace, 0, 0});
    map.add("gXdata", STRUCTREG{0x1234, 0, 0, 0});
    map.add("gFlag", STRUCTREG{0x20, 1, 1, 3});
    std::string problem;
    // The caller's 7 differs from the expected codes, so a wrong fallback to it would show. ZP6610
    // takes code 1 although the entry carries kNoSpace, and ZP6630 takes the entry's space 0;
    // ZP6620 passes over the entry's space and keeps the caller's 5.
    const auto risc = VariableRequest(link::ckZP6610, map, "_pbShareMem", 7, problem);
    ASSERT_TRUE(risc) << problem;
    EXPECT_EQ(risc->code, 1);
    EXPECT_EQ(risc->address, 0x00012340u);
    const auto xdata = VariableRequest(link::ckZP6630, map, "gXdata", 7, problem);
    ASSERT_TRUE(xdata) << problem;
    EXPECT_EQ(xdata->code, 0);
    EXPECT_EQ(xdata->address, 0x1234u);
    // Without spaces of its own the map leaves the space to the caller.
    const auto plain = VariableRequest(link::ckZP6620, map, "gXdata", 5, problem);
    ASSERT_TRUE(plain) << problem;
    EXPECT_EQ(plain->code, 5);
    // A refusal returns no request and leaves its reason in problem. The entry's third field, 1,
    // is what marks gFlag as a bit, and its address and space alone would otherwise have been
    // enough for a request.
    EXPECT_FALSE(VariableRequest(link::ckZP6630, map, "gFlag", 7, problem));
    EXPECT_EQ(problem, "the variable \"gFlag\" is a bit; a value request takes whole locations");
    EXPECT_FALSE(VariableRequest(link::ckZP6630, map, "gNone", 7, problem));
    EXPECT_EQ(problem, "the map has no variable \"gNone\"");
}

}  // namespace
}  // namespace zep::regmem
