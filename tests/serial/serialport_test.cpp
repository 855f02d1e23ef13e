// TermiosSerialPort on pseudo-terminals: the test keeps the master end and plays the board.
#include "platform/serialport_termios.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "pty_pair.h"

namespace {

using zep::IoResult;
using zep::PortError;
using zep::TermiosSerialPort;
using zep::test::PtyPair;

// Neighbouring 256-byte blocks differ, so a lost block shows up. The factor 7 alone would repeat
// after 256 bytes; i / 251 adds one more every 251 bytes. At i = 0 the byte is 0, at i = 256 it is
// (1792 + 1) & 0xFF = 1.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return v;
}

// Reads from the port until n bytes came or a read returns nothing within 1 s.
std::vector<std::uint8_t> readPort(TermiosSerialPort& port, std::size_t n) {
    std::vector<std::uint8_t> got;
    std::uint8_t buf[4096];
    while (got.size() < n) {
        // The request is capped at what is still missing, so bytes beyond n stay queued for the
        // test's next read. An error ends the loop as silence does; the caller notices either by
        // the short result.
        IoResult r = port.read(buf, std::min(sizeof buf, n - got.size()), 1000);
        if (!r.ok() || r.count == 0) break;
        got.insert(got.end(), buf, buf + r.count);
    }
    return got;
}

class SerialPortTest : public ::testing::Test {
protected:
    // An ASSERT that fails in SetUp keeps the test body from running, so the tests may take an
    // open port at the default speed for granted.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(port.open(pty.slavePath()), PortError::None);
    }
    // Members are destroyed in reverse order: the port goes first, while the PtyPair still exists,
    // so pty has to stay declared above it.
    PtyPair pty;
    TermiosSerialPort port;
};

TEST_F(SerialPortTest, OpensRaw8N1WithoutFlowControlAt115200) {
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.device(), pty.slavePath());
    termios t = pty.slaveSettings();
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With both at 0 the kernel's read returns at once with whatever is queued, so the timeout
    // given to port.read has to be waited out elsewhere, not by the terminal driver.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B115200));
    EXPECT_EQ(port.speed(), 115200u);
}

// Every byte value crosses both ways unchanged: no CR/LF mapping, no XON/XOFF, no
// signal characters, no output processing.
TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

    ASSERT_TRUE(pty.writeMaster(all));
    EXPECT_EQ(readPort(port, 256), all);

    IoResult w = port.write(all.data(), all.size());
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.count, 256u);
    // LF is sent once more on its own because writeByte is a separate call. Were output processing
    // to turn LF into CR LF, an extra 0x0D would shift all that follows it.
    EXPECT_EQ(port.writeByte(0x0A).count, 1u);
    std::vector<std::uint8_t> expected = all;
    expected.push_back(0x0A);
    EXPECT_EQ(pty.readMaster(257), expected);
}

TEST_F(SerialPortTest, EachSupportedSpeedReachesTheLine) {
    const struct {
        std::uint32_t baud;
        speed_t code;
    } cases[] = {{57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        // While open: at once.
        ASSERT_EQ(port.setSpeed(c.baud), PortError::None);
        EXPECT_EQ(port.speed(), c.baud);
        EXPECT_EQ(pty.slaveSpeed(), c.code);
        // While closed: at the next open.
        port.close();
        // 57600 goes in first so that the next call has something to replace: the open must take
        // the speed set last, not one remembered from before.
        ASSERT_EQ(port.setSpeed(57600), PortError::None);
        ASSERT_EQ(port.setSpeed(c.baud), PortError::None);
        ASSERT_EQ(port.open(pty.slavePath()), PortError::None);
        EXPECT_EQ(pty.slaveSpeed(), c.code);
        termios t = pty.slaveSettings();
        EXPECT_EQ(cfgetispeed(&t), c.code);
    }
}

TEST_F(SerialPortTest, UnsupportedSpeedIsRefusedAndChangesNothing) {
    ASSERT_EQ(port.setSpeed(230400), PortError::None);
    // termios has constants for 9600 and 38400, yet the port refuses them too; 115201 shows that a
    // near miss isn't rounded to the supported 115200.
    for (std::uint32_t baud : {0u, 9600u, 38400u, 115201u, 1000000u, 4000000u}) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(port.setSpeed(baud), PortError::BadSpeed);
        EXPECT_EQ(port.speed(), 230400u);
        EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B230400));
    }
    port.close();
    // A refusal while closed must not leave 9600 behind for the next open, which would apply it to
    // the line: 230400 still has to arrive.
    EXPECT_EQ(port.setSpeed(9600), PortError::BadSpeed);
    ASSERT_EQ(port.open(pty.slavePath()), PortError::None);
    EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B230400));
}

