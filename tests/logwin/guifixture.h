// What every window test needs: a temporary program folder, a clock standing at
// 14:03:07.042 on 14 March 2025, recorded dialogs and the C locale; the current
// directory is restored afterwards, since the Log window moves into its folder.
#pragma once

#include <gtest/gtest.h>

#include <QLocale>
#include <cstdlib>
#include <filesystem>

#include "common/settings.h"
#include "platform/dialogs.h"
#include "support/tempdir.h"
#include "support/test_clock.h"

namespace logwin_test {

using zep::test::FixedClock, zep::test::localTime, zep::test::TempDir;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = std::filesystem::current_path();
        const std::string home = home_.path().substr(0, home_.path().size() - 1);
        ::setenv("ZEPTOOL_HOME", home.c_str(), 1);
        clock_.wall = localTime(2025, 3, 14, 14, 3, 7, 42);
        previousClock_ = zep::setClock(&clock_);
        previousDialogs_ = zep::setDialogs(&dialogs_);
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override {
        std::filesystem::current_path(cwd_);
        zep::setClock(previousClock_);
        zep::setDialogs(previousDialogs_);
        ::unsetenv("ZEPTOOL_HOME");
    }

    std::string logDir() const { return home_.path() + "ZepLog/"; }
    std::string runFile() const { return logDir() + "ZepLog_14_03_07.txt"; }

    TempDir home_;
    FixedClock clock_;
    zep::ScriptedDialogs dialogs_;
    zep::Settings settings_;
    std::filesystem::path cwd_;
    zep::Clock* previousClock_ = nullptr;
    zep::Dialogs* previousDialogs_ = nullptr;
};

}  // namespace logwin_test
