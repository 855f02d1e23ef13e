// The line around the monitor: the record, injected faults, a hung firmware, the
// cable pulled, the host closing and reopening the device, pacing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <bit>
#include <chrono>
#include <string>
#include <thread>

#include "board_fixture.h"

namespace zepsimtest {
namespace {

using zep::sim::Family;

TEST_F(BoardTest, RecordHoldsEveryReceivedByteWithTheSpeedsOfTheMoment) {
    boot(Family::ZP6620);
    host.write({0x05, 0x42, 0x02, 0x01});
    ASSERT_TRUE(board->waitReceived(4, 3000));
    host.setSpeed(B230400);
    host.write({0x06, 0x07});
    ASSERT_TRUE(board->waitReceived(6, 3000));

    const auto record = board->received();
    ASSERT_EQ(record.size(), 6u);
    const Bytes sent = {0x05, 0x42, 0x02, 0x01, 0x06, 0x07};
    for (std::size_t i = 0; i < record.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record[i].sent, sent[i]);
        EXPECT_EQ(record[i].seen, sent[i]);
        EXPECT_FALSE(record[i].lost);
        EXPECT_FALSE(record[i].garbled);
        EXPECT_EQ(record[i].boardBaud, i < 4 ? 115200u : 230400u);
        EXPECT_EQ(record[i].hostBaud, i < 4 ? 115200u : 230400u);
    }
    board->clearReceived();
    EXPECT_EQ(board->receivedCount(), 0u);
    EXPECT_TRUE(board->received().empty());
}

TEST_F(BoardTest, FaultsTowardsTheHostDropAndFlipTheNextBytes) {
    boot(Family::ZP6620);
    host.write(byteCarriage({0x80, 0x00, 0x01, 0x5A}));

    zep::sim::LineFaults f;
    f.toHost.dropNext = 1;
    board->setFaults(f);
    host.write(byteCarriage({0x00, 0x00, 0x01}));
    EXPECT_EQ(host.read(1), (Bytes{0x5A}));  // the header was lost

    f = {};
    f.toHost.flipNext = 1;
    board->setFaults(f);
    host.write(byteCarriage({0x00, 0x00, 0x01}));
    const Bytes got = host.read(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::popcount(static_cast<unsigned>(got[0] ^ 0x01)), 1);
    EXPECT_EQ(got[1], 0x5A);
    EXPECT_EQ(board->faults().toHost.flipNext, 0u);
}

TEST_F(BoardTest, FaultsFromTheHostReachTheMonitor) {
    boot(Family::ZP6630);
    zep::sim::LineFaults f;
    f.fromHost.dropNext = 1;
    board->setFaults(f);
    host.write({0x05});  // lost: the board never sees a pair start
    ASSERT_TRUE(board->waitReceived(1, 3000));
    host.write({0x06, 0x42});
    EXPECT_EQ(host.readRegister(6), 0x42);
    ASSERT_TRUE(board->received()[0].lost);

    f = {};
    f.fromHost.flipNext = 1;
    board->setFaults(f);
    host.write({0x08, 0x42});  // the register number arrives with a bit flipped
    EXPECT_EQ(host.readRegister(8), 0x00);
    const auto r = board->received()[4];
    EXPECT_EQ(r.sent, 0x08);
    EXPECT_EQ(std::popcount(static_cast<unsigned>(r.seen ^ 0x08)), 1);
}

TEST_F(BoardTest, FaultRatesApplyToEveryByte) {
    boot(Family::ZP6640);
    host.write({0x05, 0x42});
    zep::sim::LineFaults f;
    f.toHost.flipRate = 1.0;
    board->setFaults(f);
    host.write({0x85, 0x85, 0x85});
    const Bytes got = host.read(3);
    ASSERT_EQ(got.size(), 3u);
    for (std::uint8_t b : got) EXPECT_EQ(std::popcount(static_cast<unsigned>(b ^ 0x42)), 1);

    f = {};
    f.toHost.dropRate = 1.0;
    board->setFaults(f);
    host.write({0x85, 0x85, 0x85});
    ASSERT_TRUE(board->waitReceived(8, 3000));
    EXPECT_TRUE(host.drain(100).empty());
}

TEST_F(BoardTest, SilentBoardRecordsButNeitherExecutesNorAnswers) {
    zep::sim::BoardOptions options;
    options.printRate = 100;
    boot(Family::ZP6620, options);
    zep::sim::LineFaults f;
    f.silent = true;
    board->setFaults(f);
    host.drain(50);
    host.write({0x05, 0x42, 0x85});
    ASSERT_TRUE(board->waitReceived(3, 3000));
    EXPECT_TRUE(host.drain(100).empty());
    EXPECT_EQ(board->reg(5), 0x00);
    EXPECT_FALSE(board->injectPrint(zep::sim::PrintPacket::line("x")));

    board->setFaults({});
    board->setPrintRate(0);
    host.drain(50);
    EXPECT_EQ(host.readRegister(5), 0x00);
}

TEST_F(BoardTest, HangUpDropsTheHostAndTheBoardComesBackWithItsState) {
    boot(Family::ZP6620);
    std::atomic<int> calls{0};
    std::string announced;
    board->onSlavePathChanged([&](const std::string& path) {
        announced = path;
        ++calls;
    });
    host.write({0x05, 0x42, 0x02, 0x01});
    ASSERT_TRUE(board->waitReceived(4, 3000));
    ASSERT_EQ(board->speed(), 230400u);

    board->hangUp(10);
    pollfd p{host.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    std::uint8_t b;
    EXPECT_LE(::read(host.fd(), &b, 1), 0);
    host.close();

    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(announced, board->slavePath());
    // The board kept its registers and its speed; the new line starts at that speed.
    ASSERT_TRUE(host.open(board->slavePath(), B230400));
    EXPECT_EQ(host.readRegister(5), 0x42);
}

TEST_F(BoardTest, HostClosingMidPairAndReopeningStartsClean) {
    boot(Family::ZP6630);
    host.write({0x05, 0x42, 0x06});  // a half pair left behind
    ASSERT_TRUE(board->waitReceived(3, 3000));
    host.close();
    ASSERT_TRUE(board->waitHostConnected(false, 3000));
    ASSERT_TRUE(host.open(board->slavePath()));
    host.write({0x07, 0x01});
    EXPECT_EQ(host.readRegister(7), 0x01);
    EXPECT_EQ(host.readRegister(5), 0x42);
    EXPECT_EQ(board->reg(6), 0x00);

    // Close and reopen with nothing pending: still served.
    host.close();
    ASSERT_TRUE(host.open(board->slavePath()));
    EXPECT_EQ(host.readRegister(7), 0x01);
}

// Whether an unprivileged process (user nobody) can open the device now.
bool nobodyCanOpen(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : (errno == EBUSY ? 1 : 3));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A host killed while it held the line for exclusive use never cleared the flag;
// the terminal keeps it while the board holds the master.
TEST_F(BoardTest, AHostKilledWithTheLineLockedDoesNotLockTheNextOneOut) {
    boot(Family::ZP6620);
    std::atomic<int> moves{0};
    board->onSlavePathChanged([&](const std::string&) { ++moves; });
    const std::string before = board->slavePath();
    ASSERT_EQ(host.readRegister(5), 0x00);
    ASSERT_EQ(::ioctl(host.fd(), TIOCEXCL), 0);
    host.close();
    ASSERT_TRUE(board->waitHostConnected(false, 3000));

    if (::geteuid() == 0) {
        // Privileged, the board clears the flag on the line everyone knows.
        ASSERT_EQ(::chmod(before.c_str(), 0666), 0);
        EXPECT_TRUE(nobodyCanOpen(before));
        EXPECT_EQ(board->slavePath(), before);
        EXPECT_EQ(moves.load(), 0);
    } else {
        // Unprivileged, it cannot: it moves to a new line and says where.
        for (int i = 0; i < 300 && moves.load() == 0; ++i) ::usleep(10000);
        EXPECT_EQ(moves.load(), 1);
    }
    ASSERT_TRUE(host.open(board->slavePath()));
    EXPECT_EQ(host.readRegister(5), 0x00);
}

TEST_F(BoardTest, PacedLineDeliversEveryByteBothWays) {
    zep::sim::BoardOptions options;
    options.pace = true;
    boot(Family::ZP6620, options);
    host.write({0x02, 0x03});
    ASSERT_TRUE(board->waitReceived(2, 3000));
    host.setSpeed(B921600);

    Bytes pairs;
    for (std::uint8_t r = 0x10; r < 0x50; ++r) {
        pairs.push_back(r);
        pairs.push_back(static_cast<std::uint8_t>(r + 1));
    }
    host.write(pairs);
    EXPECT_EQ(host.readRegister(0x4F), 0x50);
    EXPECT_EQ(host.readRegister(0x10), 0x11);

    Bytes text(2000, 'z');
    ASSERT_TRUE(board->injectPrint(zep::sim::PrintPacket::bytes(text)));
    const Bytes got = host.read(3 + text.size());
    ASSERT_EQ(got.size(), 2003u);
    EXPECT_EQ(Bytes(got.begin() + 3, got.end()), text);
}

// No stretch of traffic is carried faster than the line: idle time in one direction
// (the host talking, the board silent, or the line idle) buys no burst afterwards.
TEST_F(BoardTest, PacedLineIsNeverFasterThanItsRate) {
    zep::sim::BoardOptions options;
    options.pace = true;
    boot(Family::ZP6620, options);
    using Clock = std::chrono::steady_clock;
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / 115200);
    const auto idle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };

    // Request then reply: each register read is one byte out and one byte back.
    idle();
    constexpr int kReads = 200;
    auto t0 = Clock::now();
    for (int i = 0; i < kReads; ++i) ASSERT_EQ(host.readRegister(0x10), 0) << i;
    EXPECT_GE(Clock::now() - t0, 2 * kReads * byteTime);

    // The host writing faster than the line: the monitor gets the bytes at line rate.
    idle();
    board->clearReceived();
    const Bytes pairs(2000, 0x10);  // register 0x10 written with 0x10, again and again
    t0 = Clock::now();
    host.write(pairs);
    ASSERT_TRUE(board->waitReceived(pairs.size(), 5000));
    EXPECT_GE(Clock::now() - t0, static_cast<long>(pairs.size()) * byteTime);

    // The board saying a lot at once after a silence.
    idle();
    const Bytes text(2000, 'z');
    t0 = Clock::now();
    ASSERT_TRUE(board->injectPrint(zep::sim::PrintPacket::bytes(text)));
    ASSERT_EQ(host.read(3 + text.size()).size(), 3 + text.size());
    EXPECT_GE(Clock::now() - t0, static_cast<long>(3 + text.size()) * byteTime);
}

}  // namespace
}  // namespace zepsimtest