TEST_F(SerialPortTest, SecondOpenOfTheSameDeviceIsBusyUntilTheFirstCloses) {
    auto link = std::filesystem::temp_directory_path() / ("zep-pty-link-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slavePath(), link);

    EXPECT_TRUE(pty.slaveExclusive());
    TermiosSerialPort other;
    EXPECT_EQ(other.open(pty.slavePath()), PortError::Busy);
    EXPECT_FALSE(other.isOpen());
    EXPECT_EQ(other.open(link.string()), PortError::Busy);  // another name, same device

    // The refused attempts left the first user's line alone.
    ASSERT_TRUE(pty.writeMaster({0x11, 0x13, 0x0D}));
    // These three bytes would suffer first from a changed line: IXON would swallow 0x11 and 0x13,
    // and ICRNL would turn 0x0D into 0x0A.
    EXPECT_EQ(readPort(port, 3), (std::vector<std::uint8_t>{0x11, 0x13, 0x0D}));

    // Closing clears the flag, which a pty would otherwise keep for the next opener.
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(pty.slaveExclusive());
    EXPECT_EQ(other.open(pty.slavePath()), PortError::None);
    std::filesystem::remove(link);
}

// A line let go within a second (another program's brief hold) is opened after all.
TEST_F(SerialPortTest, ALineLetGoWithinASecondIsOpened) {
    // Only this thread touches port until the join; the main thread works on other. The open is
    // meant to start while the line is still held, and it must keep trying until the close after
    // 200 ms.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        port.close();
    });
    TermiosSerialPort other;
    const PortError e = other.open(pty.slavePath());
    release.join();
    EXPECT_EQ(e, PortError::None);
    EXPECT_TRUE(other.isOpen());
}

TEST_F(SerialPortTest, OpeningAnotherDeviceReleasesTheFirst) {
    PtyPair second;
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(port.open(second.slavePath()), PortError::None);
    EXPECT_EQ(port.device(), second.slavePath());

    TermiosSerialPort other;
    EXPECT_EQ(other.open(pty.slavePath()), PortError::None);
    EXPECT_EQ(other.open(second.slavePath()), PortError::Busy);
}

TEST(SerialPortOpen, FailuresNameTheCauseAndLeaveThePortClosed) {
    auto dir = std::filesystem::temp_directory_path() / ("zep-serial-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before it is opened as a port.
    std::ofstream(dir / "plain.txt") << "not a tty";

    const struct {
        std::string path;
        PortError expected;
    } cases[] = {
        {(dir / "missing").string(), PortError::NotFound},
        {(dir / "missing" / "deeper").string(), PortError::NotFound},
        {(dir / "plain.txt").string(), PortError::NotSerial},
        {dir.string(), PortError::NotSerial},
        {"", PortError::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TermiosSerialPort port;
        EXPECT_EQ(port.open(c.path), c.expected);
        EXPECT_FALSE(port.isOpen());
        std::uint8_t b = 0;
        // After a failed open the port answers as one never opened does: Closed, not the cause of
        // the failed open again.
        EXPECT_EQ(port.read(&b, 1, 0).error, PortError::Closed);
    }
    std::filesystem::remove_all(dir);
}

TEST(SerialPortOpen, DeviceTheUserMayNotOpenIsAccessDenied) {
    // Permission bits don't stop root, for whom the open below would succeed despite mode 0.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens every device";
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
    TermiosSerialPort port;
    EXPECT_EQ(port.open(pty.slavePath()), PortError::AccessDenied);
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPortClosed, EveryOperationReportsClosed) {
    TermiosSerialPort port;
    std::uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.write(buf, 4).error, PortError::Closed);
    EXPECT_EQ(port.write(buf, 4).count, 0u);
    EXPECT_EQ(port.writeByte(1).error, PortError::Closed);
    EXPECT_EQ(port.read(buf, 4, 50).error, PortError::Closed);
    // purge returns nothing to compare; it and the final close are here to show that both can be
    // called on a port that was never opened.
    port.purge();
    EXPECT_EQ(port.inQueue(), 0u);
    EXPECT_EQ(port.outQueue(), 0u);
    port.close();
}

TEST_F(SerialPortTest, ZeroTimeoutReadSeesBytesWrittenJustBefore) {
    std::uint8_t buf[16];
    // An empty line is no error: ok with a count of 0, which callers must tell apart from Closed
    // or HungUp.
    IoResult none = port.read(buf, sizeof buf, 0);
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.count, 0u);

    ASSERT_TRUE(pty.writeMaster({0x80, 0x00, 0x03}));
    // Room for two of the three bytes: the third must stay queued for the next read instead of
    // being dropped.
    IoResult first = port.read(buf, 2, 0);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(first.count, 2u);
    EXPECT_EQ(buf[0], 0x80);
    EXPECT_EQ(buf[1], 0x00);
    IoResult rest = port.read(buf, sizeof buf, 0);
    ASSERT_EQ(rest.count, 1u);
    EXPECT_EQ(buf[0], 0x03);
    EXPECT_EQ(port.read(buf, sizeof buf, 0).count, 0u);
}

