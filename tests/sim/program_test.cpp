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

extern char** environ;

namespace zepsimtest {
namespace {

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
    args.insert(args.begin(), ZEPBOARD_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, ZEPBOARD_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    c.out = pipeFds[0];
    return c;
}

std::string readLine(int fd) {
    std::string line;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

std::string readAll(int fd) {
    std::string all;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
}

int finish(Child& c) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tempDir() {
    char pattern[] = "/tmp/zepboard-test-XXXXXX";
    const char* d = ::mkdtemp(pattern);
    return d ? d : "";
}

TEST(ZepboardProgram, PrintsTheDeviceFirstServesItAndCleansUpOnSigterm) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/board.tty";
    Child c = launch({"--family", "6630", "--no-pace", "--quiet-log", "--link", link});
    ASSERT_GT(c.pid, 0);
    const std::string device = readLine(c.out);
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), device);

    {
        Host host(link);
        ASSERT_TRUE(host.isOpen());
        host.write(byteCarriage({0x80, 0x00, 0x07, 0x99}));
        host.write(byteCarriage({0x00, 0x00, 0x07}));
        EXPECT_EQ(host.read(2), (Bytes{0x01, 0x99}));
    }
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(finish(c), 0);
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
    ::rmdir(dir.c_str());
}

struct BadArgs {
    std::vector<std::string> args;
    const char* message;
};

class ZepboardBadOptions : public ::testing::TestWithParam<BadArgs> {};

TEST_P(ZepboardBadOptions, RefusedWithAMessage) {
    Child c = launch(GetParam().args);
    ASSERT_GT(c.pid, 0);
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
                                           BadArgs{{"--bogus"}, "unknown option '--bogus'"}));

TEST(ZepboardProgram, RefusesToReplaceAFileThatIsNotALink) {
    const std::string dir = tempDir();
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
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace zepsimtest
