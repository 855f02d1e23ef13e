/*
 * Checks the words of a memory dump or load command, then carries the transfer out on an open
 * session. CheckTransfer has to pass first, because RunDump and RunLoad parse the same texts again
 * without testing them. Both then split by path: DRAM jobs go to a worker that runWorker watches
 * through callbacks, while register transfers wait in settle for the link and are then driven step
 * by step from a polling loop here. Ctrl-C is seen through the environment's interrupted flag,
 * which the wait loops look at on each pass. Progress and errors go to err, and a finished or
 * partial result becomes an exit status.
 */
#include "cli/cli_dump.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>

#include "app/family_profile.h"
#include "cli/cli.h"
#include "common/inifile.h"
#include "common/progfolder.h"
#include "common/sidefile.h"
#include "common/zepbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "regmem/dram_workers.h"
#include "regmem/dump_start.h"
#include "regmem/memload.h"

namespace zep::cli {

namespace {

// The flag pointer is optional: an environment without one is never interrupted.
bool interruptedBy(const CliEnvironment& env) { return env.interrupted && env.interrupted->load(); }

// A one-line progress bar on a terminal: bytes, rate, time left.
class ProgressBar {
public:
    // Draws only when err is std::cerr itself and descriptor 2 is a terminal, so a redirected or
    // substituted stream gets no carriage returns.
    explicit ProgressBar(std::ostream& err) : err_(err), on_(&err == &std::cerr && ::isatty(2) == 1) {
        start_ = clock().nowMs();
    }
    void show(std::uint64_t done, std::uint64_t total, const char* unit) {
        // A total of 0 means the range is not known yet; returning here also keeps the division
        // for the filled part from dividing by zero.
        if (!on_ || total == 0) return;
        const std::uint64_t now = clock().nowMs();
        // At most one redraw per 100 ms, except that a call which has reached the total gets
        // through, so the full bar is shown.
        if (now - last_ < 100 && done < total) return;
        last_ = now;
        // The rate is the average since construction, not the momentary speed. With 6000 of 24000
        // bytes after 3 s it is 2000 per second, 9 s are left, and 30 * 6000 / 24000 fills 7 of
        // the 30 places. In the first instant seconds is 0, and rate and time left both stay 0.
        const double seconds = static_cast<double>(now - start_) / 1000.0;
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
        const int filled = static_cast<int>(30 * done / total);
        char line[160];
        std::snprintf(line, sizeof line, "\r[%-30s] %llu/%llu %s  %.0f %s/s  %.0f s left ",
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), unit,
                      rate, unit, left);
        err_ << line << std::flush;
        shown_ = true;
    }
    // Ends the bar's line so that later messages start on their own. Without a drawn bar it prints
    // nothing, and a second call does nothing either.
    void end() {
        if (shown_) err_ << '\n' << std::flush;
        shown_ = false;
    }

private:
    std::ostream& err_;
    bool on_;
    bool shown_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t last_ = 0;
};

// The link after a bring-up: replies are only taken once the receiver is in step.
int settle(CliSession& s, std::ostream& err, const CliEnvironment& env, int timeoutMs) {
    // The deadline is tested after a poll and before the 50 ms sleep, so the wait may overrun
    // timeoutMs slightly. A link already in step returns at once without a poll.
    const std::uint64_t deadline = clock().nowMs() + static_cast<std::uint64_t>(timeoutMs);
    while (!s.link().inStep()) {
        // The poll is what takes in the board's output; without it inStep could not change while
        // this loop holds the thread.
        if (!s.link().tmPollTimer() || !s.port().isOpen()) {
            err << "zeptool-cli: the port failed\n";
            return kExitFailed;
        }
        if (interruptedBy(env)) {
            err << "zeptool-cli: interrupted\n";
            return kExitFailed;
        }
        if (clock().nowMs() >= deadline) {
            err << "zeptool-cli: the board's output never settled into whole packets\n";
            return kExitFailed;
        }
        clock().sleepMs(50);
    }
    return kExitOk;
}

// Bytes of the dump's replies so far, a block reply counted as it comes in; the
// packet being collected counts only when it is a reply.
std::uint64_t repliedBytes(link::Link& l, const regmem::MemDump& dump) {
    // Leaving out a print keeps board chatter from restarting RunDump's silence timeout when no
    // reply is coming.
    const bool printing = l.pendingReply() == link::rkPrint;
    return dump.state().doneCount + (printing ? 0 : std::uint64_t{l.dumpCount()});
}

// Decides how long RunDump sleeps while it awaits a reply: 1 ms when the setting is nonzero, 50 ms
// when it is 0. The load result is ignored, as 1 is the fallback.
bool replyPaced(const CliEnvironment& env) {
    IniFile ini;
    (void)ini.load(CliSettingsPath(env));
    return ini.readInt("General", "ReplyPacedDump", 1) != 0;
}

// The view of a dump run from the command line: the grids, and why a reply was not taken.
class CliDumpView final : public regmem::MemDumpView {
public:
    explicit CliDumpView(std::ostream& err) : err_(err) {}
    void setStartCaption(const std::string&) override {}
    void setProgressRange(std::uint32_t) override {}
    void setProgress(std::uint32_t) override {}
    void clearGridCells() override {}
    void showGrids(const regmem::DumpGrids& grids) override { grids_ = grids; }
    void setAddressText(const std::string&) override {}
    // Kept so that RunDump can tell, after the start, whether the dump put another length in place
    // of the one given.
    void setLengthText(const std::string& text) override { length_ = text; }
    void replyMismatch(const std::string& message) override { err_ << "zeptool-cli: " << message << '\n'; }

