/*
 * Runs auto-test scripts, records remote-control keys into a script and presses single keys, all
 * against a live board. One AutoTestRun object joins a Register Access panel to the open session,
 * and prepare() brings it to the state the three commands share: packets in step, map loaded,
 * register type selected. After that each command drives the link itself by polling in a loop,
 * since there is no window event loop to do it. The map is required because the firmware is
 * reached through its named variables.
 */
#include "cli/cli_autotest.h"

#include <algorithm>
#include <filesystem>

#include "app/family_profile.h"
#include "automation/at_board.h"
#include "automation/atlog.h"
#include "automation/interpreter.h"
#include "automation/ircfg.h"
#include "automation/irkeys.h"
#include "automation/keyrecord.h"
#include "automation/scriptload.h"
#include "cli/cli_hosts.h"
#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "regmem/regpanel.h"

namespace zep::cli {

namespace {

// The longest sleep between two polls in the loops below. It also bounds how long an interruption
// can go unnoticed while they sleep.
constexpr std::uint32_t kPollMs = 50;
// Between switching the key reports on and reading keys: a print the firmware had
// begun before it went quiet is taken whole, so that the key answers start in step.
constexpr std::uint32_t kQuietMs = 300;

// The Register Access panel over the session, with the map loaded and the auto-test
// selection made, as the user leaves it before opening Auto Test or the Remote
// Controller.
class AutoTestRun : public at::AtListener {
public:
    AutoTestRun(const AutoTestArguments& a, const RegArguments& reg, CliSession& s, int timeoutMs,
                std::ostream& out, std::ostream& err, const CliEnvironment& env)
        : a_(a),
          reg_(reg),
          s_(s),
          timeoutMs_(timeoutMs),
          out_(out),
          err_(err),
          env_(env),
          panel_(s.link(), s.access()),
          board_(panel_, timeoutMs),
          log_(ProgramFolder() + "ATlog.txt") {
        // The panel needs the family's type list before FormShow. AutoTestUsageProblem checks
        // --type against a list built the same way, with the same engineering flag, so the two
        // must stay alike.
        const app::FamilyProfile& p = app::FamilyProfileForChipKind(s.link().chipKind());
        panel_.applyProfile(p.regTypeTexts(reg.engineering), reg.engineering, false);
        panel_.FormShow();
        panel_.registers().setPortHealth([&s] { return s.portHealthy(); });
    }

    int run();
    int record();
    int key();

    // Called for the load messages and, through the listener interface, by the interpreter.
    // Flushing each line lets a reader of a pipe follow the test while it runs.
    void message(const std::string& line) override {
        out_ << line << '\n' << std::flush;
        log_.add(line);
    }

private:
    int prepare();
    // The window's variable write; false with the reason on err.
    bool writeVariable(const std::string& name, std::uint32_t value) {
        // Looked up first so that a name missing from the map gets its own message instead of a
        // plain failed write.
        if (!panel_.FindSymbol(name)) {
            err_ << "zeptool-cli: the map has no variable \"" << name << "\"\n";
            return false;
        }
        return at::WriteFirmwareVariable(panel_, name, value, timeoutMs_);
    }
    // Polls the link (and the register service) for ms, or until done() holds.
    bool pollFor(std::uint32_t ms, const std::function<bool()>& done = {});
    // The flag is optional: with a null pointer the run counts as not interrupted.
    bool interrupted() const { return env_.interrupted != nullptr && env_.interrupted->load(); }
    int portFailed() {
        err_ << "zeptool-cli: the port failed\n";
        return kExitFailed;
    }

    // These are references to the caller's objects, so an AutoTestRun must not outlive the call
    // that made it. RunAutoTest keeps it on the stack for that reason.
    const AutoTestArguments& a_;
    const RegArguments& reg_;
    CliSession& s_;
    int timeoutMs_;
    std::ostream& out_;
    std::ostream& err_;
    const CliEnvironment& env_;
    // The declaration order counts. install_ needs dialogs_, and both must exist before panel_, so
    // that a message raised by the panel reaches err and is counted; prepare() reads that count.
    StreamDialogs dialogs_{err_};
    ScopedDialogs install_{dialogs_};
    regmem::RegPanel panel_;
    at::PanelBoard board_;
    at::AtLog log_;
};

// False means that the link or port failed, nothing else. True covers three cases: done() held,
// the time ran out, or the run was interrupted. A caller that cares which one it was has to test
// its condition again. With ms at 0 the link is still polled once.
bool AutoTestRun::pollFor(std::uint32_t ms, const std::function<bool()>& done) {
    Clock& c = clock();
    const std::uint64_t end = c.nowMs() + ms;
    for (;;) {
        if (!s_.link().tmPollTimer() || !s_.portHealthy()) return false;
        panel_.registers().tick();
        if ((done && done()) || c.nowMs() >= end || interrupted()) return true;
        // The last sleep is cut to the time left: with 20 ms to go it sleeps 20, not 50. If the
        // clock passes end after the test above, the unsigned difference wraps to a huge number
        // and the minimum still gives 50.
        c.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(kPollMs, end - c.nowMs())));
    }
}

