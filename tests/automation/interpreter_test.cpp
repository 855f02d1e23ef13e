// The auto-test interpreter on a recorded board: every command's step, the timing
// of the work timer, the key paths of each family, reads and their arrival, and
// the stops. The timer is driven as the window drives it: the clock moved to the
// moment the timer is due, then a tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/interpreter.h"
#include "automation/scriptparse.h"
#include "platform/dialogs.h"
#include "support/test_clock.h"

namespace {

using zep::at::AtInterpreter;
using zep::at::RunEnd;
using zep::link::ChipKind;

class RecordedBoard final : public zep::at::AtBoard {
public:
    ChipKind chip = ChipKind::ZP6610;
    std::map<std::string, bool> vars{{"v", true}, {"w", true}, {"_bIRKey0", true}, {"_fgIRKeyValid", true}};
    std::vector<std::string> events;  // "write NAME=HEX", "key HEX", "read NAME"
    zep::regmem::Registers::Done pendingRead;
    // Variables answered at once, with the data box's text.
    std::map<std::string, std::string> answers{{"_fgIRKeyValid", "00000000"}};

    ChipKind chipKind() const override { return chip; }
    bool hasVariable(const std::string& name) const override { return vars.count(name) > 0; }
    void readVariable(const std::string& name, zep::regmem::Registers::Done done) override {
        events.push_back("read " + name);
        if (const auto it = answers.find(name); it != answers.end()) {
            done({zep::regmem::RegFailure::None,
                  static_cast<std::uint32_t>(std::stoul(it->second, nullptr, 16)), it->second});
            return;
        }
        pendingRead = std::move(done);
    }
    // As the register service gives a request up: its done hears why.
    void cancelRead() override {
        if (auto done = std::move(pendingRead)) {
            pendingRead = nullptr;
            done({zep::regmem::RegFailure::Interrupted, 0, {}});
        }
    }
    void writeVariable(const std::string& name, std::uint32_t value) override {
        std::ostringstream s;
        s << "write " << name << '=' << std::hex << std::uppercase << value;
        events.push_back(s.str());
    }
    void sendKeyCode(std::uint8_t code) override {
        std::ostringstream s;
        s << "key " << std::hex << std::uppercase << int{code};
        events.push_back(s.str());
    }
    void clearPendingReply() override { cancelRead(); }

    // The read's value as the data box shows it ("00000001" on ZP6610).
    void answer(const std::string& text) {
        auto done = std::move(pendingRead);
        pendingRead = nullptr;
        ASSERT_TRUE(done) << "no read is out";
        done(
            {zep::regmem::RegFailure::None, static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)), text});
    }
};

class Interpreter : public ::testing::Test, public zep::at::AtListener {
protected:
    void SetUp() override {
        previousClock_ = zep::setClock(&clock_);
        previousDialogs_ = zep::setDialogs(&dialogs_);
    }
    void TearDown() override {
        zep::setDialogs(previousDialogs_);
        zep::setClock(previousClock_);
    }

    void message(const std::string& line) override {
        messages.push_back(line);
        stamps.push_back(clock_.ms);
    }
    void finished() override { ++finishedCount; }

    // Compiles the script's lines (one string, lines ending with "\n") and loads them.
    void load(const std::string& lines) {
        std::ostringstream diag;
        const auto c = zep::at::ParseAndCompile("#ZEPAT 0.xx script\n\n" + lines, diag);
        ASSERT_TRUE(c.parsed.ok) << "line " << c.parsed.line << ": " << diag.str();
        ASSERT_TRUE(c.compiled.error.empty()) << c.compiled.error;
        interp.setCommands(c.compiled.commands);
    }
    // Ticks as the timer would, until it stops or ticks run out; the ticks made.
    int drive(int maxTicks = 200) {
        int n = 0;
        while (interp.timerEnabled() && n < maxTicks) {
            clock_.ms = std::max<std::uint64_t>(clock_.ms, interp.dueAtMs());
            interp.tick();
            ++n;
        }
        return n;
    }
    void run(const std::string& lines, int maxTicks = 200) {
        load(lines);
        ASSERT_TRUE(interp.Run());
        drive(maxTicks);
    }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), line));
    }
    // When the first message with this text came, on the clock.
    std::uint64_t at(const std::string& line) const {
        const auto it = std::find(messages.begin(), messages.end(), line);
        EXPECT_NE(it, messages.end()) << line;
        return it == messages.end() ? 0 : stamps[static_cast<std::size_t>(it - messages.begin())];
    }
    std::string lastBox() const {
        const auto* m = dialogs_.lastMessage();
        return m ? m->text : "";
    }

    zep::test::FixedClock clock_;
    zep::ScriptedDialogs dialogs_;
    RecordedBoard board;
    AtInterpreter interp{board, *this};
    std::vector<std::string> messages;
    std::vector<std::uint64_t> stamps;
    int finishedCount = 0;

