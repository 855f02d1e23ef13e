// zeptool-cli shell and hwinfo against the virtual board: the sample script and one
// from standard input run over one session, a board that stops answering, the
// hardware-information rows of the sample HWConfig.cfg.
#include <cstdlib>
#include <sstream>

#include "cli/cli_shell.h"
#include "e2e_fixture.h"

namespace zep::e2e {
namespace {

using sim::Family;

// Drives the script shell and the hardware-information command, comparing the echoed lines, the
// replies and the complaints with exact text. The board is booted before a command runs. ShellCli
// goes through the whole command line, while the BoardTest cases bring a session up themselves and
// call RunShell on it, so that a fault can be set between the bring-up and the script. Where a
// refusal must come before the port is used, the board's count of received bytes has to stay 0.
class ShellCli : public CliTest {
protected:
    // Does its own call of RunCli because the input stream has to be put into the environment. The
    // stream is only pointed to, so it must outlive the call.
    int runWithInput(const std::vector<std::string>& words, std::istream& in) {
        std::vector<std::string> args{"zeptool-cli"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must be complete before this loop
        // and stay unchanged until RunCli returns.
        for (auto& a : args) argv.push_back(a.data());
        out.str("");
        err.str("");
        cli::CliEnvironment e = env();
        e.in = &in;
        return cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err, e);
    }
    std::vector<std::string> words(std::vector<std::string> tail) const {
        std::vector<std::string> w = boardWords();
        w.insert(w.end(), tail.begin(), tail.end());
        return w;
    }
};

TEST_F(ShellCli, RunsTheSampleScriptOverOneSession) {
    boot(Family::ZP6610);
    ASSERT_EQ(run(words({"shell", ZEP_SHELL_SAMPLE})), 0) << err.str();
    // Commands are echoed in the case they were typed. The short value CAFE is written as the word
    // 0000CAFE, so it reads back lowest byte first as FECA0000.
    EXPECT_EQ(out.str(),
              ">> W 1 1000 12345678\n>> R 1 1000\n<< 78563412\n>> w 1 1004 CAFE\n>> r 1 1004\n<< FECA0000\n"
              ">> R 0 10\n<< 00000000\n");
}

TEST_F(ShellCli, TickKeepsTheWindowsPaceWithTheSameLines) {
    boot(Family::ZP6620);
    const std::string script = dir.file("three.txt");
    zep::test::writeFile(script, "W 0 10 1\nW 0 11 2\nR 0 11\n");
    ASSERT_EQ(run(words({"shell", script})), 0) << err.str();
    const std::string fast = out.str();
    // Taken after the unpaced run, so only the time of the --tick run is measured.
    const std::uint64_t before = clock_.nowMs();
    ASSERT_EQ(run(words({"shell", "--tick", script})), 0) << err.str();
    EXPECT_EQ(out.str(), fast);
    EXPECT_EQ(fast, ">> W 0 10 1\n>> W 0 11 2\n>> R 0 11\n<< 02\n");
    // Three lines and the tick that finds the script done, 500 ms apart on the clock.
    EXPECT_GE(clock_.nowMs() - before, 1500u);
}

TEST_F(ShellCli, ReadsStandardInputAndSaysWhatItCouldNotRun) {
    boot(Family::ZP6620);
    board->withMemory([](sim::BoardMemory& m) { return m.xdata[0x1234] = 0xA5, 0; });
    std::istringstream in("R 0 1234\r\nR\t0 1234\nR 0 xyz\nR zz 1\nw 0 10 5A\nr 0 10\n");
    // The status is 1 although the script ran to its end: a bad line is reported and the later
    // ones still run.
    EXPECT_EQ(runWithInput(words({"shell", "-"}), in), 1);
    // The line with a tab after R is not echoed, nor is the one with zz. The xyz line is echoed
    // and fails afterwards, when its address comes out as FFFFFFFF.
    EXPECT_EQ(out.str(), ">> R 0 1234\n<< A5\n>> R 0 xyz\n>> w 0 10 5A\n>> r 0 10\n<< 5A\n");
    EXPECT_NE(err.str().find("zeptool-cli: shell: ADDR FFFFFFFF is wider than the 16-bit address"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("zeptool-cli: shell: line 4: REG_TYPE is not one or two hexadecimal digits"),
              std::string::npos)
        << err.str();
}

TEST_F(ShellCli, AScriptThatCannotBeReadTouchesNoPort) {
    boot(Family::ZP6620);
    EXPECT_EQ(run(words({"shell", dir.file("missing.txt")})), 1);
    EXPECT_NE(err.str().find("missing.txt: cannot be read"), std::string::npos) << err.str();
    EXPECT_EQ(board->receivedCount(), 0u);
}

TEST_F(BoardTest, ShellStopsAtAReadThatGetsNoReply) {
    boot(Family::ZP6620);
    ASSERT_EQ(bringUp(1, false, 300), 0) << err.str();
    // Every byte of the bring-up received before the record is marked: a board
    // register written last and seen by the board.
    session->link().WriteBoardRegister(3, 0x5C);
    ASSERT_TRUE(eventually([&] { return board->reg(3) == 0x5C; }));
    const std::size_t before = board->receivedCount();
    sim::LineFaults silent;
    silent.silent = true;
    board->setFaults(silent);
    cli::ShellOptions o;
    o.timeoutMs = 300;
    out.str("");
    err.str("");
    // The write expects no reply and passes on the silent board; the first read runs into the 300
    // ms limit, and R 0 11 must not be tried.
    EXPECT_EQ(cli::RunShell(*session, {"W 0 10 1", "R 0 10", "R 0 11"}, o, out, err, {}), 1);
    EXPECT_EQ(out.str(), ">> W 0 10 1\n>> R 0 10\n");
    EXPECT_NE(err.str().find("no reply from the board within 300 ms"), std::string::npos) << err.str();
    // The write and the one read went out; the line after it did not.
    EXPECT_EQ(sentText(board->received(), before), "50 80 50 00 50 10 50 01 50 00 50 00 50 10");
}

TEST_F(BoardTest, ShellStopsWhenThePortGoesAwayUnderARead) {
    boot(Family::ZP6620);
    ASSERT_EQ(bringUp(1, false, 2000), 0) << err.str();
    sim::LineFaults pulled;
    // A read request is six bytes on the line, as the test above shows, so four cut it short.
    pulled.hangUpAfter = 4;  // the cable goes in the middle of the read's request
    // The port is back well before the 2000 ms reply limit, so the failure must be noticed as such
    // and not as a time-out.
    pulled.hangUpAwayMs = 500;
    board->setFaults(pulled);
    cli::ShellOptions o;
    o.timeoutMs = 2000;
    out.str("");
    err.str("");
    EXPECT_EQ(cli::RunShell(*session, {"R 0 10", "R 0 11"}, o, out, err, {}), 1);
    EXPECT_EQ(out.str(), ">> R 0 10\n");
    EXPECT_NE(err.str().find("the port failed while waiting for the reply to line 1"), std::string::npos)
        << err.str();
}

TEST_F(ShellCli, HwInfoPrintsEveryRowOfTheSampleConfiguration) {
    boot(Family::ZP6610);
    ASSERT_EQ(run(words({"hwinfo", "--config", ZEP_HWCONFIG_SAMPLE})), 0) << err.str();
    EXPECT_EQ(out.str(),
              "Version: 12, 0a, ff, 00,\nPC: 00, 01, 4f, 3c,\nServo state: 40, 03, 38, 49,\n"
              "Tray: 41, 02, 38, 49,\nLoader: 50, 06, 5f, ae,\n");
    // Rows can be picked by name or by number, counted from 1, and they come out in the order
    // asked for, not in the order of the file.
    ASSERT_EQ(run(words({"hwinfo", "--config", ZEP_HWCONFIG_SAMPLE, "Tray", "1"})), 0) << err.str();
    EXPECT_EQ(out.str(), "Tray: 41, 02, 38, 49,\nVersion: 12, 0a, ff, 00,\n");
}

TEST_F(ShellCli, HwInfoRefusesWhatItCannotSendBeforeThePortIsTouched) {
    boot(Family::ZP6620);
    // The board's words bring in the wrong family here, which is a usage error. The calls below
    // give only the port, so they get as far as the row name and the file.
    EXPECT_EQ(run(words({"hwinfo", "--config", ZEP_HWCONFIG_SAMPLE})), 2);
    EXPECT_NE(err.str().find("ZP6610"), std::string::npos) << err.str();
    EXPECT_EQ(run({"--port", slave(), "hwinfo", "--config", ZEP_HWCONFIG_SAMPLE, "Nope"}), 1);
    EXPECT_NE(err.str().find("has no row \"Nope\" (its rows: Version, PC, Servo state, Tray, Loader)"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(run({"--port", slave(), "hwinfo", "--config", dir.file("none.cfg")}), 1);
    EXPECT_NE(err.str().find("Fail to Open config file!"), std::string::npos) << err.str();
    EXPECT_EQ(board->receivedCount(), 0u);
}

TEST_F(ShellCli, HwInfoWithoutAConfigurationSendsTheDefaultPcRow) {
    boot(Family::ZP6610);
    ::setenv("ZEPTOOL_HOME", dir.path().c_str(), 1);
    // The status is held back until the variable is removed, because a failing ASSERT_EQ leaves
    // the test at once.
    const int status = run(words({"hwinfo"}));
    ::unsetenv("ZEPTOOL_HOME");
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_EQ(out.str(), "PC: 00, 01, 4f, 3c,\n");
}

}  // namespace
}  // namespace zep::e2e