int AutoTestRun::prepare() {
    // The receiver first finds its place in the board's output.
    if (!pollFor(static_cast<std::uint32_t>(timeoutMs_), [&] { return s_.link().inStep(); }))
        return portFailed();
    // The wait above also returns true when its time is up, so the state has to be asked once
    // more.
    if (!s_.link().inStep()) {
        err_ << "zeptool-cli: the board's output never settled into whole packets\n";
        return kExitFailed;
    }
    if (!reg_.map.empty()) {
        // Set before loadMap, so that notes raised during the loading are not lost.
        panel_.setMapNoteListener(
            [this](const std::string& note) { err_ << "zeptool-cli: " << note << '\n'; });
        panel_.loadMap(reg_.map);
        // The failure is recognised by the dialogs shown, as loadMap's outcome is not taken from a
        // return value here. Any message counted by this object's dialog service up to now makes
        // the load a failure.
        if (dialogs_.messageCount() > 0) {
            err_ << "zeptool-cli: --map " << reg_.map << ": the map was not loaded\n";
            return kExitFailed;
        }
        // A reference, so the lambda below sees the state change while the link is polled; a copy
        // would stay at its first value. A timeout here is not an error, and the run goes on.
        const regmem::AccessState& st = s_.access().state();
        if (st.shareMemoryBaseRequested &&
            !pollFor(static_cast<std::uint32_t>(timeoutMs_), [&] { return !st.shareMemoryBaseRequested; }))
            return portFailed();
    }
    // The map-loaded check of the window's buttons.
    if (!panel_.MapLoaded()) return kExitFailed;
    // "Auto Test" and "Virtual IR" select the family's auto-test type; --type then
    // picks another, as the user may.
    panel_.ATBtnClick();
    if (reg_.typeGiven) {
        // The text is known to be in the list, because AutoTestUsageProblem refused others before
        // the port was opened. Setting the index is followed by the click handler, as a user's
        // choice would be.
        panel_.setTypeIndex(panel_.typeIndexOf(reg_.type));
        panel_.rgTypeClick();
    }
    return kExitOk;
}

// The script is loaded and compiled first, so a faulty one ends the run before the wait for the
// board's packets. Status 0 needs an interpreter that ended normally; an interruption, a port
// failure or a script error gives 1.
int AutoTestRun::run() {
    at::LoadOptions options;
    options.mergedFolders = {ProgramFolder()};
    options.diag = &err_;
    at::LoadResult r = at::LoadScriptFile(a_.file, options);
    if (r.notFound) {
        err_ << "zeptool-cli: " << a_.file << ": no such file\n";
        return kExitFailed;
    }
    // Cleared once the file has been found, so a mistyped name leaves the ATlog.txt of the
    // previous run intact.
    log_.clear();
    for (const std::string& m : r.messages) message(m);
    if (!r.ok) {
        (void)ShowMessageText(r.error, "Error", mb::Ok | mb::IconError);
        return kExitFailed;
    }
    if (const int st = prepare(); st != kExitOk) return st;

    // The interpreter reaches the board through board_ and reports through message(). It has no
    // timer of its own here: the loop below calls tick() when a step is due.
    at::AtInterpreter interp(board_, *this);
    interp.setCommands(std::move(r.commands));
    // Without --seed the low 32 bits of the clock are used. The value is printed, so a run with
    // random steps can be repeated.
    const std::uint32_t seed = a_.seedGiven ? a_.seed : static_cast<std::uint32_t>(clock().nowMs());
    interp.setSeed(seed);
    err_ << "zeptool-cli: random seed " << seed << " (--seed " << seed << " replays this run)\n";
    if (!interp.Run()) {
        (void)ShowMessageText("Your file is invalid !", "", mb::Ok);
        return kExitFailed;
    }
    Clock& c = clock();
    while (interp.running()) {
        if (interrupted()) {
            interp.Stop();
            err_ << "zeptool-cli: interrupted; the test stopped before list line " << interp.nextCommand() + 1
                 << '\n';
            return kExitFailed;
        }
        // The link is polled on every pass, also while the interpreter's timer is off, so that
        // replies are taken in then too.
        if (!s_.link().tmPollTimer() || !s_.portHealthy()) {
            interp.Stop();
            return portFailed();
        }
        panel_.registers().tick();
        const std::uint64_t now = c.nowMs();
        if (interp.timerEnabled() && now >= interp.dueAtMs()) {
            // The continue skips the sleep but not the poll, so steps that are already due follow
            // each other quickly while replies are still received between them.
            interp.tick();
            continue;
        }
        // Sleeps until the next step or for 50 ms, whichever is shorter. A step due in 20 ms gives
        // 20; with the timer off the wait is 50.
        std::uint64_t wait = kPollMs;
        if (interp.timerEnabled()) wait = std::min<std::uint64_t>(wait, interp.dueAtMs() - now);
        if (wait > 0) c.sleepMs(static_cast<std::uint32_t>(wait));
    }
    if (log_.writeFailed()) err_ << "zeptool-cli: " << ProgramFolder() << "ATlog.txt could not be written\n";
    const at::RunEnd end = interp.end();
    return end == at::RunEnd::Finished || end == at::RunEnd::Exited ? kExitOk : kExitFailed;
}

