// The auto-test interpreter: runs the compiled commands of a loaded script one per
// tick of the Auto Test window's work timer (ATWorkTimer), pressing remote keys,
// waiting, looping, branching on firmware variables read from the board and
// writing them. The window's timers and zeptool-cli drive it alike; the board side
// is an AtBoard. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "automation/compiler.h"
#include "link/family.h"
#include "regmem/registers.h"

namespace zep::at {

// What the interpreter reaches on the board: the variables of the Register Access
// selection (by map name) and the key request.
class AtBoard {
public:
    virtual ~AtBoard() = default;
    virtual link::ChipKind chipKind() const = 0;
    // The symbol table of the loaded map holds the name.
    virtual bool hasVariable(const std::string& name) const = 0;
    // A read of the variable; done hears the value's text as the data box shows it,
    // or why there is none. done may be heard before readVariable returns.
    virtual void readVariable(const std::string& name, regmem::Registers::Done done) = 0;
    // Gives up a read still out (done is not heard).
    virtual void cancelRead() = 0;
    // The variable write: the value's digits in the data box, then Write.
    virtual void writeVariable(const std::string& name, std::uint32_t value) = 0;
    // ZP6630, ZP6640: the key request, space code 25 with the key code as data and address.
    virtual void sendKeyCode(std::uint8_t code) = 0;
    // Nothing expected from the board any more (pendingReply back to rkNone).
    virtual void clearPendingReply() = 0;
};

// What the window (or the command line) shows of a run.
class AtListener {
public:
    virtual ~AtListener() = default;
    // A line added to the message list (MsgMemo).
    virtual void message(const std::string& line) = 0;
    // The command list box selects this line.
    virtual void selectLine(int index) { (void)index; }
    // ATWorkTimer was enabled, disabled or given another interval.
    virtual void timerChanged() {}
    // The run ended by itself (the end of the list, EXIT, a stop on an error or a
    // lost reply): the run button reads "Run Script" again.
    virtual void finished() {}
    // The value of a read, as RandEdit receives it (the interpreter clears it again).
    virtual void readValueShown(const std::string& text) { (void)text; }
};

// How the latest run ended, for zeptool-cli's exit status.
enum class RunEnd {
    None,       // still running, or never run
    Finished,   // "Finish Test!"
    Exited,     // EXIT
    Stopped,    // Stop
    ErrorStop,  // a script error stop (or an expression that is not a number)
    Aborted,    // a WRITE to a variable the map does not hold
    LostReply,  // a read that got no value
};

struct LoopFrame {
    int count = 0;      // passes asked for
    int startLine = 0;  // index of the LOOP command
    int passes = 0;     // passes completed
};

struct IfFrame {
    bool taken = false;
    bool skipping = false;
};

// The message box of every script error stop.
inline constexpr const char* kScriptErrorText = "Error in your load file, Please check your script file.";

class AtInterpreter {
public:
    static constexpr std::uint32_t kStepMs = 1000;
    static constexpr int kStackSlots = 256;

    AtInterpreter(AtBoard& board, AtListener& listener);
    AtInterpreter(const AtInterpreter&) = delete;
    AtInterpreter& operator=(const AtInterpreter&) = delete;

    // A successful load: the compiled list, ready to run.
    void setCommands(std::vector<CommandInfo> commands);
    const std::vector<CommandInfo>& commands() const { return commands_; }
    bool scriptLoaded() const { return scriptLoaded_; }
    void setScriptLoaded(bool on) { scriptLoaded_ = on; }
    // The generator behind RAND; the same seed replays the same numbers.
    void setSeed(std::uint32_t seed) { random_.seed(seed); }

    // Run: the list selects nextCommand and ATWorkTimer starts. False (nothing
    // started) when the compiled list is empty: a script emptied by EXIT, a failed
    // WRITE or a key recording must be loaded again.
    bool Run();
    void Stop();
    void Reset();
    // Reset, the message box, and the script must be loaded again.
    void ScriptErrorStop(const std::string& text = kScriptErrorText);

    // ATWorkTimer fired: the interval back to one second and one Step.
    void tick();
    // RandEdit changed (a read's value, or anything typed into it).
    void RandEditChange(const std::string& text);
    // A click on a list line.
    void selectLine(int index) { nextCommand_ = index; }

    bool timerEnabled() const { return timerEnabled_; }
    std::uint32_t intervalMs() const { return intervalMs_; }
    // When the enabled timer fires next, on the clock.
    std::uint64_t dueAtMs() const { return armedAtMs_ + intervalMs_; }
    bool running() const { return timerEnabled_ || waitingForRead_ || guardWaiting_; }
    RunEnd end() const { return end_; }

    int nextCommand() const { return nextCommand_; }
    bool waitingForRead() const { return waitingForRead_; }
    int readValue() const { return readValue_; }
    int loopDepth() const { return loopDepth_; }
    int ifDepth() const { return ifDepth_; }

private:
    void step();
    void execute();
    void sendKey(const std::string& arg);
    void keyGuardHeard(const regmem::RegResult& r);
    void loopBegin(const std::string& arg);
    void loopEnd();
    void startRead(const std::string& name);
    std::string drawRandom(const std::string& bounds);
    // Runs the evaluator on a copy of the current tokens; an error met inside is
    // acted on once the evaluator is done with them.
    Evaluation evaluate();
    void writeVariable(const std::string& name, const std::string& valueText);
    void message(const std::string& line) { listener_.message(line); }
    void setTimer(bool enabled);
    void setInterval(std::uint32_t ms);
    void fail(RunEnd end, const std::string& text);
    bool failPending() const { return !pendingFailure_.empty(); }
    void settleFailure();
    void clearCurrent();

    AtBoard& board_;
    AtListener& listener_;
    std::vector<CommandInfo> commands_;
    bool scriptLoaded_ = false;

    int nextCommand_ = 0;
    std::string currentName_, currentArg_;
    std::vector<std::string> currentTokens_;
    int readIndex_ = -1;
    int readValue_ = 0;
    bool waitingForRead_ = false;
    bool paused_ = false;  // the second after a value arrived has passed
    // ZP6610: the firmware has taken the previous key (its "_fgIRKeyValid" read 0).
    bool guardWaiting_ = false;
    bool keyCleared_ = false;
    bool holdCommand_ = false;  // the command stays current for the next tick
    bool executing_ = false;

    LoopFrame loop_;
    std::array<LoopFrame, kStackSlots> loopStack_{};
    int loopDepth_ = 0;
    std::array<IfFrame, kStackSlots> ifStack_{};
    int ifDepth_ = 0;

    bool timerEnabled_ = false;
    std::uint32_t intervalMs_ = kStepMs;
    std::uint64_t armedAtMs_ = 0;
    RunEnd end_ = RunEnd::None;
    std::mt19937 random_{1};

    // A failure met while the evaluator holds the tokens.
    std::string pendingFailure_;
    RunEnd pendingEnd_ = RunEnd::None;
    int evaluating_ = 0;
    bool resetInStep_ = false;
};

// "12" → 12; nullopt for an empty text or anything but decimal digits.
std::optional<std::uint32_t> DecimalDigits(const std::string& text);

}  // namespace zep::at
