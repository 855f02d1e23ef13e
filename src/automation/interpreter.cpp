/*
 * Runs a loaded test script one command at a time, driven by a timer. tick() calls step(), which
 * copies the next command into the current fields, has its argument evaluated where needed,
 * executes it and moves on. A read from the board switches the timer off and a good reply switches
 * it on again, so the script stands still in between. IF and LOOP nesting live in two fixed stacks
 * whose level 0 lies outside any block. setCommands() has to come before Run(), and Reset() drops
 * the script again.
 */
#include "automation/interpreter.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "automation/irkeys.h"
#include "common/zepbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::at {

namespace {

constexpr const char* kRuntimeGetValue = "Runtime_GetValue";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A signed decimal integer as the script writes it ("-3", "10").
std::optional<int> integerOf(const std::string& text) {
    // A sign counts only if something follows it, so a lone "-" fails as a non-digit and an empty
    // text is refused below.
    std::size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so v cannot overflow however long the text is. The bound holds
        // for both signs, so -2147483648 is refused.
        if (v > 0x7FFFFFFFLL) return std::nullopt;
    }
    return static_cast<int>(text[0] == '-' ? -v : v);
}

std::string hex8(std::uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

}  // namespace

std::optional<std::uint32_t> DecimalDigits(const std::string& text) {
    // Nine digits reach at most 999999999, which fits into 32 bits without an overflow check.
    // Signs and blanks are refused.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

AtInterpreter::AtInterpreter(AtBoard& board, AtListener& listener) : board_(board), listener_(listener) {
    // Level 0 stands for code outside any IF: taken and not skipping, so commands there run.
    ifStack_[0] = {true, false};
}

void AtInterpreter::setCommands(std::vector<CommandInfo> commands) {
    commands_ = std::move(commands);
    scriptLoaded_ = true;
}

// Enabling restarts the count and tells the listener even if the timer already runs. Disabling a
// stopped timer does nothing.
void AtInterpreter::setTimer(bool enabled) {
    if (enabled) armedAtMs_ = clock().nowMs();
    if (enabled == timerEnabled_ && !enabled) return;
    timerEnabled_ = enabled;
    listener_.timerChanged();
}

void AtInterpreter::setInterval(std::uint32_t ms) {
    // A new interval restarts the count, as a running timer does.
    intervalMs_ = ms;
    armedAtMs_ = clock().nowMs();
    listener_.timerChanged();
}

// Does not touch nextCommand_, so after Stop() the script goes on where it stood. It refuses to
// start without commands.
bool AtInterpreter::Run() {
    if (commands_.empty()) return false;
    end_ = RunEnd::None;
    waitingForRead_ = false;
    board_.cancelRead();
    listener_.selectLine(nextCommand_);
    setTimer(true);
    return true;
}

void AtInterpreter::Stop() {
    // Settled before the waits and the timer are cleared; an end reason already recorded is kept.
    if (end_ == RunEnd::None && running()) end_ = RunEnd::Stopped;
    // Cleared first: the read given up below is no lost reply.
    waitingForRead_ = false;
    guardWaiting_ = false;
    board_.cancelRead();
    setTimer(false);
}

// Returns to the state before a script was set, apart from end_, which callers set afterwards. The
// waits are cleared before cancelRead() so that a callback from it is ignored.
void AtInterpreter::Reset() {
    setTimer(false);
    waitingForRead_ = false;
    guardWaiting_ = false;
    board_.cancelRead();
    nextCommand_ = 0;
    clearCurrent();
    loop_ = {};
    loopStack_.fill({});
    loopDepth_ = 0;
    ifStack_.fill({});
    ifDepth_ = 0;
    ifStack_[0] = {true, false};
    readValue_ = 0;
    waitingForRead_ = false;
    guardWaiting_ = false;
    keyCleared_ = false;
    holdCommand_ = false;
    commands_.clear();
    board_.clearPendingReply();
    // Tells a step() further up the call chain that its command is gone and nextCommand_ must stay
    // at 0.
    resetInStep_ = true;
}

// An empty currentName_ is what makes the next step() load a command.
void AtInterpreter::clearCurrent() {
    currentName_.clear();
    currentArg_.clear();
    currentTokens_.clear();
    readIndex_ = -1;
    paused_ = false;
    keyCleared_ = false;
}

// The end reason is set after Reset() and before finished(), so the listener finds both in place
// when it is told. A new script must be set before another run.
void AtInterpreter::ScriptErrorStop(const std::string& text) {
    Reset();
    end_ = RunEnd::ErrorStop;
    listener_.finished();
    (void)ShowMessageText(text, "Error", mb::Ok | mb::IconError);
    scriptLoaded_ = false;
}

// A lost reply only stops the run and keeps the script and its position, while other failures drop
// the script. During an evaluation the failure is stored instead, and the first one wins.
void AtInterpreter::fail(RunEnd end, const std::string& text) {
    if (evaluating_ > 0) {
        // The evaluator still works on the tokens a Reset would empty.
        if (pendingFailure_.empty()) {
            pendingFailure_ = text;
            pendingEnd_ = end;
        }
        return;
    }
    if (end == RunEnd::LostReply) {
        Stop();
        // Overwrites the Stopped that Stop() may have recorded.
        end_ = RunEnd::LostReply;
        listener_.finished();
        (void)ShowMessageText(text, "Error", mb::Ok | mb::IconError);
        return;
    }
    ScriptErrorStop(text);
}

void AtInterpreter::settleFailure() {
    if (pendingFailure_.empty()) return;
    // Taken out before fail() is called, so the same failure cannot be reported twice.
    const std::string text = std::move(pendingFailure_);
    pendingFailure_.clear();
    fail(pendingEnd_, text);
}

// The evaluator works on a copy, which then becomes currentTokens_, so whatever it changed is
// there for the next round. evaluating_ marks the time in which fail() must hold back; it is
// lowered before the evaluator's own error is reported.
Evaluation AtInterpreter::evaluate() {
    std::vector<std::string> tokens = currentTokens_;
    ++evaluating_;
    EvalOps ops;
    ops.startRead = [this](const std::string& name) { startRead(name); };
    ops.drawRandom = [this](const std::string& bounds) { return drawRandom(bounds); };
    Evaluation e = EvaluateTokens(tokens, ops);
    --evaluating_;
    currentTokens_ = std::move(tokens);
    if (!e.error.empty()) fail(RunEnd::ErrorStop, e.error);
    return e;
}

void AtInterpreter::tick() {
    // Back to the normal step before the command runs, so the longer interval a SLEEP sets holds
    // for one wait only.
    intervalMs_ = kStepMs;
    armedAtMs_ = clock().nowMs();
    step();
    settleFailure();
}

void AtInterpreter::step() {
    resetInStep_ = false;
    if (nextCommand_ < 0 || static_cast<std::size_t>(nextCommand_) >= commands_.size()) {
        setTimer(false);
        message("Finish Test!");
        end_ = RunEnd::Finished;
        listener_.finished();
        return;
    }
    if (currentName_.empty()) {
        listener_.selectLine(nextCommand_);
        const CommandInfo& c = commands_[static_cast<std::size_t>(nextCommand_)];
        // Name, argument and tokens are working copies: evaluation rewrites them, and a loop needs
        // the originals in commands_ again on its next pass. A command that takes several ticks
        // finds them still filled and skips this loading.
        currentName_ = c.name;
        currentArg_ = c.arg;
        currentTokens_ = c.tokens;
        readIndex_ = -1;
        paused_ = false;
    }

    IfFrame& level = ifStack_[static_cast<std::size_t>(ifDepth_)];
    if (level.skipping && currentName_ != "ELSE" && currentName_ != "ENDIF") {
        // A skipped IF still opens a level, so that its ELSE and ENDIF pair up.
        if (currentName_ == "IF") {
            if (ifDepth_ >= kStackSlots - 1) return ScriptErrorStop();
            // Marked as taken although nothing in it ran, so that its own ELSE keeps skipping
            // instead of starting to run.
            ifStack_[static_cast<std::size_t>(++ifDepth_)] = {true, true};
        }
    } else {
        if (currentArg_ == kRuntimeEvaluation) {
            // The evaluator has started a read and names the token waiting for the value. The
            // argument changes to the marker handled below, and the timer stays off until the
            // reply has come.
            const Evaluation e = evaluate();
            if (failPending()) return;
            readIndex_ = e.readIndex;
            currentArg_ = kRuntimeGetValue;
            return;
        }
        if (currentArg_ == kRuntimeRandom) {
            currentArg_ = evaluate().text;
            if (failPending()) return;
        }
        if (currentArg_ == kRuntimeGetValue) {
            if (!paused_) {
                // The second's pause after the value came: the next tick goes on,
                // while replies and prints keep being taken meanwhile.
                paused_ = true;
                return;
            }
            paused_ = false;
            // The value replaces its token as decimal text: a reading of 0x1A is put in as "26".
            if (readIndex_ >= 0 && static_cast<std::size_t>(readIndex_) < currentTokens_.size())
                currentTokens_[static_cast<std::size_t>(readIndex_)] = std::to_string(readValue_);
            const Evaluation e = evaluate();
            if (failPending()) return;
            // The expression holds a further read, so the same round of read, pause and
            // substitution is gone through again.
            if (e.text == kRuntimeEvaluation) {
                readIndex_ = e.readIndex;
                currentArg_ = kRuntimeGetValue;
                return;
            }
            currentArg_ = e.text;
        }
        // Lets keyGuardHeard() tell a reply that comes inside this call from one that comes later.
        executing_ = true;
        execute();
        executing_ = false;
        if (resetInStep_ || failPending()) return;
        // A key is waiting for the firmware's flag: the command stays current, and either a later
        // tick or keyGuardHeard() completes it.
        if (holdCommand_) {
            holdCommand_ = false;
            return;
        }
    }
    clearCurrent();
    // Also follows a jump by LOOPEND: nextCommand_ then names the LOOP line, and this step leads
    // to the first line of the body.
    ++nextCommand_;
}

// Handles one command whose argument is fully evaluated. A name that matches none of the cases
// does nothing, and the script moves on.
void AtInterpreter::execute() {
    const std::string& name = currentName_;
    const std::string& arg = currentArg_;
    if (name == "IR") return sendKey(arg);
    if (name == "SLEEP" || name == "SLEEPMS") {
        if (arg.empty()) return;
        const std::optional<std::uint32_t> n = DecimalDigits(arg);
        if (!n) return ScriptErrorStop();
        const bool seconds = name == "SLEEP";
        message("Sleep " + std::to_string(*n) + (seconds ? " Sec" : " mSec"));
        // A wait of 0 lets the next command run at once.
        setInterval(seconds ? *n * 1000 : *n);
        return;
    }
    if (name == "LOOP") return loopBegin(arg);
    if (name == "LOOPEND") return loopEnd();
    if (name == "PRINT") return message(arg);
    if (name == "READ") return startRead(arg);
    if (name == "WRITE") {
        message("WRITE " + arg);
        const std::size_t comma = arg.find(',');
        // The parts are copies, so a Reset() that empties currentArg_ does not blank the name in
        // an error message. Without a comma the value is empty and is refused as no number.
        return writeVariable(arg.substr(0, comma), comma == std::string::npos ? "" : arg.substr(comma + 1));
    }
    if (name == "IF") {
        if (ifDepth_ >= kStackSlots - 1) return ScriptErrorStop();
        // Only the exact text "0" is false; "00" or an empty argument counts as true.
        const bool taken = arg != "0";
        ifStack_[static_cast<std::size_t>(++ifDepth_)] = {taken, !taken};
        return;
    }
    if (name == "ELSE") {
        IfFrame& f = ifStack_[static_cast<std::size_t>(ifDepth_)];
        // A branch has already run, or the whole IF lies in skipped code, so the rest up to ENDIF
        // is skipped.
        if (f.taken) {
            f.skipping = true;
        } else {
            f.taken = true;
            f.skipping = false;
        }
        return;
    }
    if (name == "ENDIF") {
        if (ifDepth_ == 0) return ScriptErrorStop();
        ifStack_[static_cast<std::size_t>(ifDepth_--)] = {};
        return;
    }
    if (name == "EXIT") {
        Reset();
        end_ = RunEnd::Exited;
        listener_.finished();
        message("All Test exit");
        return;
    }
}

// loop_ holds the innermost loop, and the enclosing one is pushed onto the stack until this one
// ends. Slot 0 is not used for pushing, as the depth is raised first.
void AtInterpreter::loopBegin(const std::string& arg) {
    const std::optional<int> count = integerOf(arg);
    if (!count) return ScriptErrorStop();
    // The stack has no slot for a 256th enclosing loop.
    if (loopDepth_ >= kStackSlots - 1) return ScriptErrorStop();
    loopStack_[static_cast<std::size_t>(++loopDepth_)] = loop_;
    loop_ = {*count, nextCommand_, 0};
    message("  ");
    message(" ====== ");
    message("Total Loop Count " + arg);
    message("  ");
}

void AtInterpreter::loopEnd() {
    ++loop_.passes;
    message("Current Loop " + std::to_string(loop_.passes));
    message(" ===================== ");
    if (loop_.passes < loop_.count) {
        message("  ");
        nextCommand_ = loop_.startLine;
        listener_.selectLine(nextCommand_);
        return;
    }
    message("Loop finish");
    loop_ = loopStack_[static_cast<std::size_t>(loopDepth_)];
    loopStack_[static_cast<std::size_t>(loopDepth_)] = {};
    // A LOOPEND without an open loop ends here as finished, with the depth staying at 0.
    if (loopDepth_ > 0) --loopDepth_;
}

void AtInterpreter::startRead(const std::string& name) {
    if (!board_.hasVariable(name)) {
        (void)ShowMessageText("There is no the" + name + "in Map.txt", "Error", mb::Ok | mb::IconError);
        return;
    }
    // The timer and the flag are set before the read is issued: if the reply comes within the
    // call, RandEditChange() must find the flag and be the last to set the timer.
    setTimer(false);
    waitingForRead_ = true;
    message("READ " + name);
    board_.readVariable(name, [this, name](const regmem::RegResult& r) {
        // A reply after Stop() or Reset() no longer belongs to anything and is dropped.
        if (!waitingForRead_) return;
        if (!r.ok()) {
            waitingForRead_ = false;
            std::string text = "No value came from the board for " + name;
            if (!r.text.empty()) text += ": " + r.text;
            return fail(RunEnd::LostReply, text + ". The test is stopped.");
        }
        const std::string shown = regmem::AutoTestReadText(link::Family(board_.chipKind()), r.text);
        listener_.readValueShown(shown);
        RandEditChange(shown);
        listener_.readValueShown("");
    });
}

// Takes the first two characters as the value, so "1A2B" gives 0x1A = 26; text that is not
// hexadecimal gives 0. The timer starts again here, which lets the script go on.
void AtInterpreter::RandEditChange(const std::string& text) {
    if (!waitingForRead_) return;
    waitingForRead_ = false;
    std::uint32_t v = 0;
    readValue_ = ParseHexDigits(std::string_view(text).substr(0, 2), v) ? static_cast<int>(v) : 0;
    message(" = 0x" + text);
    setTimer(true);
}

std::string AtInterpreter::drawRandom(const std::string& bounds) {
    const std::size_t comma = bounds.find(',');
    const std::optional<std::uint32_t> lo = DecimalDigits(bounds.substr(0, comma));
    const std::optional<std::uint32_t> hi =
        comma == std::string::npos ? std::nullopt : DecimalDigits(bounds.substr(comma + 1));
    if (!lo || !hi) {
        fail(RunEnd::ErrorStop, kScriptErrorText);
        return "255";
    }
    const std::uint32_t r = random_() >> 1;  // below 2^31
    const std::int64_t span = std::llabs(static_cast<std::int64_t>(*hi) - static_cast<std::int64_t>(*lo));
    // Bounds "10,20" have a span of 10, so r % 10 is 0 to 9 and the result 11 to 20: the lower
    // bound itself is not drawn. Equal bounds give one more than the bound and avoid a division by
    // zero.
    const std::int64_t result = span == 0 ? *lo + 1 : *lo + static_cast<std::int64_t>(r % span) + 1;
    message("Generate Rand  " + std::to_string(result));
    return std::to_string(result);
}

// An unknown name ends the run as Aborted and drops the script. A negative value is written in
// two's complement, so -1 becomes FFFFFFFF.
void AtInterpreter::writeVariable(const std::string& name, const std::string& valueText) {
    if (!board_.hasVariable(name)) {
        Reset();
        end_ = RunEnd::Aborted;
        listener_.finished();
        (void)ShowMessageText("There is no " + name + " in the map.txt", "Error", mb::Ok | mb::IconError);
        return;
    }
    const std::optional<int> value = integerOf(valueText);
    if (!value) return ScriptErrorStop(valueText + " is not a number to write to " + name + "!");
    // The value goes into the data box as eight hexadecimal digits.
    std::uint32_t data = 0;
    (void)ParseHexDigits(hex8(static_cast<std::uint32_t>(*value)), data);
    board_.writeVariable(name, data);
}

// Accepts a key name beginning with IR_ or a decimal number. The number is taken as a table row
// and turned into its name, except on the ZP6620, where the digits themselves are looked up as the
// name.
void AtInterpreter::sendKey(const std::string& arg) {
    const link::ChipKind chip = board_.chipKind();
    const std::span<const IrKeyEntry> table = KeyTableOf(chip);
    std::string key = arg;
    if (!startsWith(arg, "IR_")) {
        const std::optional<std::uint32_t> row = DecimalDigits(arg);
        if (!row) return ScriptErrorStop();
        if (chip != link::ChipKind::ZP6620) {
            const std::optional<std::string_view> name = KeyNameOfRow(table, static_cast<int>(*row));
            if (!name) return ScriptErrorStop();
            key = std::string(*name);
        }
    }
    const int code = KeyCodeOfName(table, key);
    if (code == kNoKey) {
        message(key);
        return ScriptErrorStop();
    }
    if (chip == link::ChipKind::ZP6610 && !keyCleared_ && board_.hasVariable("_fgIRKeyValid")) {
        // A key written before the firmware took the one before would replace it:
        // the flag is read first, and the key waits while it is set.
        holdCommand_ = true;
        setTimer(false);
        guardWaiting_ = true;
        board_.readVariable("_fgIRKeyValid", [this](const regmem::RegResult& r) { keyGuardHeard(r); });
        // Still unset if the reply is outstanding or the flag was up; step() then keeps the
        // command because of holdCommand_. If the flag was found clear at once, sending goes on
        // below.
        if (!keyCleared_) return;
        holdCommand_ = false;
        setTimer(true);
    }
    // The permission covers this one key; the next IR command has to ask again.
    keyCleared_ = false;
    message(key);
    if (chip == link::ChipKind::ZP6610) {
        // The code is written before the flag that announces it, or the firmware could take the
        // old key.
        board_.writeVariable("_bIRKey0", static_cast<std::uint32_t>(code));
        board_.writeVariable("_fgIRKeyValid", 1);
    } else {
        board_.sendKeyCode(static_cast<std::uint8_t>(code));
    }
}

void AtInterpreter::keyGuardHeard(const regmem::RegResult& r) {
    if (!guardWaiting_) return;
    guardWaiting_ = false;
    if (!r.ok()) {
        std::string text = "No value came from the board for _fgIRKeyValid";
        if (!r.text.empty()) text += ": " + r.text;
        return fail(RunEnd::LostReply, text + ". The test is stopped.");
    }
    if (r.value != 0) {
        // Tried again at the next tick.
        message("The Previous Key has't been processed yet!");
        // The command is still current, so the next tick executes it anew and reads the flag
        // again.
        setTimer(true);
        return;
    }
    keyCleared_ = true;
    if (executing_) return;  // heard at once: the command goes on where it asked
    // May still be set from an earlier Reset(); cleared so that the test below sees only what
    // sendKey() does.
    resetInStep_ = false;
    sendKey(currentArg_);
    if (failPending() || resetInStep_) return settleFailure();
    // The step() that began this command has long returned, so its closing work is done here: drop
    // the command, advance and restart the timer.
    clearCurrent();
    ++nextCommand_;
    setTimer(true);
}

}  // namespace zep::at