// Switches the firmware's key reports on, collects keys until the time limit, an interruption or a
// failure, switches the reports off and writes the script. The file is written after a failed port
// or output too, so the keys recorded so far are kept.
int AutoTestRun::record() {
    if (const int st = prepare(); st != kExitOk) return st;
    link::Link& link = s_.link();
    const link::ChipKind chip = link.chipKind();
    // "Read Enabled", then "Start Read".
    link.setPendingReply(link::rkNone);
    err_ << "Enabled Read Key\n";
    if (!writeVariable("_fgIsAutoTestEnabled", 1)) return kExitFailed;
    if (!pollFor(kQuietMs)) return portFailed();

    at::KeyRecorder recorder(chip);
    std::vector<std::string> lines;
    // The recording is kept in ATReadKey.txt too, line by line, as the window keeps it.
    at::AtLog readKeyLog(ProgramFolder() + "ATReadKey.txt");
    readKeyLog.clear();
    bool outputFailed = false;
    // The seconds run from the first key's arrival, taken as it arrives: a loop that
    // looked at the clock after the poll would lose the time that passed meanwhile.
    std::uint64_t nextSecond = 0;
    // The handler captures recorder, lines, readKeyLog and nextSecond by reference. They are
    // locals, so it may run only while this function does.
    link::Expectation e;
    e.kind = link::rkKeyRead;
    e.onReply = [&](link::Reply& reply) {
        // The key is the third payload byte; a shorter reply has none and is ignored.
        if (reply.length < 3) return;
        // Read before keyArrived, which can start the timer; asked afterwards, the first key could
        // no longer be told from the later ones.
        const bool first = !recorder.timerEnabled();
        const auto added = recorder.keyArrived(reply.payload[2]);
        if (added && first) nextSecond = clock().nowMs() + 1000;
        if (!added) {
            (void)ShowMessageText(" Not find this key", "", mb::Ok);
            return;
        }
        for (const std::string& line : *added) {
            lines.push_back(line);
            readKeyLog.add(line);
            out_ << line << '\n' << std::flush;
            // Sticky: once a write has failed the flag stays set, and the main loop ends at its
            // next test.
            outputFailed |= !out_;
        }
    };
    link.expect(std::move(e));
    err_ << at::StartReadText(chip) << '\n';

    Clock& c = clock();
    const std::uint64_t start = c.nowMs();
    bool portOk = true;
    while (!interrupted() && !outputFailed) {
        // 0 means no limit. The multiplication is done in 64 bits, as a large number of seconds
        // would overflow 32.
        if (a_.seconds > 0 && c.nowMs() - start >= std::uint64_t{a_.seconds} * 1000) break;
        // IRTimer: a second counted while the recording runs, from the first key on.
        // The seconds that passed are counted before the keys that came meanwhile
        // are taken, so that a late poll does not shorten the gap before them.
        if (recorder.timerEnabled()) {
            if (nextSecond == 0) nextSecond = c.nowMs() + 1000;
            // Catches up on every second missed. With the first key at 5000 nextSecond is 6000; a
            // poll at 8100 counts the seconds at 6000, 7000 and 8000 and leaves 9000.
            while (c.nowMs() >= nextSecond) {
                recorder.secondTick();
                nextSecond += 1000;
            }
        }
        if (!link.tmPollTimer() || !s_.portHealthy()) {
            portOk = false;
            break;
        }
        c.sleepMs(kPollMs);
    }
    // "Stop Read", then "Read Disabled".
    link.setPendingReply(link::rkNone);
    err_ << "Stop read key\n";
    // After a port failure there is nothing to write to. The result is ignored, because saving the
    // recording matters more than this last write.
    if (portOk) (void)writeVariable("_fgIsAutoTestEnabled", 0);
    err_ << "Disabled Read Key\n";
    const std::string text = at::SavedScriptText(lines);
    if (!WriteWholeFile(a_.file, text.data(), text.size())) {
        err_ << "zeptool-cli: " << a_.file << " could not be written\n";
        return kExitFailed;
    }
    err_ << "zeptool-cli: " << lines.size() << " lines recorded into " << a_.file << '\n';
    // Reported after the file is saved, so a lost port still shows as a failed run although the
    // keys were kept.
    if (!portOk) return portFailed();
    return outputFailed ? kExitFailed : kExitOk;
}

