// The program itself: a signal that comes while a start-up message box is up ends it
// cleanly instead of killing it (the handlers are in place before the first box).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/instancelock.h"
#include "support/tempdir.h"

extern char** environ;

namespace {

using zep::test::TempDir;

TEST(StartUp, ASignalWhileTheSecondInstanceBoxIsUpEndsTheProgramCleanly) {
    TempDir run, home;
    // This test holds the single-instance lock, so the program shows its "running
    // more than one instance" box first.
    zep::InstanceLock held(run.path());
    ASSERT_FALSE(held.acquire());

    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + run.path(), "ZEPTOOL_HOME=" + home.path(),
                                    "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("ZEPTOOL_HOME=", 0) != 0 &&
            v.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = ZEPTOOL_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the box kept the program alive";
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
