// The zepboard program: its first line, the link, the signals, bad options.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "support/params.h"
#include "support/tempdir.h"

// Runs the zepboard program as a child process and checks its output, its exit code and what it
// leaves on disk. launch joins the child's stdout and stderr in one pipe. A board that starts is
// reached by reading its first line as the device name and opening a Host on that or on the link;
// SIGTERM then ends it and finish collects the exit code. A start that is refused ends by itself,
// so there readAll runs to the end of the output before finish. Exit code 0 follows SIGTERM, 2 a
// bad option or link path, 1 an oversized flash file.
extern char** environ;

namespace zepsimtest {
namespace {

// pid stays -1 when the launch failed. The read end in out stays open until finish closes it.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the program's stdout and stderr
};

Child launch(std::vector<std::string> args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The program's path becomes argv[0]. It has to go in before the pointers below are taken,
    // since inserting moves the strings.
    args.insert(args.begin(), ZEPBOARD_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    // posix_spawn returns an error number and may leave the pid undefined on failure, so the -1 is
    // put back by hand.
    if (posix_spawn(&c.pid, ZEPBOARD_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    c.out = pipeFds[0];
    return c;
}

// Reads one byte at a time so that nothing after the newline is consumed. The newline is dropped;
// at end of output or on an error the text so far is returned, possibly empty.
std::string readLine(int fd) {
    std::string line;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

// Returns only once no write end of the pipe is open. That is why launch closes its own copy, and
// why this suits only a program that exits by itself: on a serving board it would block.
std::string readAll(int fd) {
    std::string all;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
}

// Blocks until the child has ended, so a serving board needs its signal first. A child killed by a
// signal gives -1, so an expected 0 after SIGTERM proves that the program handled the signal and
// exited normally.
int finish(Child& c) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder of a TempDir without its trailing '/'.
std::string folderOf(const zep::test::TempDir& t) { return t.path().substr(0, t.path().size() - 1); }

TEST(ZepboardProgram, PrintsTheDeviceFirstServesItAndCleansUpOnSigterm) {
    const zep::test::TempDir tmp;
    const std::string dir = folderOf(tmp);
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/board.tty";
    Child c = launch({"--family", "6630", "--no-pace", "--quiet-log", "--link", link});
    ASSERT_GT(c.pid, 0);
    const std::string device = readLine(c.out);
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    char target[256] = {};
    // readlink adds no terminator; the zeroed buffer with one byte held back supplies it.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), device);

    {
        Host host(link);
        ASSERT_TRUE(host.isOpen());
        // The first message carries 0x99 for 0x0007 and the second names the same place without a
        // value; the 0x99 comes back as the last byte of the answer.
        host.write(byteCarriage({0x80, 0x00, 0x07, 0x99}));
        host.write(byteCarriage({0x00, 0x00, 0x07}));
        EXPECT_EQ(host.read(2), (Bytes{0x01, 0x99}));
    }
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(finish(c), 0);
    struct stat st {};
    // lstat looks at the link itself, so a dangling link left behind would still be found and fail
    // the test.
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
}

// message need only occur somewhere in the output, not make up the whole of it.
struct BadArgs {
    std::vector<std::string> args;
    const char* message;
};
void PrintTo(const BadArgs& c, std::ostream* os) { *os << zep::test::fieldsText(c.args, c.message); }

class ZepboardBadOptions : public ::testing::TestWithParam<BadArgs> {};

TEST_P(ZepboardBadOptions, RefusedWithAMessage) {
    Child c = launch(GetParam().args);
    ASSERT_GT(c.pid, 0);
    // Reading to the end before waiting keeps the child from blocking on a full pipe.
    const std::string out = readAll(c.out);
    EXPECT_EQ(finish(c), 2);
    EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
    EXPECT_EQ(out.find("/dev/pts/"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Options, ZepboardBadOptions,
                         ::testing::Values(BadArgs{{"--family", "6650"},
                                                   "unknown family '6650' (use 6610, 6620, 6630 or 6640)"},
                                           BadArgs{{"--family"}, "--family needs a value"},
                                           BadArgs{{"--print-rate", "fast"}, "--print-rate needs a number"},
                                           BadArgs{{"--seed", "-1"}, "--seed needs a number"},
                                           BadArgs{{"--bogus"}, "unknown option '--bogus'"},
                                           BadArgs{{"--chip", "AM29XX"}, "unknown flash chip 'AM29XX'"},
                                           BadArgs{{"--time-factor", "fast"}, "--time-factor needs a number"},
                                           BadArgs{{"--stuck-bit", "100:8"}, "--stuck-bit needs ADDR:BIT"},
                                           BadArgs{{"--flashinf", "/nonexistent/Flashinf.ini"},
                                                   "cannot read /nonexistent/Flashinf.ini"}),
                         [](const auto& info) {
                             // gtest needs a unique name per case. Joining all the arguments keeps
                             // "--family 6650" apart from "--family" without a value.
                             std::string all;
                             for (const std::string& a : info.param.args) all += a + " ";
                             return zep::test::wordsName(all);
                         });

// Programs bytes at 0x1000 of a ZP6620 board's loader and reads them back: link set-up
// (handshake), the loader's F0 with pattern 55, a burst one below 0x1000.
Bytes programAndRead(Host& host, const Bytes& data) {
    // Addresses go out low byte first in registers 0x21 to 0x23: FF 0F 00 is 0x000FFF. Register
    // 0x25 takes the length less one, so three bytes send 2, and data must hold 1 to 256 bytes.
    Bytes out = {0x00, 0x10,
                 0x20, 0x03,
                 0x2A, 0x1B,
                 0x21, 0x55,
                 0x22, 0x55,
                 0x23, 0x00,
                 0x28, 0xF0,
                 0x21, 0xFF,
                 0x22, 0x0F,
                 0x23, 0x00,
                 0x25, static_cast<std::uint8_t>(data.size() - 1),
                 0x24};
    for (std::uint8_t b : data) out.push_back(b);
    host.write(out);
    // One byte comes back per byte sent, and it is the chip's content, not an echo: 0xFF sent over
    // 0x11 answers 0x11.
    return host.read(data.size());
}

// Two runs share one image file. Programming only clears bits, so the second run's four 0xFF leave
// 11 22 33 from the first run, and the fourth byte, never programmed before, reads 0xFF.
TEST(ZepboardProgram, FlashFileKeepsTheChipAcrossRuns) {
    const zep::test::TempDir tmp;
    const std::string dir = folderOf(tmp);
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/flash.bin";
    {
        Child c =
            launch({"--family", "6620", "--no-pace", "--quiet-log", "--chip", "MX29F001B", "--flash", image});
        ASSERT_GT(c.pid, 0);
        Host host(readLine(c.out));
        ASSERT_TRUE(host.isOpen());
        EXPECT_EQ(programAndRead(host, {0x11, 0x22, 0x33}), (Bytes{0x11, 0x22, 0x33}));
        host.close();
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(finish(c), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // The file holds the whole chip, 0x20000 = 131072 bytes, although only three were programmed.
    EXPECT_EQ(st.st_size, 0x20000);
    {
        Child c =
            launch({"--family", "6620", "--no-pace", "--quiet-log", "--chip", "MX29F001B", "--flash", image});
        Host host(readLine(c.out));
        ASSERT_TRUE(host.isOpen());
        // Programming 0xFF over them reads back what the file kept.
        EXPECT_EQ(programAndRead(host, {0xFF, 0xFF, 0xFF, 0xFF}), (Bytes{0x11, 0x22, 0x33, 0xFF}));
        host.close();
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(finish(c), 0);
    }
    // A file larger than the chip is refused and left alone.
    FILE* f = std::fopen(image.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputc(0x00, f);
    std::fclose(f);
    // No signal is sent here: the extra byte makes 131073, one more than this chip holds, and the
    // program ends by itself.
    Child c = launch({"--family", "6620", "--no-pace", "--chip", "SST39SF010", "--flash", image});
    const std::string out = readAll(c.out);
    EXPECT_EQ(finish(c), 1);
    EXPECT_NE(out.find("holds 131073 bytes, more than the 131072 of the chip"), std::string::npos) << out;
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // Still the size with the extra byte, so the refused run did not cut the file down to the
    // chip.
    EXPECT_EQ(st.st_size, 0x20001);
}

// A path given to --link that already names a regular file must stop the start with exit code 2.
TEST(ZepboardProgram, RefusesToReplaceAFileThatIsNotALink) {
    const zep::test::TempDir tmp;
    const std::string dir = folderOf(tmp);
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/settings.ini";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me\n", f);
    std::fclose(f);

    Child c = launch({"--link", file});
    const std::string out = readAll(c.out);
    EXPECT_EQ(finish(c), 2);
    EXPECT_NE(out.find("exists and is not a symbolic link"), std::string::npos) << out;
    struct stat st {};
    // lstat does not follow links, so a link put in the file's place would show up as one and fail
    // the check below.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace zepsimtest
