/*
 * Runs the register panel without a window: command-line words go into its type, address and data
 * fields, its button handlers are called, and the link is polled until an answer shows.
 * AddRegCommand binds a RegArguments for the parser, RegUsageProblem refuses words that do not fit
 * the chip, and RunReg builds a RegRun on the open session for access or refresh. Both first wait
 * until the receiver is in step and load the map, if one is given. The panel reports trouble as
 * message boxes, which are printed and counted; a count above zero makes the exit status a
 * failure.
 */
#include "cli/cli_reg.h"

#include <filesystem>
#include <functional>

#include "app/family_profile.h"
#include "cli/cli_hosts.h"
#include "common/zepbase.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "regmem/regform.h"
#include "regmem/regpanel.h"
#include "regmem/regrows.h"

namespace zep::cli {

namespace {

constexpr std::uint32_t kPollMs = 50;

// The indexes do not follow the digits: F3 is 1 and F2 is 2. Any other text gives 0, which is the
// way "N" gets its index.
int regTypeIndex(const std::string& text) { return text == "F3" ? 1 : text == "F2" ? 2 : 0; }

// An empty string passes, as there is no character to object to.
bool onlyOf(const std::string& s, const char* chars) {
    return s.find_first_not_of(chars) == std::string::npos;
}

// Meant for a single access() or refresh(): the message count is not reset between calls, so one
// old message would fail a second call.
class RegRun {
public:
    RegRun(const RegArguments& a, CliSession& s, int timeoutMs, std::ostream& out, std::ostream& err)
        : a_(a), s_(s), timeoutMs_(timeoutMs), out_(out), err_(err), panel_(s.link(), s.access()) {
        const app::FamilyProfile& p = app::FamilyProfileForChipKind(s.link().chipKind());
        panel_.applyProfile(p.regTypeTexts(a.engineering), a.engineering, false);
        panel_.FormShow();
        panel_.registers().setPortHealth([&s] { return s.portHealthy(); });
    }

    int access(bool write);
    int refresh();

private:
    // Polls the link until done() holds; kExitFailed with what is missing on err.
    int pollUntil(const std::function<bool()>& done, const std::string& waitingFor);
    int loadMap();
    // Only success is changed: after one message kExitOk becomes kExitFailed, while a status that
    // already tells a failure passes through.
    int failedIfMessages(int status) const {
        return status == kExitOk && dialogs_.messageCount() > 0 ? kExitFailed : status;
    }
    // The flush makes a full disk or a closed pipe show in the stream's state at once, so that the
    // test judges this line and not a later one.
    int emit(const std::string& line) {
        out_ << line << '\n' << std::flush;
        if (out_) return kExitOk;
        err_ << "zeptool-cli: the output could not be written\n";
        return kExitFailed;
    }

