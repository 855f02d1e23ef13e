// zeptool-cli against boards that print all the time and users that type anything:
// a reading is right or it is an error, arguments are checked before the port is
// touched, and every way out returns the board to 115200.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "e2e_fixture.h"

extern char** environ;

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;

class Hardening : public CliTest {
protected:
    void setXdata(std::uint16_t a, std::uint8_t v) {
        board->withMemory([&](BoardMemory& m) {
            m.xdata[a] = v;
            return 0;
        });
    }
};

// Many reads of a known value against a flooding board and one printing fast, with
// a speed change before every other one. None may give a wrong value with status 0.
struct FloodCase {
    const char* name;
    Family family;
    bool flood;
    unsigned printRate;
};
void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, familyText(c.family), c.flood, c.printRate);
}

class FloodReads : public Hardening, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodReads, NeverReportAWrongValue) {
    const FloodCase& c = GetParam();
    sim::BoardOptions o;
    o.pace = true;
    o.flood = c.flood;
    o.printRate = c.printRate;
    o.recordReceived = false;
    boot(c.family, o);
    const bool zp6610 = c.family == Family::ZP6610;
    // ZP6610 reads RISC DRAM (code 1) at 1000; the others XDATA (code 0) at 1000.
    if (zp6610)
        board->withMemory([](BoardMemory& m) {
            m.dram.write32(0x1000, 0x12A7C35Eu);
            return 0;
        });
    else
        setXdata(0x1000, 0xA7);
    const std::string family = std::to_string(sim::familyNumber(c.family));
    // Little endian unticked: the last byte received is the most significant.
    const std::string expected = zp6610 ? "5EC3A712\n" : "A7\n";
    const char* speeds[] = {"115200", "921600", "115200", "460800"};
    int right = 0, failed = 0, wrong = 0;
    constexpr int kReads = 8;
    for (int i = 0; i < kReads; ++i) {
        const int status = run({"--port", slave(), "--family", family, "--baud", speeds[i % 4], "--timeout",
                                "3000", "read", zp6610 ? "1" : "0", "1000"});
        if (status != 0) {
            ++failed;
        } else if (out.str() == expected)
            ++right;
        else {
            ++wrong;
            ADD_FAILURE() << "read " << i << " gave " << out.str();
        }
        ASSERT_TRUE(status == 0 || status == 1) << err.str();
    }
    std::printf("[ tally    ] %s: %d reads, %d right, %d failed cleanly, %d wrong\n", c.name, kReads, right,
                failed, wrong);
    EXPECT_EQ(wrong, 0);
    // A read may fail cleanly now and then (a command byte garbled by the speed
    // change on a line that never rests, or a host slowed down by a loaded machine or
    // a sanitizer), but half of them give the value at the least.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_GE(right, 1);
#else
    EXPECT_GE(right, kReads / 2);
#endif
    EXPECT_EQ(board->speed(), 115200u) << "every run leaves the board at its default speed";
}

INSTANTIATE_TEST_SUITE_P(Boards, FloodReads,
                         ::testing::Values(FloodCase{"ZP6620Flood", Family::ZP6620, true, 0},
                                           FloodCase{"ZP6620Rate50", Family::ZP6620, false, 50},
                                           FloodCase{"ZP6610Flood", Family::ZP6610, true, 0},
                                           FloodCase{"ZP6630Rate50", Family::ZP6630, false, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hardening, ArgumentsAreCheckedBeforeThePortIsOpened) {
    boot(Family::ZP6620);
    board->clearReceived();
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"--family", "6620", "read", "0", "10000"}, "ADDR 10000 is wider than the 16-bit address"},
        {{"--family", "6620", "write", "1", "100", "1"}, "ADDR 100 is wider than the 8-bit address"},
        {{"--family", "6620", "write", "0", "1000", "100"}, "DATA 100 is wider than the 8-bit data"},
        {{"--family", "6620", "write", "3", "12", "12345"}, "DATA 12345 is wider than the 16-bit data"},
        {{"--family", "6620", "write", "6", "21234", "5C", "--dotted"},
         "ADDR 21234 is wider than the 16-bit"},
        {{"--family", "6630", "write", "72", "100", "1", "--selector", "1"},
         "space code 72 write does not exist"},
        {{"--family", "6620", "send", "a5 123"}, "\"123\" is not one or two hexadecimal digits"},
        {{"--family", "6620", "send", "a5 0x1"}, "\"0x1\" is not one or two hexadecimal digits"},
        {{"--family", "6620", "frobnicate", "1"}, "\"frobnicate\""},
        {{"--family", "6620", "reed", "0", "1000"},
         "\"reed\" is not one of ports, read, write, send, monitor, dump, load, script"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"--port", slave()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), 2) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    EXPECT_EQ(run({"--port", "", "read", "0", "0"}), 2);
    EXPECT_NE(err.str().find("--port needs a device path"), std::string::npos) << err.str();
    EXPECT_TRUE(board->received().empty()) << "no port was opened";
}

