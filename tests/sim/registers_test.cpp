// Board registers over the line: plain reads and writes, the link set-up and the
// speed auto-set probe, the speed register, and what a speed mismatch does.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "platform/clock.h"

namespace zepsimtest {
namespace {

using zep::sim::Family;

// Values are checked both over the line and directly in the board, so a wrong answer can be told
// from a wrong write.
TEST_F(BoardTest, RegistersPowerUpAtZeroAndReadBackWhatWasWritten) {
    boot(Family::ZP6620);
    EXPECT_EQ(host.readRegister(0), 0x00);
    EXPECT_EQ(host.readRegister(1), 0x00);
    EXPECT_EQ(host.readRegister(2), 0x00);  // 115200
    // Bytes pair up as register and value. The 0x81 comes second in its pair, so it is the value
    // of register 0x7F, although as a first byte it would ask for register 1.
    host.write({0x05, 0x42, 0x7F, 0x81});
    EXPECT_EQ(host.readRegister(0x05), 0x42);
    EXPECT_EQ(host.readRegister(0x7F), 0x81);
    EXPECT_EQ(board->reg(0x05), 0x42);
    EXPECT_EQ(board->speed(), 115200u);
}

// linkSetup holds two register and value pairs, so its element 1 is the value meant for register
// 0.
struct ProbeCase {
    Family family;
    Bytes linkSetup;
};
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(zep::test::familyName(c.family), c.linkSetup);
}

class ProbeTest : public BoardTest, public ::testing::WithParamInterface<ProbeCase> {};

// The auto-set probe: 00, 00 (a write of register 0 with 0 sent in two halves),
// read register 0 expecting 0, write register 1 with 3 and read 3, write 0 and read 0.
bool probe(Host& host, int waitMs) {
    host.write({0x00});
    // The pause must stay shorter than the board's piece timeout. Were the first 00 forgotten, the
    // second would take the 0x80 after it as its value and no answer would come.
    zep::clock().sleepMs(5);
    host.write({0x00});
    host.write({0x80});
    Bytes b = host.read(1, waitMs);
    // A missing or wrong answer ends the probe here, before register 1 has been touched.
    if (b != Bytes{0x00}) return false;
    host.write({0x01, 0x03, 0x81});
    b = host.read(1, waitMs);
    if (b != Bytes{0x03}) return false;
    host.write({0x01, 0x00, 0x81});
    b = host.read(1, waitMs);
    return b == Bytes{0x00};
}

TEST_P(ProbeTest, ProbePassesAfterTheLinkSetupAtTheBoardsSpeed) {
    boot(GetParam().family);
    host.write(GetParam().linkSetup);
    // This has to come before the probe, which overwrites register 0 with 0.
    EXPECT_EQ(host.readRegister(0), GetParam().linkSetup[1]);
    EXPECT_TRUE(probe(host, 3000));
    // The fallback after a failed probe: register 0 := 0, register 1 := 3, three reads of 3.
    host.write({0x00, 0x00, 0x01, 0x03});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host.readRegister(1), 0x03);
}

INSTANTIATE_TEST_SUITE_P(Families, ProbeTest,
                         ::testing::Values(ProbeCase{Family::ZP6610, {0x00, 0x12, 0x01, 0x03}},
                                           ProbeCase{Family::ZP6620, {0x00, 0x13, 0x01, 0x00}},
                                           ProbeCase{Family::ZP6630, {0x00, 0x13, 0x01, 0x00}},
                                           ProbeCase{Family::ZP6640, {0x00, 0x13, 0x01, 0x00}}),
                         [](const auto& info) { return zep::test::familyName(info.param.family); });

// The same rate in three forms: the code for register 2, the number the board reports and the
// termios constant for the host's side.
struct SpeedCase {
    std::uint8_t code;
    std::uint32_t baud;
    speed_t speed;
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << zep::test::fieldsText(c.code, c.baud, c.speed); }