TEST_F(SerialPortTest, ReadWithTimeoutWaitsForLateBytesAndReturnsEmptyWhenNoneCome) {
    std::uint8_t buf[16];
    IoResult quiet = port.read(buf, sizeof buf, 30);
    EXPECT_TRUE(quiet.ok());
    EXPECT_EQ(quiet.count, 0u);

    std::thread board([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.writeMaster({0x42});
    });
    // One byte is enough to satisfy a request for 16. The 5000 ms is a ceiling with room for a
    // slow machine, while the byte is sent after about 30 ms.
    IoResult late = port.read(buf, sizeof buf, 5000);
    board.join();
    EXPECT_TRUE(late.ok());
    ASSERT_EQ(late.count, 1u);
    EXPECT_EQ(buf[0], 0x42);
}

// Far more than the pty holds: the first write call stops short and the rest must
// follow once the board reads again.
TEST_F(SerialPortTest, LongWriteContinuesAfterTheQueueFills) {
    const auto data = pattern(1 << 20);
    std::vector<std::uint8_t> received;
    std::thread board([&] {
        // Let the writer run into the full queue before anything is taken out.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        received = pty.readMaster(data.size(), 3000);
    });
    IoResult w = port.write(data.data(), data.size());
    board.join();
    EXPECT_TRUE(w.ok()) << zep::portErrorText(w.error);
    EXPECT_EQ(w.count, data.size());
    ASSERT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST_F(SerialPortTest, WriteToALineThatTakesNothingGivesUpWithTheCountThatWent) {
    // Nobody reads the master during this write, so the pty fills up and stays full; the short
    // limit ends the write soon after.
    port.setWriteStallLimitMs(20);
    const auto data = pattern(1 << 20);
    IoResult w = port.write(data.data(), data.size());
    // The master is still open, so this is Io and not HungUp. The count lies strictly between
    // nothing and all: the part that fitted.
    EXPECT_EQ(w.error, PortError::Io);
    ASSERT_GT(w.count, 0u);
    ASSERT_LT(w.count, data.size());

    // Exactly the bytes reported as written are on the line.
    auto received = pty.readMaster(data.size(), 100);
    ASSERT_EQ(received.size(), w.count);
    // std::equal with three iterators trusts data to be at least as long as received, which the
    // size checks above have settled.
    EXPECT_TRUE(std::equal(received.begin(), received.end(), data.begin()));
}

TEST_F(SerialPortTest, ClosedMasterIsReportedAsHangUpOnEveryCall) {
    pty.closeMaster();
    std::uint8_t buf[16];
    // Would take 10 s if the hang-up were mistaken for a quiet line.
    EXPECT_EQ(port.read(buf, sizeof buf, 10000).error, PortError::HungUp);
    EXPECT_EQ(port.read(buf, sizeof buf, 10000).error, PortError::HungUp);
    EXPECT_EQ(port.read(buf, sizeof buf, 0).error, PortError::HungUp);
    const std::uint8_t out[2] = {0x50, 0x00};
    EXPECT_EQ(port.write(out, 2).error, PortError::HungUp);
    EXPECT_EQ(port.writeByte(0x80).error, PortError::HungUp);
    EXPECT_TRUE(port.isOpen());  // the caller decides when to close
    port.close();
}

TEST_F(SerialPortTest, HangUpWakesAWaitingRead) {
    std::thread cable([&] {
        // The delay lets the read below start waiting before the master goes, so the hang-up has
        // to end a wait already under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.closeMaster();
    });
    std::uint8_t buf[16];
    IoResult r = port.read(buf, sizeof buf, 10000);
    cable.join();
    EXPECT_EQ(r.error, PortError::HungUp);
    EXPECT_EQ(r.count, 0u);
}

TEST_F(SerialPortTest, PurgeDiscardsWhatHasArrived) {
    ASSERT_TRUE(pty.writeMaster({1, 2, 3, 4, 5}));
    EXPECT_EQ(port.inQueue(), 5u);
    EXPECT_EQ(port.outQueue(), 0u);
    port.purge();
    EXPECT_EQ(port.inQueue(), 0u);
    std::uint8_t buf[8];
    EXPECT_EQ(port.read(buf, sizeof buf, 0).count, 0u);

    // The line still works afterwards.
    ASSERT_TRUE(pty.writeMaster({6}));
    IoResult r = port.read(buf, sizeof buf, 1000);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(buf[0], 6);
}

// A reopen starts with nothing from before: a pseudo-terminal keeps what the board
// said while the port was closed, and its end need not join what comes next.
TEST_F(SerialPortTest, ReopenStartsWithNothingFromBefore) {
    ASSERT_TRUE(pty.writeMaster({0xB0, 0x17, 'x'}));
    port.close();
    // The second batch reaches the line while the port is closed. Had open not dropped both
    // batches, the read below would begin with 0xB0 or 'y' instead of 0xA0.
    ASSERT_TRUE(pty.writeMaster({'y', 'z'}));
    ASSERT_EQ(port.open(pty.slavePath()), PortError::None);
    EXPECT_EQ(port.inQueue(), 0u);
    ASSERT_TRUE(pty.writeMaster({0xA0}));
    std::uint8_t buf[8];
    const IoResult r = port.read(buf, sizeof buf, 1000);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(buf[0], 0xA0);
}

}  // namespace