TEST_F(Hardening, APortThatIsNoSerialDeviceIsSaidSo) {
    const std::string file = dir.file("plain.bin");
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {file, dir.path(), fifo, std::string("/dev/null")}) {
        EXPECT_EQ(run({"--port", path, "--family", "6620", "read", "0", "1000"}), 1) << path;
        EXPECT_NE(err.str().find(path + ": not a serial device"), std::string::npos) << err.str();
    }
}

TEST_F(Hardening, WriteVerifyReadsBackAndFailsWhenTheLocationDiffers) {
    boot(Family::ZP6620);
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "write", "0", "1000", "5A", "--verify"}), 0)
        << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.xdata[0x1000]; }), 0x5A);

    // The write's eight bytes (50 80 50 10 50 00 50 3C) are lost on the line: the
    // board keeps 5A, and the read-back says so.
    ASSERT_EQ(bringUp(), 0) << err.str();
    // Every byte of the bring-up has reached the board before the faults begin.
    (void)session->link().WriteBoardRegister(3, 0x77);
    ASSERT_TRUE(eventually([&] { return board->reg(3) == 0x77; }));
    sim::LineFaults faults;
    faults.fromHost.dropNext = 8;
    board->setFaults(faults);
    EXPECT_EQ(session->write(0, 0x1000, 0x3C, {}, true), 1);
    EXPECT_NE(err.str().find("verify failed: wrote 3C, read back 5A"), std::string::npos) << err.str();
}

TEST_F(Hardening, AValueThatCannotBeWrittenOutIsStatus1) {
    boot(Family::ZP6620);
    setXdata(0x1000, 0x42);
    std::ostringstream closed;
    closed.setstate(std::ios::badbit);
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "0", "1000"}, &closed), 1);
    EXPECT_NE(err.str().find("the output could not be written"), std::string::npos) << err.str();
    EXPECT_EQ(board->speed(), 115200u);
}

// ---- the program itself, ended by signals and closed pipes ------------------------

struct Child {
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output
};

Child spawnCli(const std::vector<std::string>& words) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args{ZEPTOOL_CLI_PROGRAM};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, ZEPTOOL_CLI_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// Reads what the child writes until n lines have come (or it ends).
std::string readLines(int fd, int n) {
    std::string s;
    char ch;
    while (n > 0 && ::read(fd, &ch, 1) == 1) {
        s += ch;
        if (ch == '\n') --n;
    }
    return s;
}

int waitExit(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

struct SignalCase {
    const char* name;
    int signal;  // 0: the reader closes the pipe
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << zep::test::fieldsText(c.name, c.signal); }

class EveryWayOut : public Hardening, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EveryWayOut, PutsTheBoardBackAt115200AndReleasesThePort) {
    sim::BoardOptions o;
    o.printRate = 200;
    boot(Family::ZP6620, o);
    const std::string settings = dir.file("zeptool.ini");
    Child c = spawnCli({"--port", slave(), "--family", "6620", "--baud", "921600", "monitor"});
    ASSERT_GT(c.pid, 0);
    // Two log lines: the link is up at 921600.
    const std::string lines = readLines(c.out, 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_EQ(board->speed(), 921600u);
    if (GetParam().signal != 0) ::kill(c.pid, GetParam().signal);
    ::close(c.out);  // for the pipe case, the only way out
    const int status = waitExit(c.pid);
    EXPECT_NE(status, -1) << "the program ended";
    EXPECT_LT(status, 128) << "ended by itself, not killed";
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; }));
    EXPECT_TRUE(board->waitHostConnected(false, 2000)) << "the port is released";
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWayOut,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}, SignalCase{"ClosedPipe", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::e2e
