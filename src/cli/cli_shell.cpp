/*
 * Runs a register script, or reads hardware information rows, over a session that is already open,
 * and turns the outcome into an exit status. A script goes through ReadShellScript, which needs no
 * port, and then RunShell, whose own loop ticks a ShellRun and polls the link between ticks. The
 * rows go through ChooseHwRows, which turns names or numbers into 1-based rows, and RunHwInfo,
 * which quiets the board's prints and then asks for one row at a time. Results go to out and
 * complaints to err, and a failed port, a failed write to out or a missing reply ends either run
 * early.
 */
#include "cli/cli_shell.h"

#include <sstream>
#include <variant>

#include "automation/hwinfo.h"
#include "automation/shell.h"
#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/clock.h"

namespace zep::cli {

namespace {

// Between polls while a read waits: short, so that the next line goes out as soon
// as the reply is in, without spinning.
constexpr std::uint32_t kReplyPollUs = 100;
// The longest nap in tick mode, so that the link is still polled and an interrupt noticed several
// times within one 500 ms step.
constexpr std::uint32_t kWindowPollMs = 50;
constexpr std::uint64_t kWindowTickMs = 500;
// A line this long without a byte: the board has stopped printing.
constexpr std::uint64_t kQuietMs = 120;

std::string hwConfigPath(const HwInfoOptions& options) {
    return options.config.empty() ? ProgramFolder() + "HWConfig.cfg" : options.config;
}

// Fails only for a file named in the options that cannot be read; the default path falls back to a
// built-in configuration. Cut rows are reported on err but do not fail the read.
bool readConfig(const HwInfoOptions& options, automation::HwConfig& config, std::ostream& err) {
    const std::string path = hwConfigPath(options);
    ByteBuffer buffer;
    if (ReadWholeFile(path, buffer) != 1) {
        if (options.config.empty()) {
            // As the window: without the file there is the one "PC" row.
            config = automation::DefaultHwConfig();
            return true;
        }
        err << "zeptool-cli: hwinfo: " << path << ": Fail to Open config file!\n";
        return false;
    }
    const std::string text = buffer.data()
                                 ? std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size())
                                 : std::string();
    config = automation::ParseHwConfig(text);
    // cutRows counts from 1 while the printed label counts from 0 in two hex digits: row 11 is
    // reported as Data0a and row 17 as Data10.
    for (const int row : config.cutRows)
        err << "zeptool-cli: hwinfo: " << path << ": Data" << (row - 1 < 16 ? "0" : "") << std::hex
            << (row - 1) << std::dec << " has more than six bytes; the row sends the first six\n";
    return true;
}

}  // namespace

int ReadShellScript(const ShellOptions& options, std::istream& in, std::vector<std::string>& lines,
                    std::ostream& err) {
    // Standard input is read to its end before anything is split, so an interactive script starts
    // after end of input, not line by line.
    if (options.file == "-") {
        std::ostringstream text;
        text << in.rdbuf();
        lines = automation::SplitShellLines(text.str());
        return kExitOk;
    }
    if (!automation::LoadShellScript(options.file, lines)) {
        err << "zeptool-cli: shell: " << options.file << ": cannot be read\n";
        return kExitFailed;
    }
    return kExitOk;
}