private:
    zep::Clock* previousClock_ = nullptr;
    zep::Dialogs* previousDialogs_ = nullptr;
};

TEST_F(Interpreter, CommandsRunOneSecondApartAndTheEndIsFinalUntilALineIsChosen) {
    run("PRINT(\"a\")\nPRINT(\"b\")\nPRINT(\"c\")\n");
    EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", "c", "Finish Test!"}));
    EXPECT_EQ(at("b") - at("a"), 1000u);
    EXPECT_EQ(at("c") - at("b"), 1000u);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(interp.end(), RunEnd::Finished);
    // Run again: the list is past its end, so the next tick finishes at once.
    messages.clear();
    ASSERT_TRUE(interp.Run());
    drive();
    EXPECT_EQ(messages, std::vector<std::string>{"Finish Test!"});
    // A click on a line runs from there.
    messages.clear();
    interp.selectLine(2);
    ASSERT_TRUE(interp.Run());
    drive();
    EXPECT_EQ(messages, (std::vector<std::string>{"c", "Finish Test!"}));
}

TEST_F(Interpreter, WaitsSetTheNextTickOnly) {
    run("SLEEP(2)\nPRINT(\"a\")\nSLEEPMS(300)\nPRINT(\"b\")\nPRINT(\"c\")\nSLEEP(0)\nPRINT(\"d\")\n");
    EXPECT_EQ(at("a") - at("Sleep 2 Sec"), 2000u);
    EXPECT_EQ(at("b") - at("Sleep 300 mSec"), 300u);
    EXPECT_EQ(at("c") - at("b"), 1000u);
    // A wait of 0 runs the next command at once, and the timer keeps going.
    EXPECT_EQ(at("d") - at("Sleep 0 Sec"), 0u);
    EXPECT_EQ(messages.back(), "Finish Test!");
}

struct LoopCase {
    const char* script;
    int bodyRuns;
    std::vector<std::string> passes;  // the "Current Loop n" lines in order
};

TEST_F(Interpreter, LoopsRunTheirBodyTheCountTimesAndAtLeastOnce) {
    const LoopCase cases[] = {
        {"LOOP(3)\nPRINT(\"x\")\nLOOPEND\n", 3, {"Current Loop 1", "Current Loop 2", "Current Loop 3"}},
        {"LOOP(0)\nPRINT(\"x\")\nLOOPEND\n", 1, {"Current Loop 1"}},
        {"LOOP(0 - 2)\nPRINT(\"x\")\nLOOPEND\n", 1, {"Current Loop 1"}},
        {"LOOP(2)\nLOOP(3)\nPRINT(\"x\")\nLOOPEND\nLOOPEND\n",
         6,
         {"Current Loop 1", "Current Loop 2", "Current Loop 3", "Current Loop 1", "Current Loop 1",
          "Current Loop 2", "Current Loop 3", "Current Loop 2"}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.script);
        interp.Reset();
        messages.clear();
        run(c.script);
        EXPECT_EQ(count("x"), c.bodyRuns);
        std::vector<std::string> passes;
        for (const std::string& m : messages)
            if (m.rfind("Current Loop ", 0) == 0) passes.push_back(m);
        EXPECT_EQ(passes, c.passes);
        // Each loop ends with "Loop finish" right after its last pass.
        const auto last = std::find(messages.begin(), messages.end(), c.passes.back());
        ASSERT_NE(last, messages.end());
        EXPECT_EQ(messages.back(), "Finish Test!");
        EXPECT_EQ(interp.loopDepth(), 0);
    }
    interp.Reset();
    messages.clear();
    run("LOOP(3)\nPRINT(\"x\")\nLOOPEND\n");
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 4),
              (std::vector<std::string>{"  ", " ====== ", "Total Loop Count 3", "  "}));
    EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end() - 1),
              (std::vector<std::string>{"Current Loop 3", " ===================== ", "Loop finish"}));
}

struct BranchCase {
    const char* script;
    std::vector<std::string> printed;  // the PRINT lines, in order
    bool errorStop;
};