    const RegArguments& a_;
    CliSession& s_;
    int timeoutMs_;
    std::ostream& out_;
    std::ostream& err_;
    // The order of these members matters. dialogs_ must exist before install_ makes it the current
    // service, and both stand before panel_, so that a box raised while the panel is built or
    // destroyed is still counted. At the end the previous service is back before dialogs_ goes
    // away.
    StreamDialogs dialogs_{err_};
    ScopedDialogs install_{dialogs_};
    regmem::RegPanel panel_;
};

// The wait also ends on a mismatch, or the run could sit out its whole timeout for a condition
// that no longer comes. Pumped::Done alone is therefore no proof of success, and done() is asked
// again to tell the two apart.
int RegRun::pollUntil(const std::function<bool()>& done, const std::string& waitingFor) {
    using Pumped = regmem::Registers::Pumped;
    switch (panel_.registers().pumpUntil([&] { return done() || panel_.lastMismatch().has_value(); },
                                         timeoutMs_)) {
        case Pumped::Done:
            // A mismatch is reported through the dialogs.
            return done() ? kExitOk : kExitFailed;
        case Pumped::PortFailed:
        case Pumped::Interrupted:
            err_ << "zeptool-cli: the port failed while waiting for " << waitingFor << '\n';
            return kExitFailed;
        case Pumped::TimedOut:
            break;
    }
    err_ << "zeptool-cli: no reply from the board within " << timeoutMs_ << " ms (" << waitingFor << ")\n";
    return kExitFailed;
}

int RegRun::loadMap() {
    // The receiver first finds its place in the board's output, or the base read's
    // reply could be taken for a print.
    if (const int st = pollUntil([&] { return s_.link().inStep(); }, "the board's packets"); st != kExitOk)
        return st;
    if (a_.map.empty()) return kExitOk;
    // Left-out long lines are said, but the map is loaded: not a failure.
    panel_.setMapNoteListener([this](const std::string& note) { err_ << "zeptool-cli: " << note << '\n'; });
    panel_.loadMap(a_.map);
    if (dialogs_.messageCount() > 0) {
        // The window's message does not name the file.
        err_ << "zeptool-cli: --map " << a_.map << ": the map was not loaded\n";
        return kExitFailed;
    }
    // This has to be a reference: the poll below waits for the live flag to clear, and a copy
    // would keep its first value until the timeout.
    const regmem::AccessState& st = s_.access().state();
    if (!st.shareMemoryBaseRequested) return kExitOk;
    return pollUntil([&] { return !st.shareMemoryBaseRequested; }, "the \"_pbShareMem\" read");
}

// RegUsageProblem must have returned an empty text before this runs, because a_.words is indexed
// here without a look at its size.
int RegRun::access(bool write) {
    if (const int st = loadMap(); st != kExitOk) return st;
    // Type, register type, then the variable or the address, the data and the button.
    if (a_.typeGiven) {
        panel_.setTypeIndex(panel_.typeIndexOf(a_.type));
        panel_.rgTypeClick();
    }
    panel_.setRegType(regTypeIndex(a_.regType));
    // Forgets what loading the map or choosing the type may have shown, so that the wait after the
    // variable's selection ends only on a newer text.
    panel_.clearLastShown();
    std::size_t word = 0;
    const regmem::AccessState& st = s_.access().state();
    if (!a_.var.empty()) {
        if (!panel_.MapLoaded()) return kExitFailed;
        if (!panel_.FindSymbol(a_.var)) {
            err_ << "zeptool-cli: the map has no variable \"" << a_.var << "\"\n";
            return kExitFailed;
        }
        const regmem::Sent sent = panel_.cbVNameChange(a_.var);
        if (sent == regmem::Sent::Reply) {
            // The selection reads the variable at once: that read is the answer.
            const int rc = pollUntil([&] { return panel_.lastShown().has_value(); }, "the variable's read");
            // A write waits for the selection's read too, since a reply still on its way could be
            // taken for the write's, and then goes on to the data. A read is finished here and
            // does not press the button as well.
            if (rc != kExitOk || write) {
                if (rc != kExitOk) return rc;
            } else {
                return failedIfMessages(emit(*panel_.lastShown()));
            }
        }
    } else {
        // Moves word on to the data: in "reg write 1000 5A" the data is words[1]. With --var this
        // branch is skipped, word stays 0 and the data is words[0].
        panel_.setAddrText(a_.words[word++]);
    }
    if (write) {
        panel_.setDataText(a_.words[word]);
        panel_.eDataKeyPress();
    }
    // The handlers are called directly, so the button's state, which would stop a user, is asked
    // for here.
    if (write ? !panel_.writeEnabled() : !panel_.readEnabled()) {
        err_ << "zeptool-cli: \"" << (write ? "Write" : "Read") << "\" is disabled for \""
             << panel_.typeText() << "\"\n";
        return kExitFailed;
    }
    if (dialogs_.messageCount() > 0) return kExitFailed;
    // Has to come before the click. On a write by name the selection's read has filled the shown
    // text, and the wait for the write's answer would end at once with that old value.
    panel_.clearLastShown();
    const regmem::Sent sent = write ? panel_.btnWriteClick() : panel_.btnReadClick();
    if (sent == regmem::Sent::Nothing) {
        // The general text is printed only when the panel gave no reason of its own, so that a
        // refusal is not told twice.
        if (dialogs_.messageCount() == 0)
            err_ << "zeptool-cli: the address \"" << panel_.addrText() << "\" is refused for \""
                 << panel_.typeText() << "\"; nothing was sent\n";
        return kExitFailed;
    }
    if (write) {
        // A bit or byte write finishes when its byte or word has come back. A plain
        // write that the board answers (ZP6610 "SPEED TEST", "EEPROM") waits for that
        // answer and prints it, as the data box shows it; left unread it would be
        // taken for the answer of the next exchange. Other plain writes are not answered.
        if (sent == regmem::Sent::Reply && !st.pendingBitWrite && !st.pendingByteAccess) {
            const int rc = pollUntil([&] { return panel_.lastShown().has_value(); }, "the write's answer");
            if (rc != kExitOk) return rc;
            return failedIfMessages(emit(*panel_.lastShown()));
        }
        // For a write that leaves neither flag set the condition holds from the start, so there is
        // nothing to wait for.
        const int rc = pollUntil([&] { return !st.pendingBitWrite && !st.pendingByteAccess; },
                                 "the byte the write changes");
        return failedIfMessages(rc);
    }
    const int rc = pollUntil([&] { return panel_.lastShown().has_value(); }, "the read");
    if (rc != kExitOk) return rc;
    return failedIfMessages(emit(*panel_.lastShown()));
}

int RegRun::refresh() {
    if (const int st = loadMap(); st != kExitOk) return st;
    regmem::AutoRefresh& r = panel_.refresh();
    bool outputFailed = false;
    // The comparison binds tighter than |=, so each line is still emitted after a failure and the
    // flag, once true, stays true.
    r.setLogListener([&](const std::string& line) { outputFailed |= emit(line) != kExitOk; });
    // Without a map the table cannot be loaded: said before the box opens the log.
    if (!panel_.MapLoaded()) return kExitFailed;
    r.chkARfshClick(true);
    r.loadFrom(a_.file);
    if (dialogs_.messageCount() > 0) return kExitFailed;
    if (r.rowCount() == 0) {
        err_ << "zeptool-cli: " << a_.file << " holds no rows\n";
        return kExitFailed;
    }
    r.tbSpeedChange(a_.intervalMs);
    r.btnRefreshClick();
    if (!r.running()) return kExitFailed;

    // The refresh timer: a tick one interval after it was switched on, then every interval.
    Clock& c = clock();
    link::Link& link = s_.link();
    // With the clock at 1000 and an interval of 100 the first tick is due at 1100, not at once.
    std::uint64_t next = c.nowMs() + static_cast<std::uint64_t>(r.interval());
    std::uint64_t waitingSince = 0;
    bool timerWasOn = true;
    int status = kExitOk;
    while (r.running() && r.passes() < a_.passes) {
        const bool running = link.tmPollTimer();
        const std::uint64_t now = c.nowMs();
        // A timer switched on again since the last look starts a full new interval; the old due
        // time may have passed long ago and would fire straight away.
        if (r.timerOn() && !timerWasOn) next = now + static_cast<std::uint64_t>(r.interval());
        timerWasOn = r.timerOn();
        if (r.timerOn() && now >= next) {
            r.refTimerTimer();
            // Counts from the due time and not from now, so that delays do not add up: a tick due
            // at 1100 but run at 1130 is followed by one due at 1200.
            next += static_cast<std::uint64_t>(r.interval());
            if (r.awaitingReply()) waitingSince = now;
            // Looked up again because the tick itself may switch the timer off; its return is then
            // seen as a new start.
            timerWasOn = r.timerOn();
        }
        // Comes before the port check: these failures have already been told on err, and a second
        // message would hide the first cause.
        if (outputFailed || panel_.lastMismatch() || dialogs_.messageCount() > 0) {
            status = kExitFailed;
            break;
        }
        if (!running || !s_.port().isOpen() || s_.port().ioError() != PortError::None) {
            err_ << "zeptool-cli: the port failed during the refresh\n";
            status = kExitFailed;
            break;
        }
        // With a tick at 5000 and a timeout of 2000 the row is given up on the first turn at 7000
        // or later.
        if (r.awaitingReply() && now >= waitingSince + static_cast<std::uint64_t>(timeoutMs_)) {
            err_ << "zeptool-cli: no reply to row " << r.cursor() << " within " << timeoutMs_ << " ms\n";
            status = kExitFailed;
            break;
        }
        c.sleepMs(std::min<std::uint32_t>(kPollMs, static_cast<std::uint32_t>(r.interval())));
    }
    // Every way out of the loop passes here, so the refresh is stopped and its box cleared after a
    // failure too.
    r.btnRfStopClick();
    r.chkARfshClick(false);
    // Tested once more, as stopping may still hand lines to the listener after the loop's last
    // check.
    if (outputFailed) return kExitFailed;
    return failedIfMessages(status);
}

}  // namespace

// The options keep references to the fields of a, which must therefore outlive the parsing. The
// returned pointers belong to app and are valid as long as it is.
RegCommand AddRegCommand(CLI::App& app, RegArguments& a) {
    RegCommand cmd;
    app.add_option("--map", a.map, "reg: the map file loaded first (map.txt or .M51)");
    app.add_flag("--engineering", a.engineering, "reg: the engineering mode's lists and behaviour");
    app.add_option("--reg-type", a.regType, "reg: cbRegType of ZP6630 \"8032 XDATA\"")
        ->check(CLI::IsMember({"N", "F3", "F2"}))
        ->capture_default_str();
    cmd.reg = app.add_subcommand("reg", "the Register Access window: read, write, refresh");
    // Exactly one subcommand is parsed, so later code may take "neither refresh nor write" to mean
    // read, and read and write can share the same fields.
    cmd.reg->require_subcommand(1);
    cmd.read = cmd.reg->add_subcommand("read", "Read: prints what the data box shows after the reply");
    cmd.write = cmd.reg->add_subcommand("write", "Write the data box's text");
    for (CLI::App* sub : {cmd.read, cmd.write}) {
        // The flag tells an empty --type "" from none given, which the text alone could not.
        sub->add_option("--type", a.type, "an item of the \"Type\" list, as the list shows it")
            ->each([&a](const std::string&) { a.typeGiven = true; });
        sub->add_option("--var", a.var, "a variable of the map (the variable selection)");
        sub->add_option("WORDS", a.words, sub == cmd.read ? "ADDR" : "ADDR DATA, or DATA after --var");
    }
    cmd.refresh =
        cmd.reg->add_subcommand("refresh", "run a saved refresh table; print the autoread.txt lines");
    cmd.refresh->add_option("FILE", a.file, "the saved table")->required();
    cmd.refresh->add_option("--passes", a.passes, "passes to run")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cmd.refresh->add_option("--interval", a.intervalMs, "the refresh timer in ms (the speed bar, 100..4000)")
        ->check(CLI::Range(100, 4000))
        ->capture_default_str();
    return cmd;
}

std::string RegUsageProblem(const RegCommand& cmd, const RegArguments& a, link::ChipKind chip) {
    std::error_code ec;
    // With ec given, a path that cannot be examined yields false instead of an exception and is
    // reported like a missing file.
    if (!a.map.empty() && !std::filesystem::is_regular_file(a.map, ec))
        return "--map " + a.map + ": no such file";
    if (cmd.refresh->parsed()) {
        if (!std::filesystem::is_regular_file(a.file, ec)) return "reg refresh " + a.file + ": no such file";
        return {};
    }
    const bool write = cmd.write->parsed();
    // One word for the address unless --var replaces it, and one for the data of a write: read 1,
    // write 2, write --var 1, read --var 0. The indexing further down relies on this count.
    const std::size_t want = (a.var.empty() ? 1u : 0u) + (write ? 1u : 0u);
    if (a.words.size() != want) {
        if (!a.var.empty())
            return write ? "reg write --var NAME takes DATA alone" : "reg read --var NAME takes no ADDR";
        return write ? "reg write needs ADDR and DATA (or --var NAME DATA)"
                     : "reg read needs ADDR or --var NAME";
    }
    const app::FamilyProfile& p = app::FamilyProfileForChipKind(chip);
    const std::vector<std::string> types = p.regTypeTexts(a.engineering);
    if (a.typeGiven && std::find(types.begin(), types.end(), a.type) == types.end()) {
        std::string list;
        for (const std::string& t : types) list += (list.empty() ? "\"" : ", \"") + t + "\"";
        return "--type \"" + a.type + "\" is not in the " + std::string(p.selectorText) + " \"Type\" list (" +
               list + ")";
    }
    if (a.var.empty()) {
        const std::string& addr = a.words[0];
        const bool comma = addr.find(',') != std::string::npos;
        // The longer limit needs a comma: "12,34,56,78" passes with 11 characters, "123456789"
        // fails with 9.
        if (!onlyOf(addr, "0123456789abcdefABCDEF.,") || addr.size() > (comma ? 15u : 8u))
            return "ADDR \"" + addr + "\" is not what the address box takes (hexadecimal digits and \".\", " +
                   "at most 8, or the comma form w,x,y,z)";
    }
    if (write) {
        const std::string& data = a.words.back();
        if (!onlyOf(data, "0123456789abcdefABCDEF") || data.size() > 8)
            return "DATA \"" + data + "\" is not what the data box takes (1 to 8 hexadecimal digits)";
    }
    // The search cannot miss, as an unlisted type was refused above. Without --type the first item
    // counts, the one the width message names too.
    const int type =
        a.typeGiven ? static_cast<int>(std::find(types.begin(), types.end(), a.type) - types.begin()) : 0;
    if (a.regType != "N" && !regmem::RegRowOf(chip).offersRegType(type))
        return "--reg-type is only offered for \"8032 XDATA\" on ZP6630";
    if (a.var.empty()) {
        // The window cuts an address wider than its space and reads another location.
        const std::string& addr = a.words[0];
        const regmem::AddressText parsed = regmem::ParseAddressText(chip, addr);
        if (!parsed.complete || (parsed.form == regmem::AddressText::Form::Plain && parsed.value == kNoValue))
            return "ADDR \"" + addr + "\" is not an address";
        // The access is only planned, to learn which request it would become; nothing is sent.
        regmem::AccessContext ctx;
        ctx.chip = chip;
        ctx.engineering = a.engineering;
        const regmem::AccessPlan plan =
            write ? regmem::PlanWrite(ctx, type, addr, a.words.back(), regTypeIndex(a.regType), false)
                  : regmem::PlanRead(ctx, type, addr, regTypeIndex(a.regType));
        if (plan.op == regmem::AccessPlan::Op::Request) {
            const int bits = link::RequestFieldWidths(chip, plan.code, plan.write, plan.dotted).addressBits;
            // For 16 bits, 12345 shifted right by 16 leaves 1 and is refused with FFFF as the
            // largest address. The test for less than 32 comes first because shifting a 32-bit
            // value by its full width is undefined.
            if (bits < 32 && (parsed.value >> bits) != 0)
                return "ADDR " + addr + " is wider than the " + std::to_string(bits) + "-bit address of \"" +
                       (a.typeGiven ? a.type : types.front()) + "\" (at most " +
                       HexText((std::uint32_t{1} << bits) - 1u, 1) + ")";
        }
    }
    return {};
}

int RunReg(const RegCommand& cmd, const RegArguments& a, CliSession& session, int timeoutMs,
           std::ostream& out, std::ostream& err) {
    // Lives until the return, when its destructor puts the previous dialogs service back.
    RegRun run(a, session, timeoutMs, out, err);
    if (cmd.refresh->parsed()) return run.refresh();
    return run.access(cmd.write->parsed());
}

}  // namespace zep::cli
