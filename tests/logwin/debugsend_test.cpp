/*
 * Checks the two halves of a debug send: DebugSendBytes turns typed text into bytes, and
 * SendDirect writes such bytes to a port. The fake port can refuse writes, fail or be closed, and
 * it records the bytes it took and the size of each write call. A fixed clock counts the waits
 * between retries, so the tests can check them exactly.
 */
#include "logwin/debugsend.h"

#include <gtest/gtest.h>

#include "support/fake_port.h"
#include "support/test_clock.h"

using zep::PortError;
using zep::logwin::DebugSendBytes;
using zep::logwin::SendDirect;
using zep::test::FakePort;
using zep::test::FixedClock;
using Bytes = std::vector<std::uint8_t>;

TEST(DebugSendBytes, HexTakesPairsAfterRemovingBlanksTextIsTrimmed) {
    struct Case {
        const char* text;
        bool hex;
        Bytes want;
    };
    const Case cases[] = {
        {"a5 5A", true, {0xA5, 0x5A}},
        {"a5 5a 1", true, {0xA5, 0x5A}},  // blanks go first: a55a1, the odd 1 is ignored
        {" 1 2 3 4 ", true, {0x12, 0x34}},
        {"F", true, {}},
        {"", true, {}},
        {"00ff", true, {0x00, 0xFF}},
        {"  hi there  ", false, {'h', 'i', ' ', 't', 'h', 'e', 'r', 'e'}},
        {"   ", false, {}},
        {"a5", false, {'a', '5'}},
    };
    for (const Case& c : cases) EXPECT_EQ(DebugSendBytes(c.text, c.hex), c.want) << '"' << c.text << '"';
}

class SendDirectTest : public ::testing::Test {
protected:
    // setClock swaps a program-wide clock for a member of this fixture, so TearDown has to put the
    // old one back before clock_ is destroyed.
    void SetUp() override { previous_ = zep::setClock(&clock_); }
    void TearDown() override { zep::setClock(previous_); }
    FixedClock clock_;
    zep::Clock* previous_ = nullptr;
    FakePort port_{FakePort::Open};
};

TEST_F(SendDirectTest, ByteByByteRetriesARefusedByteAfterOneMillisecond) {
    port_.refuseNext = 3;
    const auto r = SendDirect(port_, {0xA5, 0x5A}, true);
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.sent, 2u);
    EXPECT_EQ(port_.written, (Bytes{0xA5, 0x5A}));
    // Three refused tries and an accepted one for 0xA5, then one for 0x5A, make five calls of one
    // byte; each refusal costs one sleep of 1 ms.
    EXPECT_EQ(port_.writeCalls, (std::vector<std::size_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(clock_.sleeps, 3u);
    EXPECT_EQ(clock_.ms, 3u);
}

TEST_F(SendDirectTest, TextGoesInOneWriteContinuedWhereThePortStopped) {
    port_.failAfterBytes = -1;
    port_.refuseNext = 1;
    const auto r = SendDirect(port_, {'h', 'i'}, false);
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(port_.written, (Bytes{'h', 'i'}));
    // The refused first write took nothing, so the second offers both bytes again.
    EXPECT_EQ(port_.writeCalls, (std::vector<std::size_t>{2, 2}));
}

TEST_F(SendDirectTest, GivesUpInsteadOfWaitingForEver) {
    struct Case {
        const char* what;
        bool open;
        long failAfter;
        bool refuseForever;
        std::size_t sent;
        PortError error;
    };
    const Case cases[] = {
        {"closed port", false, -1, false, 0, PortError::Closed},
        {"error after one byte", true, 1, false, 1, PortError::Io},
        {"port that never accepts", true, -1, true, 0, PortError::Io},
    };
    for (const Case& c : cases) {
        FakePort port{FakePort::Open};
        port.opened = c.open;
        port.failAfterBytes = c.failAfter;
        port.refuseForever = c.refuseForever;
        const auto r = SendDirect(port, {1, 2, 3}, true);
        EXPECT_EQ(r.sent, c.sent) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // An upper bound only: it shows that the retries end even when the port refuses for ever.
        EXPECT_LE(port.writeCalls.size(), 1002u) << c.what;
    }
}
