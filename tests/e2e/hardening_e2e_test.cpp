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
#include <fstream>
#include <initializer_list>
#include <thread>

#include "e2e_fixture.h"
#include "link/replies.h"
#include "support/reply_lengths.h"
#include "support/tempdir.h"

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
                                           FloodCase{"ZP6610Rate50", Family::ZP6610, false, 50},
                                           FloodCase{"ZP6630Flood", Family::ZP6630, true, 0},
                                           FloodCase{"ZP6630Rate50", Family::ZP6630, false, 50},
                                           FloodCase{"ZP6640Flood", Family::ZP6640, true, 0},
                                           FloodCase{"ZP6640Rate50", Family::ZP6640, false, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply of a length the read cannot be answered with is no value: status 1, the
// report on stderr and nothing on stdout. The board never sees the request (its
// bytes are lost on the line); the reply of the case is put on the line instead.
class ReplyLengthRule : public Hardening, public ::testing::WithParamInterface<zep::test::ReplyLengthCase> {};

sim::Family simFamily(link::ChipKind kind) {
    for (const sim::Family f : {Family::ZP6610, Family::ZP6620, Family::ZP6630, Family::ZP6640})
        if (chipKindOf(f) == static_cast<int>(kind)) return f;
    return Family::ZP6620;
}

TEST_P(ReplyLengthRule, AReplyThatDoesNotFitIsReportedNotShown) {
    const zep::test::ReplyLengthCase& c = GetParam();
    boot(simFamily(c.chip));
    ASSERT_EQ(bringUp(1, false, 3000), 0) << err.str();
    // Every byte of the bring-up has reached the board before the line drops.
    (void)session->link().WriteBoardRegister(3, 0x77);
    ASSERT_TRUE(eventually([&] { return board->reg(3) == 0x77; }));
    const std::size_t before = board->receivedCount();
    sim::LineFaults faults;
    faults.fromHost.dropRate = 1.0;
    board->setFaults(faults);

    std::vector<std::uint8_t> packet;
    const std::vector<std::uint8_t> payload = c.payload();
    if (c.chip == link::ckZP6610) {
        packet = {static_cast<std::uint8_t>(payload.size()), 0, 0, 0};
        packet.insert(packet.end(), payload.begin(), payload.end());
        while (packet.size() % 4 != 0) packet.push_back(0);
    } else {
        packet = {static_cast<std::uint8_t>(payload.size())};
        packet.insert(packet.end(), payload.begin(), payload.end());
    }
    out.str("");
    err.str("");
    int status = -1;
    std::thread reader([&] { status = session->read(c.code, 0); });
    // The request has begun to go out: the tool now waits for its reply.
    const bool requested = board->waitReceived(before + 1, 3000);
    board->injectRaw(packet);
    reader.join();
    ASSERT_TRUE(requested);
    if (c.fits()) {
        EXPECT_EQ(status, 0) << err.str();
        EXPECT_EQ(out.str(), std::string(c.shown) + "\n");
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.str(), "");
        const std::string answered = "zeptool-cli: The board answered with " + std::to_string(c.length) +
                                     (c.length == 1 ? " byte" : " bytes") + " where the request expects ";
        EXPECT_EQ(err.str().rfind(answered, 0), 0u) << err.str();
        EXPECT_NE(err.str().find("the reply is not shown"), std::string::npos) << err.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyLengthRule, ::testing::ValuesIn(zep::test::ReplyLengthCases()),
                         [](const auto& info) { return zep::test::ReplyLengthCaseName(info.param); });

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
        // The I2C request sends the device A3 and the register A1 only, and its low byte
        // is the data byte of a write; the ZP6610 EEPROM's low byte likewise.
        {{"--family", "6630", "read", "9", "A0121200"},
         "ADDR A0121200 sets bits that space code 9 read on ZP6630 does not carry: its 16-bit address is "
         "the bytes A3 A1 (mask FF00FF00)"},
        {{"--family", "6640", "write", "9", "A0011200", "5A"},
         "ADDR A0011200 sets bits that space code 9 write"},
        {{"--family", "6630", "read", "9", "A0001234"}, "the low byte carries the data byte of a write"},
        {{"--family", "6640", "write", "9", "A0001201", "5A"}, "(mask FF00FF00)"},
        {{"--family", "6610", "read", "8", "50001234"},
         "space code 8 read on ZP6610 does not carry: its 24-bit address is the bytes A3 A2 A1 (mask "
         "FFFFFF00)"},
        {{"--family", "6610", "write", "8", "50001201", "7"}, "space code 8 write on ZP6610 does not carry"},
        // --verify needs a read of the space; refused before the write goes out.
        {{"--family", "6620", "write", "20", "1000", "0", "--verify"},
         "--verify cannot read the location back: space code 20 read does not exist on ZP6620; nothing was "
         "sent"},
        {{"--family", "6610", "write", "2", "0", "1", "--verify"},
         "space code 2 read does not exist on ZP6610"},
        {{"--family", "6610", "write", "6", "1234", "1", "--dotted", "--verify"},
         "space code 6 dotted read does not exist on ZP6610"},
        {{"--family", "6630", "write", "25", "0", "1", "--verify"}, "space code 25 read does not exist"},
        {{"--family", "6640", "write", "71", "12", "1", "--verify"},
         "space code 71 write does not exist on ZP6640"},
        // The pause the settings and the tool bar allow, no longer.
        {{"--family", "6630", "--delay", "1001", "read", "0", "1000"}, "--delay"},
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

// Every ADDR bit the request of a space does not carry is refused, and every one it
// carries is let through: the address reaches the board whole or not at all.
TEST(RequestFields, AddressBitsTheRequestDoesNotCarryAreRefused) {
    using link::ChipKind;
    const struct {
        ChipKind chip;
        bool write;
        int code;
        std::uint32_t address;
        bool dotted;
        const char* problem;  // part of the refusal; empty: the request can be sent
    } cases[] = {
        // I2C: device A3, register A1; A2 is never sent, A0 is the data byte of a write.
        {ChipKind::ZP6630, false, 9, 0xFF00FF00u, false, ""},
        {ChipKind::ZP6630, true, 9, 0xFF00FF00u, false, ""},
        {ChipKind::ZP6640, false, 9, 0xFF00FF00u, false, ""},
        {ChipKind::ZP6640, true, 9, 0xFF00FF00u, false, ""},
        {ChipKind::ZP6630, false, 9, 0x00010000u, false, "16-bit address is the bytes A3 A1 (mask FF00FF00)"},
        {ChipKind::ZP6630, true, 9, 0x00800000u, false, "16-bit address is the bytes A3 A1 (mask FF00FF00)"},
        {ChipKind::ZP6640, false, 9, 0x00FF0000u, false, "16-bit address is the bytes A3 A1 (mask FF00FF00)"},
        {ChipKind::ZP6640, true, 9, 0x00000001u, false, "16-bit address is the bytes A3 A1 (mask FF00FF00)"},
        {ChipKind::ZP6630, false, 9, 0x00000080u, false, "the low byte carries the data byte of a write"},
        // ZP6610 EEPROM: A3 A2 A1 sent, A0 the data byte.
        {ChipKind::ZP6610, false, 8, 0xFFFFFF00u, false, ""},
        {ChipKind::ZP6610, true, 8, 0xFFFFFF00u, false, ""},
        {ChipKind::ZP6610, false, 8, 0x00000001u, false,
         "24-bit address is the bytes A3 A2 A1 (mask FFFFFF00)"},
        {ChipKind::ZP6610, true, 8, 0x50001280u, false,
         "24-bit address is the bytes A3 A2 A1 (mask FFFFFF00)"},
        // The same codes elsewhere carry their low byte as an address.
        {ChipKind::ZP6620, false, 9, 0x000000FFu, false, ""},
        {ChipKind::ZP6610, false, 9, 0xFFFFFFFFu, false, ""},
        {ChipKind::ZP6630, true, 8, 0xFFFFFFFFu, false, ""},
        // Widths: bits above the address are named by its width.
        {ChipKind::ZP6620, false, 0, 0x0000FFFFu, false, ""},
        {ChipKind::ZP6620, false, 0, 0x00010000u, false, "is wider than the 16-bit address"},
        {ChipKind::ZP6630, false, 7, 0x0000FFFFu, true, ""},
        {ChipKind::ZP6630, false, 7, 0x00010000u, true, "is wider than the 16-bit address"},
        {ChipKind::ZP6630, false, 7, 0xFFFFFFFFu, false, ""},
        {ChipKind::ZP6640, true, 10, 0x000000FFu, false, ""},
        {ChipKind::ZP6640, true, 10, 0x00000100u, false, "is wider than the 8-bit address"},
        // A ZP6610 word space takes a byte address (the word that holds it is read).
        {ChipKind::ZP6610, false, 1, 0xFFFFFFFFu, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(link::Family(c.chip).name) + (c.write ? " write " : " read ") +
                     std::to_string(c.code) + " " + link::HexText(c.address, 8));
        const std::string problem =
            regmem::RequestProblem(c.chip, c.write, c.code, 0x5A, c.address, c.dotted);
        if (c.problem[0] == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST_F(Hardening, VerifyOfTheSelectorSpaceReadsItBackThroughCode72) {
    boot(Family::ZP6630);
    EXPECT_EQ(run({"--port", slave(), "--family", "6630", "--little-endian", "write", "71", "12", "01020304",
                   "--selector", "2", "--verify"}),
              0)
        << err.str();
    EXPECT_EQ(run({"--port", slave(), "--family", "6630", "--little-endian", "read", "72", "12", "--selector",
                   "2"}),
              0)
        << err.str();
    EXPECT_EQ(out.str(), "01020304\n");
}

// The value written is compared with the value the board holds, in either order the
// user reads values in: a good write of a word is never reported as a difference.
TEST_F(Hardening, VerifyOfAWordPassesInEitherByteOrder) {
    const struct {
        Family family;
        const char* name;
        const char* code;
    } cases[] = {{Family::ZP6610, "6610", "1"}, {Family::ZP6620, "6620", "4"}, {Family::ZP6640, "6640", "8"}};
    for (const auto& c : cases) {
        boot(c.family);
        for (const bool le : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (le ? " little-endian" : ""));
            std::vector<std::string> words{"--port", slave(), "--family", c.name};
            if (le) words.push_back("--little-endian");
            for (const char* w : {"write", c.code, "100", le ? "55667788" : "11223344", "--verify"})
                words.push_back(w);
            EXPECT_EQ(run(words), 0) << err.str();
        }
        board->stop();
    }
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

// The listing commands fail as the others do when standard output cannot take their
// lines (here a full disk: /dev/full).
TEST_F(Hardening, AListingThatCannotBeWrittenOutIsStatus1) {
    boot(Family::ZP6620);
    zep::test::writeFile(dir.file("zeptool.ini"), "[Ports]\r\nCOM5=" + slave() + "\r\n");
    zep::test::writeFile(dir.file("t.txt"), "#ZEPAT\nSLEEP(1)\n");
    const std::vector<std::vector<std::string>> commands = {
        {"ports"}, {"script", "compile", dir.file("t.txt")}, {"flash", "chips"}, {"--help"}};
    for (const auto& words : commands) {
        SCOPED_TRACE(words[0]);
        std::vector<std::string> args{"zeptool-cli"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        cli::CliEnvironment e;
        e.settingsPath = dir.file("zeptool.ini");
        e.discovery.devDir = dir.path();
        e.discovery.sysfsRoot = dir.path();
        e.flashinfPath = dir.file("Flashinf.ini");
        std::ostringstream fine;
        err.str("");
        EXPECT_EQ(cli::RunCli(static_cast<int>(argv.size()), argv.data(), fine, err, e), 0) << err.str();
        EXPECT_NE(fine.str(), "") << "the command prints something";
        std::ofstream full("/dev/full");
        ASSERT_TRUE(full.is_open());
        err.str("");
        EXPECT_EQ(cli::RunCli(static_cast<int>(argv.size()), argv.data(), full, err, e), 1);
        EXPECT_NE(err.str().find("the output could not be written"), std::string::npos) << err.str();
    }
}

// ---- the program itself, ended by signals and closed pipes ------------------------

struct Child {
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output
};

Child spawnCli(const std::vector<std::string>& words, char** envp = environ) {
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
    if (posix_spawn(&c.pid, ZEPTOOL_CLI_PROGRAM, &actions, nullptr, argv.data(), envp) != 0) c.pid = -1;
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

// The program finds its ports through the GUI's settings file in the program folder
// (here ZEPTOOL_HOME): a COM name pinned there reaches the board.
TEST_F(Hardening, TheProgramReadsTheGuisSettingsFile) {
    boot(Family::ZP6620);
    setXdata(0x1000, 0x5A);
    std::ofstream(dir.file("zeptool.ini")) << "[Ports]\nCOM9=" << slave() << "\n";
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("ZEPTOOL_HOME=", 0) != 0) vars.emplace_back(*e);
    vars.push_back("ZEPTOOL_HOME=" + dir.path());
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    Child c = spawnCli({"--port", "COM9", "--family", "6620", "read", "0", "1000"}, envp.data());
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(readLines(c.out, 1), "5A\n");
    ::close(c.out);
    EXPECT_EQ(waitExit(c.pid), 0);
}

// The program with its standard output on /dev/full: the write fails at the end,
// when the buffered lines go out, and the status says so.
TEST_F(Hardening, TheProgramsOutputOnAFullDiskIsStatus1) {
    zep::test::writeFile(dir.file("t.txt"), "#ZEPAT\nSLEEP(1)\n");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"script", "compile", dir.file("t.txt")},
          std::vector<std::string>{"--help"}}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{ZEPTOOL_CLI_PROGRAM};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, ZEPTOOL_CLI_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st)) << words[0];
        EXPECT_EQ(WEXITSTATUS(st), 1) << words[0];
    }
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

// A program killed at 921600 cannot set the board back; the next default read
// finds it there, says so, sets it back to 115200 and reads.
TEST_F(Hardening, ADefaultReadFindsABoardAKilledRunLeftAt921600) {
    sim::BoardOptions o;
    o.printRate = 200;
    boot(Family::ZP6620, o);
    board->withMemory([](BoardMemory& m) { return m.servo2[0x56] = 0x1234; });
    Child c = spawnCli({"--port", slave(), "--family", "6620", "--baud", "921600", "monitor"});
    ASSERT_GT(c.pid, 0);
    readLines(c.out, 2);
    ASSERT_EQ(board->speed(), 921600u);
    ::kill(c.pid, SIGKILL);
    ::close(c.out);
    EXPECT_EQ(waitExit(c.pid), 128 + SIGKILL);
    ASSERT_TRUE(board->waitHostConnected(false, 2000));
    ASSERT_EQ(board->speed(), 921600u) << "nothing set the board back";

    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "3", "56"}), 0) << err.str();
    EXPECT_EQ(out.str(), "3412\n");
    // Its prints reach the host garbled: the read finds no reply, or bytes cut into
    // one that does not fit.
    EXPECT_TRUE(err.str().starts_with("zeptool-cli: no reply")) << err.str();
    EXPECT_NE(
        err.str().find(" at 115200, but the board answers at 921600 (left there by a "
                       "run that did not end); setting it back to 115200 and reading again (--baud 921600 "
                       "talks to it at that speed)\n"),
        std::string::npos)
        << err.str();
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; }));
    // Back at its default speed: the next read is answered at once.
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "3", "56"}), 0) << err.str();
    EXPECT_EQ(out.str(), "3412\n");
    EXPECT_EQ(err.str().find("answers at"), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWayOut,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}, SignalCase{"ClosedPipe", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::e2e