// The name is resolved before prepare(), so an unknown one is refused without waiting for the
// board. An IR.cfg entry wins over the family's key table, and the table wins over reading the
// text as a number.
int AutoTestRun::key() {
    // The Remote Controller's button of that macro name, else the family's key of
    // that name, else the key value as given.
    const std::string cfg = a_.irCfg.empty() ? ProgramFolder() + "IR.cfg" : a_.irCfg;
    std::string keyValue;
    // The first button with the macro name is taken. One with an empty key value counts as not
    // found, and the search moves on to the family's table.
    for (const at::RemoteKey& k : at::LoadIrCfg(cfg))
        if (k.macroName == a_.key) {
            keyValue = k.keyValue;
            break;
        }
    if (keyValue.empty()) {
        const int code = at::KeyCodeOfName(at::KeyTableOf(s_.link().chipKind()), a_.key);
        if (code != at::kNoKey) {
            char b[8];
            // Brings a table code into the textual form that RemoteKeyData is given below: 18
            // becomes "0x12".
            std::snprintf(b, sizeof b, "0x%02X", static_cast<unsigned>(code));
            keyValue = b;
        }
    }
    std::uint32_t data = 0;
    if (keyValue.empty()) {
        const std::string digits = a_.key.rfind("0x", 0) == 0 ? a_.key.substr(2) : a_.key;
        // This parse is just a test of the text. The value that is sent comes from RemoteKeyData
        // after prepare().
        if (digits.size() > 8 || !ParseHexDigits(digits, data)) {
            err_ << "zeptool-cli: key \"" << a_.key << "\" is neither a button of " << cfg
                 << ", a key of the " << link::Family(s_.link().chipKind()).name
                 << " nor a hexadecimal key value\n";
            return kExitUsage;
        }
        keyValue = a_.key;
    }
    if (const int st = prepare(); st != kExitOk) return st;
    (void)ParseHexDigits(at::RemoteKeyData({keyValue, {}, {}, {}}), data);
    // The key goes first and the flag second: set the other way round, the firmware could see the
    // flag with an old key still in place. If the first write fails, the second is not tried.
    if (!writeVariable("_bIRKey0", data) || !writeVariable("_fgIRKeyValid", 1)) return kExitFailed;
    out_ << "IR Key '" << keyValue << "' is sent\n" << std::flush;
    // Done once the firmware has taken it (its flag back at 0), so that a key pressed
    // next does not replace this one before the firmware saw it.
    std::string problem;
    // Built once and used for each read in the loop; nothing in between changes the map or the
    // type.
    const auto request = regmem::VariableRequest(s_.link().chipKind(), panel_.map().table(), "_fgIRKeyValid",
                                                 panel_.typeIndex(), problem);
    if (!request) {
        err_ << "zeptool-cli: " << problem << '\n';
        return kExitFailed;
    }
    Clock& c = clock();
    const std::uint64_t deadline = c.nowMs() + static_cast<std::uint64_t>(timeoutMs_);
    for (;;) {
        regmem::PumpOptions pump;
        pump.interrupted = env_.interrupted;
        const regmem::RegResult r = panel_.registers().readNow(*request, timeoutMs_, pump);
        if (!r.ok()) {
            err_ << "zeptool-cli: no value came from the board for _fgIRKeyValid"
                 << (r.text.empty() ? "" : ": " + r.text) << '\n';
            return kExitFailed;
        }
        if (r.value == 0) break;
        // Tested after a read has answered, so the flag is looked at once at least, however short
        // the timeout is.
        if (c.nowMs() >= deadline || interrupted()) {
            err_ << "zeptool-cli: the firmware did not take the key within " << timeoutMs_
                 << " ms (_fgIRKeyValid is still set)\n";
            return kExitFailed;
        }
        // Pauses between two reads while still polling the link. Without it the loop would keep
        // the debug port busy with requests.
        if (!pollFor(kPollMs)) return portFailed();
    }
    // The key was taken by the firmware, but a confirmation line that could not be written still
    // makes the command fail.
    return out_ ? kExitOk : kExitFailed;
}

}  // namespace