    regmem::DumpGrids grids_;
    std::string length_;

private:
    std::ostream& err_;
};

// Turns each byte from 0x80 up into two UTF-8 bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29). The cast to unsigned char comes first because a signed char would be negative and pass
// for ASCII.
std::string latin1(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Never cuts: a text as wide as the column or wider comes back unchanged, without a space after
// it.
std::string pad(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Runs a worker to its end; Ctrl-C asks it to stop. The worker's messages go to err.
// start starts it; max is the progress bar's range until the worker sets one.
int runWorker(CliSession& s, const std::function<bool(regmem::DramWorker&, regmem::DramCallbacks)>& start,
              std::uint64_t initialMax, std::ostream& err, const CliEnvironment& env, const char* unit) {
    regmem::DramWorker worker(s.link());
    // These locals are captured by reference in the callbacks, so once the worker has started this
    // function must not return before join.
    std::atomic<std::uint64_t> max{0}, position{0};
    std::mutex m;
    regmem::DramResult result;
    std::atomic<bool> finished{false};
    regmem::DramCallbacks cb;
    cb.progressRange = [&](std::uint64_t v) { max.store(v); };
    cb.progress = [&](std::uint64_t v) { position.store(v); };
    // The result is stored before finished is set, so the waiting loop cannot leave and read an
    // empty one. The loop ends only through this callback.
    cb.finished = [&](const regmem::DramResult& r) {
        std::lock_guard lock(m);
        result = r;
        finished.store(true);
    };
    // Set before the start; afterwards it could overwrite a range the worker has already reported.
    max.store(initialMax);
    if (!start(worker, cb)) {
        err << "zeptool-cli: the port is in use\n";
        return kExitFailed;
    }
    ProgressBar bar(err);
    bool stopAsked = false;
    while (!finished.load()) {
        // Asks once and keeps waiting: the worker still has to wind down and deliver its result,
        // whose complete flag then decides the exit status.
        if (interruptedBy(env) && !stopAsked) {
            worker.stop();
            stopAsked = true;
        }
        bar.show(position.load(), max.load(), unit);
        clock().sleepMs(20);
    }
    // One more call for a position that moved during the last sleep; the bar is then closed before
    // the worker's messages are shown.
    bar.show(position.load(), max.load(), unit);
    bar.end();
    worker.join();
    std::lock_guard lock(m);
    for (const regmem::DramMessage& msg : result.messages) dialogs().message(msg.text, msg.caption, mb::Ok);
    return result.complete ? kExitOk : kExitFailed;
}

}  // namespace

// The comparison is exact, including case and spaces. The position found is the type index that
// the planning and dump calls work with.
int DumpTypeIndex(link::ChipKind kind, const std::string& type, std::ostream& err) {
    const std::vector<std::string>& list = app::FamilyProfileForChipKind(kind).dumpTypes;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == type) return static_cast<int>(i);
    err << "zeptool-cli: --type \"" << type << "\" is not in the " << link::Family(kind).name << " list:";
    for (const std::string& t : list) err << " \"" << t << '"';
    err << '\n';
    return -1;
}

// The type comes first because later range and load tests need its index. The first problem found
// is reported and ends the check.
int CheckTransfer(link::ChipKind kind, const TransferArgs& a, bool load, std::ostream& err) {
    const int index = DumpTypeIndex(kind, a.type, err);
    if (index < 0) return kExitUsage;
    std::uint32_t v = 0;
    if (!ParseCliHex(a.address, v)) {
        err << "zeptool-cli: ADDR must be hexadecimal (1 to 8 digits), not \"" << a.address << "\"\n";
        return kExitUsage;
    }
    // A load without --length is tested as "0", which passes: zero is refused for dumps only, and
    // RunLoad works out the real count from the file.
    const std::string& length = load ? a.loadLength.value_or("0") : a.length;
    // The order matters: stoull throws on text that is no number or too large, and ten digits at
    // most always fit 64 bits. 4294967295 passes, 4294967296 does not.
    if (!IsDecimalText(length) || length.size() > 10 || std::stoull(length) > 0xFFFFFFFFull) {
        err << "zeptool-cli: LENGTH must be a decimal number below 2^32, not \"" << length << "\"\n";
        return kExitUsage;
    }
    if (!load) {
        const std::uint64_t n = std::stoull(length);
        if (n == 0) {
            err << "zeptool-cli: LENGTH must be at least 1\n";
            return kExitUsage;
        }
        // The register-read dump holds the window's grid slots; the window puts a
        // length outside them back to its default, the command line refuses it.
        if (regmem::ChooseStartPath(kind, index, a.fast) == regmem::StartPath::RegisterRead) {
            // Where the row counts words, LENGTH 3 means 12 bytes and the multiple-of-4 test
            // always holds; where it counts bytes, 6 is refused because 6 % 4 is 2. The product is
            // 64-bit, so a large word count cannot wrap into range.
            const bool words = regmem::DumpRowOf(kind).words;
            const std::uint64_t bytes = words ? n * 4 : n;
            if (bytes > regmem::kDumpSlots || bytes % 4 != 0) {
                err << "zeptool-cli: LENGTH " << length << " is out of range for \"" << a.type << "\": ";
                if (words)
                    err << "1 to " << regmem::kDumpSlots / 4 << " words\n";
                else
                    err << "4 to " << regmem::kDumpSlots << " bytes, a multiple of 4\n";
                return kExitUsage;
            }
        }
    }
    if (load) {
        const bool fastLoad = regmem::DumpRowOf(kind).fastLoad;
        if (a.fast && !fastLoad) {
            err << "zeptool-cli: load --fast: " << link::Family(kind).name
                << " has no fast load (ZP6630 only)\n";
            return kExitUsage;
        }
        // The ending matters only to families without a fast load, where it selects how the file
        // is read; the fast load takes a file of any name.
        if (!fastLoad && regmem::LoadFormatOf(a.file) == regmem::LoadFormat::None) {
            err << "zeptool-cli: load: FILE must end in .bin or .hex\n";
            return kExitUsage;
        }
        if (!regmem::DumpRowOf(kind).loads(index)) {
            err << "zeptool-cli: load: only \"RISC Reg\", \"RISC DRAM\", \"DRAM (BYTE)\" and \"DRAM "
                   "(DWORD)\" can be "
                   "loaded on ZP6620\n";
            return kExitUsage;
        }
    }
    return kExitOk;
}

std::string GridText(const regmem::DumpGrids& g) {
    std::string text;
    // Four columns get room for eight characters and a space, otherwise two characters and a
    // space. With four columns the character view starts after 4 + 4 * 9 + 2 = 42 places.
    const std::size_t width = g.hexColumns == 4 ? 9 : 3;
    for (int r = 0; r < 17; ++r) {
        std::string line = pad(g.hex[r][0], 4);
        for (int c = 1; c <= g.hexColumns; ++c) line += pad(g.hex[r][c], width);
        line += "  ";
        for (int c = 0; c < 17; ++c) line += pad(latin1(g.chr[r][c]), c == 0 ? 3 : 2);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + '\n';
    }
    return text;
}

// Needs arguments that CheckTransfer accepted: the address result is dropped here, and stoull
// would throw on a bad length.
int RunDump(CliSession& s, const TransferArgs& a, std::ostream& out, std::ostream& err,
            const CliEnvironment& env) {
    const link::ChipKind kind = s.link().chipKind();
    const int index = DumpTypeIndex(kind, a.type, err);
    // The fallback name serves only the plan. The register path below looks at a.file itself and
    // prints the grids when it is empty.
    const std::string file = a.file.empty() ? ProgramFolder() + "fastdump.bin" : a.file;
    std::uint32_t address = 0;
    (void)ParseCliHex(a.address, address);
    const std::uint32_t length = static_cast<std::uint32_t>(std::stoull(a.length));
    const regmem::DumpStart start =
        regmem::PlanDumpStart(kind, index, a.fast, address, length, [&file] { return file; });
    // A plan can carry a message on any path, so it is shown before the path is chosen and not
    // only for a refusal.
    if (!start.message.empty()) dialogs().message(start.message, start.caption, mb::Ok);
    switch (start.path) {
        case regmem::StartPath::Refused:
            return kExitUsage;
        case regmem::StartPath::BigDramWorker:
        case regmem::StartPath::FastDramWorker: {
            // The fast worker's bar has its range from the start; the other begins at 0 and stays
            // hidden until the worker reports a range.
            const std::uint64_t max = start.path == regmem::StartPath::FastDramWorker ? length : 0;
            return runWorker(
                s,
                [&start](regmem::DramWorker& w, regmem::DramCallbacks cb) {
                    return regmem::StartDumpWorker(w, start, std::move(cb));
                },
                max, err, env, "bytes");
        }
        case regmem::StartPath::RegisterRead:
            break;
    }

    // Requests go out only once the link is in step, since replies before that would not be taken
    // and the dump would run into its timeout.
    if (const int status = settle(s, err, env, 2000); status != kExitOk) return status;
    regmem::MemDump dump(s.link());
    CliDumpView view(err);
    // The view must be attached before the start, because the length text compared below arrives
    // through it.
    dump.setView(&view);
    dump.setTypeIndex(index);
    const bool quick = replyPaced(env);
    (void)dump.StartRegisterDump(a.address, a.length);
    if (view.length_ != a.length)
        err << "zeptool-cli: LENGTH " << a.length << " is out of range: " << view.length_ << " dumped\n";
    ProgressBar bar(err);
    // Read after the start, since the dump may have replaced the length; a.length may not be what
    // is being fetched.
    const std::uint32_t total = dump.state().totalBytes;
    std::uint64_t lastDone = 0;
    std::uint64_t lastChange = clock().nowMs();
    std::string failure;
    while (dump.running()) {
        // Each pass polls the link first, then looks at port, interrupt, progress and silence in
        // that order. Any change in the reply count restarts the 2000 ms, so a slow dump may run
        // as long as bytes keep coming.
        const bool running = s.link().tmPollTimer();
        if (!running || !s.port().isOpen() || s.port().ioError() != PortError::None) {
            failure = "the port failed";
        } else if (interruptedBy(env)) {
            failure = "interrupted";
        } else if (const std::uint64_t done = repliedBytes(s.link(), dump); done != lastDone) {
            // Only replies are progress: a print being collected says nothing about the request.
            lastDone = done;
            lastChange = clock().nowMs();
        } else if (clock().nowMs() - lastChange > 2000) {
            failure = "no reply from the board within 2000 ms";
        }
        if (!failure.empty()) {
            dump.Cancel();
            break;
        }
        // The bar shows doneCount alone, without the part of a block still being collected that
        // the timeout takes into account.
        bar.show(dump.state().doneCount, total, "bytes");
        // The poll may have finished the dump, in which case there is nothing left to sleep for.
        if (dump.running()) clock().sleepMs(quick && dump.awaitingReply() ? 1 : 50);
    }
    bar.end();
    const std::uint32_t done = dump.receivedBytes();
    // Both are needed: a dump can stop running without a failure text and still have fewer bytes
    // than asked for.
    const bool complete = failure.empty() && done >= total;
    if (!failure.empty())
        err << "zeptool-cli: " << failure << " after " << done << " of " << total << " bytes\n";
    if (!a.file.empty()) {
        // A complete dump replaces the file; an unfinished one leaves it as it was and
        // keeps what was read in FILE.partial; one that read nothing writes nothing.
        const std::vector<std::uint8_t> bytes = dump.SaveBytes();
        if (bytes.empty() && total > 0) {
            err << "zeptool-cli: nothing was read; " << a.file << " was left as it was\n";
            return kExitFailed;
        }
        std::string partial;
        // A failed write ends in kExitFailed even when every byte was read from the board.
        if (!WriteTransferFile(a.file, bytes.data(), bytes.size(), complete, &partial)) {
            dialogs().message(CantOpenFileText(a.file), "Error", mb::Ok);
            return kExitFailed;
        }
        if (!complete)
            err << "zeptool-cli: the " << bytes.size() << " bytes read are in " << partial << "; " << a.file
                << " was left as it was\n";
    } else {
        // An unfinished dump is printed too, with the exit status telling that it is incomplete.
        // The flush brings write errors out before the stream is tested.
        out << GridText(dump.Grids()) << std::flush;
        if (!out) {
            err << "zeptool-cli: the output could not be written\n";
            return kExitFailed;
        }
    }
    return complete ? kExitOk : kExitFailed;
}

// Like RunDump, relies on CheckTransfer having accepted the arguments.
int RunLoad(CliSession& s, const TransferArgs& a, std::ostream& err, const CliEnvironment& env) {
    const link::ChipKind kind = s.link().chipKind();
    const int index = DumpTypeIndex(kind, a.type, err);
    std::uint32_t address = 0;
    (void)ParseCliHex(a.address, address);
    // The size is taken before anything is sent, so a file that cannot be opened leaves the board
    // untouched. It also supplies the default length.
    const std::uint32_t size = FileSizeOf(a.file);
    if (size == kNoValue) {
        dialogs().message(CantOpenFileText(a.file), "Error", mb::Ok);
        return kExitFailed;
    }
    const regmem::DumpRow& d = regmem::DumpRowOf(kind);
    if (d.fastLoad) {
        regmem::FastDramJob job;
        job.transferMode = 1;
        job.address = address;
        // Without --length the whole file is loaded, in bytes.
        job.length = a.loadLength ? static_cast<std::uint32_t>(std::stoull(*a.loadLength)) : size;
        job.fileName = a.file;
        return runWorker(
            s,
            [&job](regmem::DramWorker& w, regmem::DramCallbacks cb) {
                return w.startFast(job, std::move(cb));
            },
            0, err, env, "%");
    }

    // The length box's unit: words on ZP6610 (bytes for its EEPROM), numbers in a .hex file.
    std::string count;
    // A given --length wins over the file. Otherwise a text file counts its numbers, a word space
    // rounds up, so 10 bytes give (10 + 3) / 4 = 3 words, and the rest use the byte size. If the
    // numbers cannot be counted, count stays empty and goes to the plan like that.
    if (a.loadLength) {
        count = *a.loadLength;
    } else if (regmem::LoadFormatOf(a.file) == regmem::LoadFormat::Text) {
        if (const std::optional<std::size_t> numbers = regmem::CountHexTokens(a.file))
            count = std::to_string(*numbers);
    } else if (d.words && !d.isEeprom(index)) {
        // Every word the file begins, a partial last one too: the plan loads the whole
        // words and says where the file ends, as the byte-counted word spaces do.
        count = std::to_string((std::uint64_t{size} + 3) / 4);
    } else {
        count = std::to_string(size);
    }
    // A plan that is not ok ends the load before the link is waited for or written to.
    regmem::LoadPlan plan = regmem::PlanRegisterLoad(kind, index, a.address, count, a.file);
    if (!plan.ok) return kExitFailed;
    if (const int status = settle(s, err, env, 2000); status != kExitOk) return status;
    // Copied out first, because the plan is moved into the job on the next line and the text is
    // needed after the last write.
    const std::string shortage = plan.shortage;
    regmem::LoadJob job(s.link(), std::move(plan));
    ProgressBar bar(err);
    while (!job.done()) {
        // Tested before each step, so an interrupt starts no further write; what has already been
        // sent stays on the board, and the message says how much.
        if (interruptedBy(env)) {
            bar.end();
            err << "zeptool-cli: interrupted after " << job.sent() << " of " << job.total() << " writes\n";
            return kExitFailed;
        }
        (void)job.step();
        // Tested after the step, so a port that fails during a write is noticed before the next
        // one.
        if (!s.port().isOpen() || s.port().ioError() != PortError::None) {
            bar.end();
            err << "zeptool-cli: the port failed after " << job.sent() << " of " << job.total()
                << " writes\n";
            return kExitFailed;
        }
        bar.show(job.sent(), job.total(), "writes");
        // Paces the writes with the job's own pause; it also applies after the last one.
        clock().sleepMs(regmem::LoadJob::kPauseMs);
    }
    bar.end();
    // The writes that the file could supply have all been made by now; the load still counts as
    // failed because the file ended short of the count.
    if (!shortage.empty()) {
        dialogs().message(shortage, "Error", mb::Ok);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace zep::cli