// Takes the lines by value because the run consumes them. The register replies arrive through
// link.tmPollTimer(), so this loop has to keep polling for a waiting read to end.
int RunShell(CliSession& session, std::vector<std::string> lines, const ShellOptions& options,
             std::ostream& out, std::ostream& err, const CliEnvironment& env) {
    automation::ShellRun run(session.registers());
    run.setReplyTimeout(options.timeoutMs);
    bool outputFailed = false;
    // The callback cannot stop the run from inside, so a failed write is only noted here and the
    // loop acts on it. Lines that start with "!! " go to err without that mark.
    run.setOutput([&](const std::string& line) {
        if (line.rfind("!! ", 0) == 0) {
            err << "zeptool-cli: shell: " << line.substr(3) << '\n';
            return;
        }
        out << line << '\n' << std::flush;
        if (!out) outputFailed = true;
    });
    run.run(std::move(lines));

    Clock& c = clock();
    link::Link& link = session.link();
    // The first line is due at once. Later due times are counted from the previous one, not from
    // the current time, so delays do not add up: a tick that runs at 530 ms is still followed by
    // one due at 1000 ms.
    std::uint64_t nextTick = c.nowMs();
    for (;;) {
        if (!options.tick || c.nowMs() >= nextTick) {
            const automation::ShellRun::Step step = run.tick();
            if (step == automation::ShellRun::Step::Finished) break;
            // The window's timer: every 500 ms, whether the tick sent or waited.
            if (options.tick) nextTick += kWindowTickMs;
            // A read just went out (or a line needed no reply): straight on to the next.
            if (!options.tick && !run.waiting()) continue;
        }
        if (outputFailed) {
            err << "zeptool-cli: the output could not be written\n";
            return kExitFailed;
        }
        // Both are tested since a read or write error recorded by the port ends the run too. The
        // pending request is cancelled before leaving, so the registers are not left waiting for
        // its reply.
        if (!link.tmPollTimer() || !session.portHealthy()) {
            session.registers().cancel(regmem::RegFailure::PortFailed);
            err << "zeptool-cli: shell: the port failed while waiting for the reply to line "
                << run.lineIndex() << '\n';
            return kExitFailed;
        }
        session.registers().tick();
        if (env.interrupted != nullptr && env.interrupted->load()) {
            run.reset();
            err << "zeptool-cli: shell: interrupted\n";
            return kExitFailed;
        }
        // While a read waits, tick mode can nap long because the next line is not due before the
        // next step; otherwise the nap bounds how late the reply is seen.
        if (run.waiting()) {
            if (options.tick)
                c.sleepMs(kWindowPollMs);
            else
                c.sleepUs(kReplyPollUs);
        } else if (options.tick) {
            // Sleeps up to the due time in pieces of at most 50 ms: with 120 ms left the naps are
            // 50, 50 and about 20.
            const std::uint64_t now = c.nowMs();
            if (now < nextTick)
                c.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(nextTick - now, kWindowPollMs)));
        }
        // A board that answers nothing would keep every later read waiting too.
        if (run.lastFailure() == regmem::RegFailure::NoReply ||
            run.lastFailure() == regmem::RegFailure::OutOfStep)
            return kExitFailed;
    }
    // Finished leaves the loop ahead of the check inside it, so a write that failed during the
    // last tick is caught here.
    if (outputFailed) {
        err << "zeptool-cli: the output could not be written\n";
        return kExitFailed;
    }
    // Refused lines and failed reads that did not stop the loop still count against the exit
    // status.
    return run.failedReads() > 0 || run.refusedLines() > 0 ? kExitFailed : kExitOk;
}

// Keeps the order asked and any repeats. An empty request selects the rows 1 to rowCount.
bool ChooseHwRows(const HwInfoOptions& options, std::vector<int>& rows, std::ostream& err) {
    automation::HwConfig config;
    if (!readConfig(options, config, err)) return false;
    rows.clear();
    if (options.rows.empty()) {
        for (int i = 1; i <= config.rowCount; ++i) rows.push_back(i);
        return true;
    }
    for (const std::string& want : options.rows) {
        int found = 0;
        // A name is tried before a number, so a row named "3" wins over the third row, and the
        // first of two equal names is taken.
        for (int i = 0; i < config.rowCount && found == 0; ++i)
            if (config.names[static_cast<std::size_t>(i)] == want) found = i + 1;
        // The two-digit limit and the digit test keep std::stoi from throwing. "07" gives row 7,
        // while "0" fails the range test below and is reported as unknown.
        if (found == 0 && !want.empty() && want.find_first_not_of("0123456789") == std::string::npos &&
            want.size() <= 2) {
            const int n = std::stoi(want);
            if (n >= 1 && n <= config.rowCount) found = n;
        }
        if (found == 0) {
            err << "zeptool-cli: hwinfo: " << hwConfigPath(options) << " has no row \"" << want
                << "\" (its rows:";
            for (int i = 0; i < config.rowCount; ++i)
                err << (i ? ", " : " ") << config.names[static_cast<std::size_t>(i)];
            err << ")\n";
            return false;
        }
        rows.push_back(found);
    }
    return true;
}

