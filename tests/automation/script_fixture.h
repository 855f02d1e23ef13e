// Scripts written to a fresh folder and run through zeptool-cli script compile.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/tempdir.h"

class ScriptFolder : public ::testing::Test {
protected:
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
};