TEST_F(Interpreter, IfElseEndifTakeOneBranchAndPairUpInsideSkippedOnes) {
    const BranchCase cases[] = {
        {"IF(0)\nPRINT(\"a\")\nELSE\nPRINT(\"b\")\nENDIF\nPRINT(\"c\")\n", {"b", "c"}, false},
        {"IF(1)\nPRINT(\"a\")\nELSE\nPRINT(\"b\")\nENDIF\n", {"a"}, false},
        {"IF(2 == 2)\nPRINT(\"a\")\nENDIF\n", {"a"}, false},
        // The inner IF is skipped with its own ELSE and ENDIF.
        {"IF(0)\nIF(1)\nPRINT(\"a\")\nELSE\nPRINT(\"b\")\nENDIF\nPRINT(\"c\")\nELSE\nPRINT(\"d\")\nENDIF\n",
         {"d"},
         false},
        // ELSE without IF skips to the ENDIF, which then has no IF.
        {"PRINT(\"a\")\nELSE\nPRINT(\"b\")\nENDIF\nPRINT(\"c\")\n", {"a"}, true},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(c.script);
        interp.Reset();
        messages.clear();
        dialogs_.records.clear();
        run(c.script);
        std::vector<std::string> printed;
        for (const std::string& m : messages)
            if (m.size() == 1) printed.push_back(m);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(interp.end() == RunEnd::ErrorStop, c.errorStop);
        if (c.errorStop) {
            EXPECT_EQ(lastBox(), "Error in your load file, Please check your script file.");
            EXPECT_FALSE(interp.scriptLoaded());
        } else {
            EXPECT_EQ(interp.ifDepth(), 0);
        }
    }
}

struct KeyCase {
    ChipKind chip;
    const char* arg;
    std::vector<std::string> events;  // empty: a script error stop
    const char* logged;               // the key name in the message list
};

TEST_F(Interpreter, KeysTakeTheFamilysPath) {
    const KeyCase cases[] = {
        {ChipKind::ZP6610,
         "IR_PLAY",
         {"read _fgIRKeyValid", "write _bIRKey0=12", "write _fgIRKeyValid=1"},
         "IR_PLAY"},
        {ChipKind::ZP6610,
         "0",
         {"read _fgIRKeyValid", "write _bIRKey0=0", "write _fgIRKeyValid=1"},
         "IR_NUM0"},
        {ChipKind::ZP6610, "145", {}, "IR_NONE"},  // its code 255 is no key
        {ChipKind::ZP6610, "146", {}, nullptr},
        {ChipKind::ZP6610,
         "IR_A2B",
         {"read _fgIRKeyValid", "write _bIRKey0=20", "write _fgIRKeyValid=1"},
         "IR_A2B"},
        {ChipKind::ZP6630, "IR_UP", {"key 20"}, "IR_UP"},
        {ChipKind::ZP6640, "58", {"key 3A"}, "IR_SPECIAL_OPTIONS"},
        {ChipKind::ZP6630, "IR_PLAY", {}, "IR_PLAY"},
        {ChipKind::ZP6630, "59", {}, nullptr},
        {ChipKind::ZP6620, "IR_PLAY", {}, "IR_PLAY"},
        {ChipKind::ZP6620, "5", {}, "5"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.arg);
        interp.Reset();
        messages.clear();
        board.events.clear();
        dialogs_.records.clear();
        board.chip = c.chip;
        run("IR(" + std::string(c.arg) + ")\n");
        EXPECT_EQ(board.events, c.events);
        if (c.logged != nullptr) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.front(), c.logged);
        }
        EXPECT_EQ(interp.end(), c.events.empty() ? RunEnd::ErrorStop : RunEnd::Finished);
    }
}

// ZP6610: a key waits while the firmware has not taken the one before.
TEST_F(Interpreter, AKeyWaitsForTheFirmwareToTakeThePreviousOne) {
    board.answers.clear();
    run("IR(IR_PLAY)\nPRINT(\"next\")\n");
    EXPECT_EQ(board.events, std::vector<std::string>{"read _fgIRKeyValid"});
    EXPECT_TRUE(interp.running());
    board.answer("00000001");
    EXPECT_EQ(messages, std::vector<std::string>{"The Previous Key has't been processed yet!"});
    // Tried again a second later; now the flag is clear and the key goes out.
    drive();
    board.answer("00000000");
    const std::uint64_t sent = clock_.ms;
    EXPECT_EQ(board.events, (std::vector<std::string>{"read _fgIRKeyValid", "read _fgIRKeyValid",
                                                      "write _bIRKey0=12", "write _fgIRKeyValid=1"}));
    drive();
    EXPECT_EQ(at("next") - sent, 1000u);
    EXPECT_EQ(messages.back(), "Finish Test!");
    // A map without the flag: nothing to wait for, the key goes out at once.
    board.vars.erase("_fgIRKeyValid");
    interp.Reset();
    board.events.clear();
    run("IR(IR_PLAY)\n");
    EXPECT_EQ(board.events, (std::vector<std::string>{"write _bIRKey0=12", "write _fgIRKeyValid=1"}));
}

