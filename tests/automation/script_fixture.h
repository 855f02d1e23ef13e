// Scripts written to a fresh folder and run through zeptool-cli script compile.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/tempdir.h"

// The folder is the program folder too (ZEPTOOL_HOME), where script.txt goes.
class ScriptFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("ZEPTOOL_HOME")) savedHome_ = v;
        ::setenv("ZEPTOOL_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (savedHome_)
            ::setenv("ZEPTOOL_HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("ZEPTOOL_HOME");
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream f(dir.file(name), std::ios::binary);
        f << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream f(dir.file(name), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // zeptool-cli script compile on dir/name; the exit status.
    int compile(const std::string& name) {
        std::vector<std::string> args = {"zeptool-cli", "script", "compile", dir.file(name)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        out.str("");
        err.str("");
        return zep::cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    }

    zep::test::TempDir dir;
    std::ostringstream out, err;

private:
    std::optional<std::string> savedHome_;
};