class SpeedTest : public BoardTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, SpeedCodeSwitchesTheBoardAfterThePairAndBackAgain) {
    boot(Family::ZP6630);
    const SpeedCase c = GetParam();
    host.write({0x02, c.code});  // sent at the old speed
    // Both bytes must have arrived before the host changes speed, or the rest of the pair would go
    // out at a rate the board is not yet using.
    ASSERT_TRUE(board->waitReceived(2, 3000));
    EXPECT_EQ(board->speed(), c.baud);
    host.setSpeed(c.speed);
    EXPECT_EQ(host.readRegister(2), c.code);
    host.write({0x09, 0x5A});
    EXPECT_EQ(host.readRegister(9), 0x5A);

    host.write({0x02, 0x00});
    ASSERT_TRUE(board->waitReceived(7, 3000));
    EXPECT_EQ(board->speed(), 115200u);
    host.setSpeed(B115200);
    // Register 9 was written at the other speed, so this also shows that a switch leaves the
    // registers alone.
    EXPECT_EQ(host.readRegister(9), 0x5A);
}

// The codes do not follow the order of the rates: 4 is the slowest here. Code 0, 115200, is
// covered by the way back in the test.
INSTANTIATE_TEST_SUITE_P(Codes, SpeedTest,
                         ::testing::Values(SpeedCase{4, 57600, B57600}, SpeedCase{1, 230400, B230400},
                                           SpeedCase{2, 460800, B460800}, SpeedCase{3, 921600, B921600}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.baud); });

TEST_F(BoardTest, SpeedCodeWithoutASpeedIsIgnored) {
    boot(Family::ZP6620);
    host.write({0x02, 0x05});
    // The answer comes after the pair on the same line, so the board has dealt with the bad code
    // by the time the counter is read.
    EXPECT_EQ(host.readRegister(2), 0x00);
    EXPECT_EQ(board->speed(), 115200u);
    EXPECT_EQ(board->stats().badSpeedCodes, 1u);
}

TEST_F(BoardTest, HostAtAnotherSpeedFailsTheProbeAndIsGarbled) {
    zep::sim::BoardOptions options;
    options.pieceTimeoutMs = 100;
    boot(Family::ZP6620, options);
    host.write({0x05, 0x42});
    ASSERT_EQ(host.readRegister(5), 0x42);
    // Drops the bytes that arrived intact, since the loop below expects only garbled ones.
    board->clearReceived();

    host.setSpeed(B460800);
    EXPECT_FALSE(probe(host, 100));
    auto record = board->received();
    // The probe sends 00, 00 and 80 before its first check can fail.
    ASSERT_GE(record.size(), 3u);
    board->clearReceived();
    host.write({0x05, 0x24});
    ASSERT_TRUE(board->waitReceived(2, 3000));
    const auto more = board->received();
    // The record was cleared between the two batches, so they are joined to be checked together.
    record.insert(record.end(), more.begin(), more.end());
    for (const auto& r : record) {
        EXPECT_TRUE(r.garbled);
        EXPECT_EQ(r.hostBaud, 460800u);
        EXPECT_EQ(r.boardBaud, 115200u);
    }
    EXPECT_EQ(board->reg(1), 0x00);

    // Back at the board's speed, once any half piece of garbage has expired.
    host.setSpeed(B115200);
    zep::clock().sleepMs(250);
    host.drain(0);
    // Garbage may have changed register 5, so 0x42 cannot be expected; only the 0x24 sent at the
    // wrong speed must not have arrived.
    EXPECT_NE(host.readRegister(5), 0x24);
    EXPECT_TRUE(probe(host, 3000));
}

// Had the lone 0x06 been kept, the next byte would have completed it: register 6 would hold 0x07
// and the 0x01 would start a new pair.
TEST_F(BoardTest, HalfPairIsForgottenAfterThePieceTimeout) {
    zep::sim::BoardOptions options;
    options.pieceTimeoutMs = 20;
    boot(Family::ZP6640, options);
    host.write({0x06});
    ASSERT_TRUE(board->waitReceived(1, 3000));
    // Three times the 20 ms timeout, counted from when the byte is known to have arrived.
    zep::clock().sleepMs(60);
    host.write({0x07, 0x01});
    EXPECT_EQ(host.readRegister(7), 0x01);
    EXPECT_EQ(host.readRegister(6), 0x00);
    EXPECT_EQ(board->stats().expiredPieces, 1u);
}

}  // namespace
}  // namespace zepsimtest