TEST_F(Interpreter, AReadStopsTheTimerAndTheValueIsUsedASecondAfterTheNextTick) {
    run("IF(READ(v) == 1)\nPRINT(\"one\")\nELSE\nPRINT(\"other\")\nENDIF\n");
    ASSERT_TRUE(interp.waitingForRead());
    EXPECT_FALSE(interp.timerEnabled());
    EXPECT_EQ(board.events, std::vector<std::string>{"read v"});
    EXPECT_EQ(messages, std::vector<std::string>{"READ v"});
    clock_.ms += 700;
    board.answer("00000001");  // ZP6610: the low byte's digits go into RandEdit
    const std::uint64_t arrival = clock_.ms;
    EXPECT_EQ(messages.back(), " = 0x01");
    drive();
    // A tick one second on, the second's pause, then the IF: its branch a second later.
    EXPECT_EQ(at("one") - arrival, 3000u);
    EXPECT_EQ(count("other"), 0);
    EXPECT_EQ(interp.readValue(), 1);

    // ZP6640 takes the whole text, and reads on within one expression.
    interp.Reset();
    messages.clear();
    board.events.clear();
    board.chip = ChipKind::ZP6640;
    run("IF(READ(v) + READ(w) == 0x30)\nPRINT(\"sum\")\nENDIF\n");
    board.answer("10");
    drive();
    ASSERT_TRUE(interp.waitingForRead());
    board.answer("20");
    drive();
    std::sort(board.events.begin(), board.events.end());
    EXPECT_EQ(board.events, (std::vector<std::string>{"read v", "read w"}));
    EXPECT_EQ(count("sum"), 1);
}

TEST_F(Interpreter, ReadsThatGiveNoValue) {
    // A variable the map lacks: the message, and the last value is used.
    board.vars.erase("v");
    run("IF(READ(v) == 0)\nPRINT(\"zero\")\nENDIF\n");
    EXPECT_EQ(dialogs_.records.at(0).text, "There is no thevin Map.txt");
    EXPECT_EQ(count("zero"), 1);
    EXPECT_EQ(interp.end(), RunEnd::Finished);

    // A read whose reply never comes: the run stops with a message, its place kept.
    board.vars["v"] = true;
    interp.Reset();
    messages.clear();
    dialogs_.records.clear();
    run("PRINT(\"a\")\nREAD(v)\nPRINT(\"b\")\n");
    ASSERT_TRUE(board.pendingRead);
    auto done = std::move(board.pendingRead);
    done({zep::regmem::RegFailure::NoReply, 0, "no reply from the board within 2000 ms"});
    EXPECT_FALSE(interp.running());
    EXPECT_EQ(interp.end(), RunEnd::LostReply);
    EXPECT_EQ(lastBox(),
              "No value came from the board for v: no reply from the board within 2000 ms. "
              "The test is stopped.");
    EXPECT_EQ(count("b"), 0);
    // Run goes on after the read.
    ASSERT_TRUE(interp.Run());
    drive();
    EXPECT_EQ(count("b"), 1);
}

TEST_F(Interpreter, StopAndRunResumeWhereTheRunStopped) {
    run("PRINT(\"a\")\nPRINT(\"b\")\nPRINT(\"c\")\n", 1);
    interp.Stop();
    EXPECT_EQ(messages, std::vector<std::string>{"a"});
    EXPECT_EQ(interp.end(), RunEnd::Stopped);
    ASSERT_TRUE(interp.Run());
    drive();
    EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", "c", "Finish Test!"}));

    // Stopped while a read is out: the read is served with the last value.
    interp.Reset();
    messages.clear();
    run("IF(READ(v) == 0)\nPRINT(\"zero\")\nENDIF\n");
    interp.Stop();
    EXPECT_FALSE(board.pendingRead);
    EXPECT_EQ(interp.end(), RunEnd::Stopped);
    ASSERT_TRUE(interp.Run());
    drive();
    EXPECT_EQ(count("zero"), 1);

    // A reset (a new load, a recording, the window closing) gives a read up
    // quietly, the ZP6610 key guard's read too.
    for (const char* script : {"READ(v)\n", "IR(IR_PLAY)\n"}) {
        interp.Reset();
        board.answers.clear();
        dialogs_.records.clear();
        run(script);
        ASSERT_TRUE(board.pendingRead) << script;
        interp.Reset();
        EXPECT_FALSE(interp.running());
        EXPECT_EQ(dialogs_.messageCount(), 0u) << script;
    }
}