int RunHwInfo(CliSession& session, const HwInfoOptions& options, std::ostream& out, std::ostream& err,
              const CliEnvironment& env) {
    automation::HwConfig config;
    std::vector<int> rows;
    // The configuration is read here and again inside ChooseHwRows, so messages are collected and
    // reach err only if one of the two fails.
    std::ostringstream quiet;
    if (!readConfig(options, config, quiet) || !ChooseHwRows(options, rows, quiet)) {
        err << quiet.str();
        return kExitFailed;
    }

    // Holds the latest answer for the wait below. Rows start at 1, so a lastRow of 0 means none
    // has come.
    class Answers final : public automation::HwView {
    public:
        void showAnswer(int row, const std::string& text) override {
            lastRow = row;
            last = text;
        }
        void hideAnswer(int) override {}
        void clearAll() override {}
        int lastRow = 0;
        std::string last;
    } answers;
    automation::HwInfo hw(session.link());
    hw.setConfig(config);
    hw.setView(&answers);
    regmem::Registers& regs = session.registers();
    const regmem::PumpOptions pump{env.interrupted};

    // The four-byte answer is told apart from packets only at a packet boundary.
    if (regs.pumpUntil([&] { return session.link().inStep(); }, options.timeoutMs, pump) !=
        regmem::Registers::Pumped::Done) {
        err << "zeptool-cli: hwinfo: the board's output never settled into whole packets within "
            << options.timeoutMs << " ms\n";
        return kExitFailed;
    }
    // A print that spans two reads would count as another reply and abandon the row
    // (and one read with the answer would not be four bytes): the firmware's prints
    // are stopped for the exchange, and the line left to fall quiet first.
    link::Link& link = session.link();
    // Prints that were already stopped stay stopped afterwards: only a stop made here is undone.
    const bool stopPrints = !link.printsStopped();
    std::uint64_t lastHeardMs = clock().nowMs();
    // Keeps the time of the last received wire traffic. It is declared after lastHeardMs, so it is
    // destroyed before the variable its callback writes to.
    const link::Subscription heard = link.subscribe([&](const link::LinkEvent& e) {
        if (const auto* t = std::get_if<link::TrafficEvent>(&e);
            t != nullptr && t->kind == link::TrafficKind::Wire && t->direction == link::Direction::Received)
            lastHeardMs = clock().nowMs();
    });
    if (stopPrints) {
        link.SendStopLog();
        // Quiet is measured from the stop request, or silence before it could satisfy the wait at
        // once. If the last bytes come 40 ms later, the wait ends at about 160 ms.
        lastHeardMs = clock().nowMs();
        if (regs.pumpUntil([&] { return clock().nowMs() - lastHeardMs >= kQuietMs; }, options.timeoutMs,
                           pump) != regmem::Registers::Pumped::Done) {
            err << "zeptool-cli: hwinfo: the board did not stop printing within " << options.timeoutMs
                << " ms\n";
            // The guard that resumes prints does not exist yet, so this return has to do it.
            link.SendResumeLog();
            return kExitFailed;
        }
    }
    // Resumes the prints on each way out from here, including the error returns in the row loop.
    struct ResumePrints {
        link::Link& link;
        bool on;
        ~ResumePrints() {
            if (on) link.SendResumeLog();
        }
    } resume{link, stopPrints};
    for (const int row : rows) {
        const std::string& name = config.names[static_cast<std::size_t>(row - 1)];
        // Cleared before each request: when the same row is asked for twice, the earlier answer
        // would otherwise end the second wait immediately.
        answers.lastRow = 0;
        (void)hw.update(row);
        // The wait also ends when the row is abandoned and hwInfoRow() falls back to 0, so Done
        // alone does not mean an answer; lastRow is checked again below.
        const auto r = regs.pumpUntil([&] { return answers.lastRow == row || hw.hwInfoRow() == 0; },
                                      options.timeoutMs, pump);
        if (r == regmem::Registers::Pumped::Done && answers.lastRow == row) {
            std::string text = answers.last;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            out << name << ": " << text << '\n' << std::flush;
            if (!out) {
                err << "zeptool-cli: the output could not be written\n";
                return kExitFailed;
            }
            continue;
        }
        // Both the row object and the link track the exchange, so both are told to drop it.
        hw.cancel();
        session.link().cancelHwRow();
        if (r == regmem::Registers::Pumped::TimedOut)
            err << "zeptool-cli: hwinfo: no answer from the board within " << options.timeoutMs
                << " ms (row \"" << name << "\")\n";
        else if (r == regmem::Registers::Pumped::Done)
            err << "zeptool-cli: hwinfo: another reply came while waiting for row \"" << name << "\"\n";
        else
            err << "zeptool-cli: hwinfo: the port failed while waiting for row \"" << name << "\"\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace zep::cli
