// zeptool-cli script run, script record and key against the virtual board: the
// shipped key script on the two key paths, a recording replayed, and single keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <thread>

#include "e2e_fixture.h"

namespace zep::e2e {
namespace {

using sim::Family;
using sim::KeySource;

const std::string kMaps = ZEP_SIM_MAPS;
const std::string kScripts = ZEP_SIM_SCRIPTS;

std::string mapOf(Family f) { return kMaps + (f == Family::ZP6610 ? "/map.txt" : "/zepfw.M51"); }

// The e2e clock, which the test can stop: while stopped, time moves only when the
// test moves it, and every sleep takes a real millisecond, so that the gaps between
// keys are exactly what the test makes them however slowly the threads run.
class StoppableClock final : public Clock {
public:
    std::uint64_t nowMs() override {
        std::lock_guard lock(m_);
        return stopped_ ? stoppedAt_ : inner_.nowMs() + offset_;
    }
    std::chrono::system_clock::time_point wallNow() override { return inner_.wallNow(); }
    void sleepMs(std::uint32_t ms) override {
        if (isStopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        inner_.sleepMs(ms);
    }
    void spinUs(std::uint32_t) override {}
    void stop() {
        const std::uint64_t now = nowMs();
        std::lock_guard lock(m_);
        stoppedAt_ = now;
        stopped_ = true;
    }
    void advance(std::uint64_t ms) {
        std::lock_guard lock(m_);
        stoppedAt_ += ms;
    }
    void restart() {
        std::lock_guard lock(m_);
        offset_ = stoppedAt_ - inner_.nowMs();
        stopped_ = false;
    }

private:
    bool isStopped() {
        std::lock_guard lock(m_);
        return stopped_;
    }
    std::mutex m_;
    CappedClock inner_;
    bool stopped_ = false;
    std::uint64_t stoppedAt_ = 0;
    std::uint64_t offset_ = 0;
};

class AutoTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (const char* v = std::getenv("ZEPTOOL_HOME")) savedHome_ = v;
        // ATlog.txt, ATReadKey.txt and the merged script.txt go into the program folder.
        ::setenv("ZEPTOOL_HOME", (dir.path() + "/").c_str(), 1);
    }
    void TearDown() override {
        if (savedHome_)
            ::setenv("ZEPTOOL_HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("ZEPTOOL_HOME");
        CliTest::TearDown();
    }
    int run(const std::vector<std::string>& words) {
        std::vector<std::string> args = boardWords();
        args.push_back("--map");
        args.push_back(mapOf(family_));
        args.insert(args.end(), words.begin(), words.end());
        return CliTest::run(args);
    }
    // The clock a test may stop; it outlives the board, which reads it to the end.
    StoppableClock timeline;

    std::string read(const std::string& path) const {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The codes the firmware took from this source, in order.
    std::vector<int> taken(KeySource source) const {
        std::vector<int> codes;
        for (const sim::TakenKey& k : board->takenKeys())
            if (k.source == source) codes.push_back(k.code);
        return codes;
    }
    int count(const std::string& text, const std::string& what) const {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

private:
    std::optional<std::string> savedHome_;
};

// The same script runs on both key paths: variable writes on ZP6610, the key command
// on ZP6640; the IF reads back the key the firmware took.
TEST_F(AutoTest, TheShippedKeyScriptRunsOnBothKeyPaths) {
    struct {
        Family family;
        KeySource path;
        std::vector<int> keys;  // IR_NUM5, IR_UP, IR_DOWN, IR_ENTER, twice
    } cases[] = {
        {Family::ZP6610, KeySource::Variables, {5, 0x0D, 0x10, 0x11, 5, 0x0D, 0x10, 0x11}},
        {Family::ZP6640, KeySource::Command, {5, 32, 35, 36, 5, 32, 35, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(familyText(c.family));
        boot(c.family);
        ASSERT_EQ(run({"script", "run", kScripts + "/autotest_keys.txt", "--seed", "3"}), 0)
            << out.str() << err.str();
        EXPECT_EQ(taken(c.path), c.keys);
        const std::string list = out.str();
        EXPECT_EQ(count(list, "key 5 taken\n"), 2) << list;
        EXPECT_EQ(count(list, "key 5 lost"), 0);
        EXPECT_EQ(count(list, " = 0x05\n"), 2);
        EXPECT_EQ(count(list, "Generate Rand  "), 2);
        EXPECT_TRUE(list.starts_with("Script File : \n" + kScripts + "/autotest_keys.txt\n" + kScripts +
                                     "/autotest_keys_menu.txt\nkey test: start\n"))
            << list;
        EXPECT_TRUE(list.ends_with("Loop finish\nkey test: done\nAll Test exit\n")) << list;
        EXPECT_EQ(read(dir.file("ATlog.txt")), list);
        board->stop();
    }
}

TEST_F(AutoTest, ScriptStopsGiveStatusOne) {
    boot(Family::ZP6610);
    std::ofstream(dir.file("bad.txt")) << "#ZEPAT\nPRINT(\"a\")\nIR(IR_NOSUCH)\nPRINT(\"b\")\n";
    EXPECT_EQ(run({"script", "run", dir.file("bad.txt")}), 1);
    EXPECT_NE(err.str().find("Error in your load file, Please check your script file."), std::string::npos)
        << err.str();
    EXPECT_EQ(out.str().find("b\n"), std::string::npos);
    // A board that stops answering: the read ends the run instead of leaving it stuck.
    std::ofstream(dir.file("read.txt")) << "#ZEPAT\nREAD(_bIRKey0)\nPRINT(\"after\")\n";
    sim::LineFaults hung;
    hung.silent = true;
    board->setFaults(hung);
    EXPECT_EQ(run({"--timeout", "500", "script", "run", dir.file("read.txt")}), 1);
    EXPECT_NE(err.str().find("No value came from the board for _bIRKey0"), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find("after"), std::string::npos);
    board->setFaults({});
    // Without a map there is nothing to run against.
    EXPECT_EQ(CliTest::run({"--port", slave(), "script", "run", dir.file("read.txt")}), 2);
}

// An output stream that another thread may read while the command writes it.
class SharedText final : public std::streambuf {
public:
    std::string text() {
        std::lock_guard lock(m_);
        return text_;
    }

protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        std::lock_guard lock(m_);
        text_ += static_cast<char>(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(m_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex m_;
    std::string text_;
};

// Keys pressed on the board's remote are recorded with their gaps, and the recording
// replayed presses the same keys in the same order.
TEST_F(AutoTest, ARecordingReplaysTheSameKeys) {
    setClock(&timeline);
    boot(Family::ZP6610);
    const std::string file = dir.file("recorded.txt");
    int status = -1;
    SharedText recorded;
    std::ostream recOut(&recorded);
    SharedText said;
    std::ostream recErr(&said);
    std::thread recorder([&] {
        std::vector<std::string> args{"zeptool-cli",         "--port", slave(),  "--map",
                                      mapOf(Family::ZP6610), "script", "record", file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), recOut, recErr, env());
    });
    const sim::RemoteVariables vars = sim::RemoteVariablesOf(Family::ZP6610);
    auto reportsOn = [&] {
        return board->withMemory([&](sim::BoardMemory& m) { return m.dram.read32(vars.autoTest); }) != 0;
    };
    // Keys are read from the moment the command says so; from then on time is the test's.
    for (int i = 0; i < 20000 && said.text().find("Start to read key from 6610\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reportsOn()) << said.text();
    timeline.stop();
    auto press = [&](std::uint8_t code, const std::string& line) {
        board->pressRemoteKey(code);
        for (int i = 0; i < 20000 && recorded.text().find(line) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_NE(recorded.text().find(line), std::string::npos) << line;
    };
    press(0x12, "IR(IR_PLAY)\n");
    timeline.advance(3500);
    press(0x14, "IR(IR_STOP)\n");
    timeline.advance(1700);  // the seconds counter keeps its phase from the first key
    press(0x0D, "IR(IR_UP)\n");
    timeline.restart();
    interrupted = true;
    recorder.join();
    interrupted = false;
    ASSERT_EQ(status, 0) << said.text();
    EXPECT_FALSE(reportsOn());  // switched off again
    EXPECT_EQ(recorded.text(), "IR(IR_PLAY)\nSLEEP(2)\nIR(IR_STOP)\nSLEEP(1)\nIR(IR_UP)\n");
    EXPECT_EQ(read(file), "#ZEPAT 0.xx script\nIR(IR_PLAY)\nSLEEP(2)\nIR(IR_STOP)\nSLEEP(1)\nIR(IR_UP)\n");
    EXPECT_EQ(read(dir.file("ATReadKey.txt")), "IR(IR_PLAY)\nSLEEP(2)\nIR(IR_STOP)\nSLEEP(1)\nIR(IR_UP)\n");

    ASSERT_EQ(run({"script", "run", file}), 0) << err.str();
    EXPECT_EQ(taken(KeySource::Variables), (std::vector<int>{0x12, 0x14, 0x0D}));
}

// Ctrl-C ends a run cleanly in the middle of a wait: status 1, the board at its
// default speed again, and the run says where it stopped.
TEST_F(AutoTest, AnInterruptedRunStopsCleanly) {
    boot(Family::ZP6610);
    std::ofstream(dir.file("long.txt")) << "#ZEPAT\nPRINT(\"a\")\nSLEEP(100)\nPRINT(\"b\")\n";
    SharedText listed, said;
    std::ostream runOut(&listed), runErr(&said);
    int status = -1;
    std::thread runner([&] {
        std::vector<std::string> args{"zeptool-cli", "--port", slave(),  "--map", mapOf(Family::ZP6610),
                                      "--baud",      "230400", "script", "run",   dir.file("long.txt")};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), runOut, runErr, env());
    });
    for (int i = 0; i < 20000 && listed.text().find("Sleep 100 Sec\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    interrupted = true;
    runner.join();
    interrupted = false;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(listed.text().find("b\n"), std::string::npos) << listed.text();
    EXPECT_NE(said.text().find("interrupted; the test stopped before list line 3"), std::string::npos)
        << said.text();
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200; }));
}

TEST_F(AutoTest, KeyPressesOneKeyAsTheRemoteControllersButton) {
    std::ofstream(dir.file("IR.cfg"), std::ios::binary) << "0x30, MYKEY, Mine, M\r\n";
    boot(Family::ZP6640);
    ASSERT_EQ(run({"key", "MYKEY", "--ir-cfg", dir.file("IR.cfg")}), 0) << err.str();
    EXPECT_EQ(out.str(), "IR Key '0x30' is sent\n");
    // A table name of the family, and a plain key value.
    ASSERT_EQ(run({"key", "IR_UP"}), 0) << err.str();
    EXPECT_EQ(out.str(), "IR Key '0x20' is sent\n");
    ASSERT_EQ(run({"key", "7"}), 0) << err.str();
    // Each returned once the firmware had taken its key, so none replaced another.
    EXPECT_EQ(taken(KeySource::Variables), (std::vector<int>{0x30, 0x20, 0x07}));
    // IR_PLAY is no ZP6640 key.
    EXPECT_EQ(run({"key", "IR_PLAY"}), 2);
    EXPECT_NE(err.str().find("key \"IR_PLAY\" is neither"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace zep::e2e
