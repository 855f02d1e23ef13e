// The program folder and the settings file path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "common/progfolder.h"
#include "support/tempdir.h"

namespace {

using zep::test::TempDir;

// Sets or clears ZEPTOOL_HOME for one test and puts the old value back.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("ZEPTOOL_HOME")) saved = v;
    }
    void TearDown() override {
        if (saved)
            ::setenv("ZEPTOOL_HOME", saved->c_str(), 1);
        else
            ::unsetenv("ZEPTOOL_HOME");
    }
    std::optional<std::string> saved;
    TempDir dir;
};

TEST_F(ProgramFolderTest, EnvironmentOverrideGetsATrailingSlashAndIsCreated) {
    const std::string home = dir.path() + "nested/home";
    ::setenv("ZEPTOOL_HOME", home.c_str(), 1);
    EXPECT_EQ(zep::ProgramFolder(), home + "/");
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    ::setenv("ZEPTOOL_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(zep::ProgramFolder(), dir.path());
    EXPECT_EQ(zep::SettingsPath(), dir.path() + "common_tests.ini");
}

TEST_F(ProgramFolderTest, WritableExecutableFolderIsTheProgramFolder) {
    ::unsetenv("ZEPTOOL_HOME");
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder(exe);
    folder.erase(folder.rfind('/') + 1);
    ASSERT_EQ(::access(folder.c_str(), W_OK), 0) << "the build folder should be writable";
    EXPECT_EQ(zep::ProgramFolder(), folder);
    EXPECT_EQ(zep::ExecutableBaseName(), "common_tests");
    EXPECT_EQ(zep::SettingsPath(), folder + "common_tests.ini");
}

// zeptool-cli reads the settings file of the GUI it comes with, under any name the
// pair is installed as.
TEST(SettingsFileName, TheCommandLineCompanionSharesTheGuisFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"zeptool", "zeptool.ini"},
        {"zeptool-cli", "zeptool.ini"},
        {"zeptool-nightly", "zeptool-nightly.ini"},
        {"zeptool-nightly-cli", "zeptool-nightly.ini"},
        {"zeptool-cli-old", "zeptool-cli-old.ini"},  // only a last "-cli" names the companion
        {"-cli", "-cli.ini"},
    };
    for (const auto& [base, file] : cases) EXPECT_EQ(zep::SettingsFileName(base), file) << base;
}

}  // namespace