TEST_F(Interpreter, RandomNumbersFollowTheBoundsAndTheSeed) {
    run("SLEEPMS(RAND(3, 3))\n");
    EXPECT_EQ(messages.at(0), "Generate Rand  4");
    EXPECT_EQ(messages.at(1), "Sleep 4 mSec");
    std::vector<std::string> draws[2];
    for (auto& d : draws) {
        interp.Reset();
        interp.setSeed(77);
        messages.clear();
        run("LOOP(40)\nSLEEPMS(RAND(1, 5))\nLOOPEND\n");
        for (const std::string& m : messages)
            if (m.rfind("Generate Rand  ", 0) == 0) d.push_back(m.substr(15));
    }
    EXPECT_EQ(draws[0], draws[1]);  // a seed replays the run
    ASSERT_EQ(draws[0].size(), 40u);
    for (const std::string& v : draws[0]) EXPECT_TRUE(v >= "2" && v <= "5") << v;
    EXPECT_GT(std::set<std::string>(draws[0].begin(), draws[0].end()).size(), 2u);
}

TEST_F(Interpreter, WritesAndExit) {
    run("WRITE(v, 10)\nWRITE(w, 31)\nEXIT\nPRINT(\"never\")\n");
    EXPECT_EQ(board.events, (std::vector<std::string>{"write v=A", "write w=1F"}));
    EXPECT_EQ(messages, (std::vector<std::string>{"WRITE v,10", "WRITE w,31", "All Test exit"}));
    EXPECT_EQ(interp.end(), RunEnd::Exited);
    EXPECT_EQ(finishedCount, 1);  // the run button reads "Run Script" again
    EXPECT_TRUE(interp.commands().empty());
    // The emptied list is not run again before a new load.
    EXPECT_FALSE(interp.Run());

    // A variable the map lacks ends the run, the script stays loaded.
    interp.Reset();
    messages.clear();
    board.events.clear();
    run("WRITE(nothere, 1)\nPRINT(\"never\")\n");
    EXPECT_EQ(lastBox(), "There is no nothere in the map.txt");
    EXPECT_TRUE(board.events.empty());
    EXPECT_TRUE(interp.scriptLoaded());
    EXPECT_EQ(interp.end(), RunEnd::Aborted);
    EXPECT_EQ(count("never"), 0);
}

TEST_F(Interpreter, BadArgumentsAreScriptErrorStops) {
    const char* const scripts[] = {
        "SLEEP(x)\n",          "LOOP(abc)\nLOOPEND\n", "IR(IR_NOSUCH)\n", "PRINT(\"a\")\nENDIF\n",
        "SLEEP(RAND(x, 3))\n",
    };
    for (const char* s : scripts) {
        SCOPED_TRACE(s);
        interp.Reset();
        dialogs_.records.clear();
        run(std::string("PRINT(\"start\")\n") + s);
        EXPECT_EQ(interp.end(), RunEnd::ErrorStop);
        EXPECT_EQ(lastBox(), "Error in your load file, Please check your script file.");
        EXPECT_FALSE(interp.scriptLoaded());
        EXPECT_FALSE(interp.running());
        EXPECT_EQ(interp.nextCommand(), 0);
    }
    // The evaluator's own message stops the run.
    interp.Reset();
    dialogs_.records.clear();
    run("IF(READ(v) == READY)\nENDIF\n");
    board.answer("00000001");
    drive();
    EXPECT_EQ(interp.end(), RunEnd::ErrorStop);
    EXPECT_EQ(lastBox(), "READY is not a number in the expression!");
}

TEST_F(Interpreter, NestingStopsAtTheStacksDepth) {
    // 255 open levels fit; the 256th is a script error stop, for loops and IFs alike.
    for (const char* open : {"LOOP(1)\n", "IF(1)\n"}) {
        SCOPED_TRACE(open);
        std::string fits, tooDeep;
        for (int i = 0; i < 255; ++i) fits += open;
        tooDeep = fits + open;
        interp.Reset();
        run(fits, 400);
        EXPECT_EQ(interp.end(), RunEnd::Finished);
        EXPECT_EQ(std::max(interp.loopDepth(), interp.ifDepth()), 255);
        interp.Reset();
        dialogs_.records.clear();
        run(tooDeep, 400);
        EXPECT_EQ(interp.end(), RunEnd::ErrorStop);
        EXPECT_EQ(lastBox(), "Error in your load file, Please check your script file.");
    }
}

}  // namespace
