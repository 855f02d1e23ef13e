// The single-instance lock "NEW_ZEPTOOL".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/instancelock.h"
#include "support/tempdir.h"

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    zep::test::TempDir dir;
    // Drops the slash at the end of the path. It is initialised from dir and so must stay declared
    // after it.
    const std::string folder = dir.path().substr(0, dir.path().size() - 1);
};

TEST_F(InstanceLockTest, SecondHolderSeesTheFirstUntilItIsReleased) {
    auto first = std::make_unique<zep::InstanceLock>(folder);
    EXPECT_EQ(first->path(), folder + "/NEW_ZEPTOOL.lock");
    // acquire() returns true when another holder exists, so false is the good result here.
    EXPECT_FALSE(first->acquire());
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(first->acquire());  // already ours

    zep::InstanceLock second(folder + "/");
    EXPECT_EQ(second.path(), folder + "/NEW_ZEPTOOL.lock");
    // Both objects live in one process, so the lock must belong to the object and not to the
    // process.
    EXPECT_TRUE(second.acquire());
    EXPECT_FALSE(second.held());

    // Destroying the holder releases the lock, and second can then take it with another try.
    first.reset();
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.held());
}

TEST_F(InstanceLockTest, AnotherProcessSeesTheLock) {
    zep::InstanceLock lock(folder);
    ASSERT_FALSE(lock.acquire());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, 0 for a lock seen. _exit skips the exit handlers
    // and the destructors of what it inherited, among them its copy of lock.
    if (child == 0) {
        zep::InstanceLock other(folder);
        ::_exit(other.acquire() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(InstanceLockTest, UnusableFolderMeansNoOtherInstance) {
    // The lock file cannot be created there. acquire() answers false just as on success, and only
    // held() tells the two apart.
    zep::InstanceLock lock(folder + "/missing");
    EXPECT_FALSE(lock.acquire());
    EXPECT_FALSE(lock.held());
}

// Puts an environment variable back as it was.
class EnvRestore {
public:
    explicit EnvRestore(const char* name) : name_(name) {
        // Copied, because a later setenv may invalidate the pointer getenv returned.
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~EnvRestore() {
        if (value_)
            ::setenv(name_, value_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set, which differs from being set to an empty text.
    std::optional<std::string> value_;
};

TEST_F(InstanceLockTest, DefaultFolderFollowsTheRuntimeDirectory) {
    EnvRestore runtime("XDG_RUNTIME_DIR"), tmp("TMPDIR");
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(zep::InstanceLock().path(), folder + "/NEW_ZEPTOOL.lock");
    ::setenv("XDG_RUNTIME_DIR", (folder + "/missing").c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    // A runtime directory that does not exist is passed over for TMPDIR.
    EXPECT_EQ(zep::InstanceLock().path(), folder + "/NEW_ZEPTOOL.lock");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    // With neither variable set the path falls back to /tmp; only the path is asked for, and no
    // lock is taken.
    EXPECT_EQ(zep::InstanceLock().path(), "/tmp/NEW_ZEPTOOL.lock");
}

}  // namespace