// Registers run and record under script and key at the top level. Both argument structures are
// captured by reference in the callbacks, so they must still exist when the application parses.
AutoTestCommands AddAutoTestCommands(CLI::App& app, CLI::App& script, RegArguments& reg,
                                     AutoTestArguments& a) {
    AutoTestCommands cmd;
    cmd.run = script.add_subcommand(
        "run",
        "run a script against the board (needs --map): the message list on standard output and "
        "in ATlog.txt; status 0 at its end or EXIT, 1 on a script error or a lost reply");
    cmd.run->add_option("FILE", a.file, "the script file")->required();
    // The callback notes that the option was present, so that --seed 0 is a real seed and not
    // taken for "none given".
    cmd.run->add_option("--seed", a.seed, "seed of RAND (the seed of a run is said on standard error)")
        ->each([&a](const std::string&) { a.seedGiven = true; });
    cmd.record = script.add_subcommand(
        "record",
        "record the keys pressed on the board's remote into a script with SLEEP gaps, until Ctrl-C "
        "(needs --map)");
    cmd.record->add_option("FILE", a.file, "the script file to write")->required();
    cmd.record->add_option("--seconds", a.seconds, "stop after this many seconds (default: at Ctrl-C)");
    cmd.key = app.add_subcommand(
        "key",
        "press one key as the Remote Controller's button does (needs --map): an IR.cfg macro name, "
        "a key name of the family or a hexadecimal key value");
    cmd.key->add_option("NAME", a.key, "IR_PLAY, a macro name of IR.cfg, or 0x12")->required();
    cmd.key->add_option("--ir-cfg", a.irCfg, "the key file (default: IR.cfg in the program folder)");
    // The three commands share one --type field in the register arguments. typeGiven keeps the
    // choice made by ATBtnClick when the option is absent.
    for (CLI::App* sub : {cmd.run, cmd.record, cmd.key})
        sub->add_option("--type", reg.type,
                        "an item of the \"Type\" list for the variables (default: the "
                        "one \"Auto Test\" selects)")
            ->each([&reg](const std::string&) { reg.typeGiven = true; });
    return cmd;
}

// Returns an empty text when the arguments will do. It looks at files and lists alone, so RunCli
// can call it before a port is opened. The error_code form of is_regular_file keeps an unreadable
// path from throwing.
std::string AutoTestUsageProblem(const AutoTestCommands& cmd, const AutoTestArguments& a,
                                 const RegArguments& reg, link::ChipKind chip) {
    std::error_code ec;
    if (cmd.run->parsed() && !std::filesystem::is_regular_file(a.file, ec))
        return "script run " + a.file + ": no such file";
    if (!reg.map.empty() && !std::filesystem::is_regular_file(reg.map, ec))
        return "--map " + reg.map + ": no such file";
    if (reg.map.empty()) return "the variables are reached through the map: --map FILE is needed";
    const app::FamilyProfile& p = app::FamilyProfileForChipKind(chip);
    const std::vector<std::string> types = p.regTypeTexts(reg.engineering);
    // An exact match, including case and blanks, as prepare() later looks the same text up for its
    // index.
    if (reg.typeGiven && std::find(types.begin(), types.end(), reg.type) == types.end())
        return "--type \"" + reg.type + "\" is not in the " + std::string(p.selectorText) + " \"Type\" list";
    return {};
}

int RunAutoTest(const AutoTestCommands& cmd, const AutoTestArguments& a, const RegArguments& reg,
                CliSession& session, int timeoutMs, std::ostream& out, std::ostream& err,
                const CliEnvironment& env) {
    // Constructing the object sets up the panel and redirects the dialogs to err for as long as
    // the command runs.
    AutoTestRun run(a, reg, session, timeoutMs, out, err, env);
    if (cmd.run->parsed()) return run.run();
    if (cmd.record->parsed()) return run.record();
    // Reached when neither run nor record was parsed; the caller has made sure that one of the
    // three was.
    return run.key();
}

}  // namespace zep::cli
