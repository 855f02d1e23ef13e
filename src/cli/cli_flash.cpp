#include "cli/cli_flash.h"

#include <atomic>
#include <functional>

#include "cli/cli.h"
#include "cli/flash_progress.h"
#include "common/progfolder.h"
#include "common/zepbase.h"
#include "flash/chipdb.h"
#include "flash/flash_runner.h"
#include "flash/flashrw.h"
#include "flash/jobs.h"
#include "platform/clock.h"

namespace zep::cli {

namespace {

constexpr std::uint32_t kAddressLimit = 0x800000;

flash::ChipDatabase loadChips(const CliEnvironment& env) {
    return flash::LoadChipDatabase(env.flashinfPath.empty() ? ProgramFolder() + "Flashinf.ini"
                                                            : env.flashinfPath);
}

// The window's address edits: up to 6 hexadecimal digits; a value past the
// 8 MiB limit gives the default (start 0, end 0x800000).
bool addressEdit(const std::string& text, std::uint32_t fallback, std::uint32_t& value) {
    std::uint32_t v = 0;
    if (text.size() > 6 || !ParseCliHex(text, v)) return false;
    value = v < kAddressLimit ? v : fallback;
    return true;
}

// The job's output on the terminal: log lines as the window's memo shows them,
// message boxes on standard error, and (on a terminal) one progress line below them.
class CliFlashSink final : public flash::FlashSink {
public:
    CliFlashSink(std::ostream& out, std::ostream& err, bool bar) : out_(out), err_(err), line_(out, bar) {}
    // Called once, on the worker's thread, when the output can no longer be written
    // (a closed pipe): the job is cancelled as Ctrl-C cancels it.
    void onBroken(std::function<void()> f) { onBroken_ = std::move(f); }
    // Also hands every progress call on (may be empty).
    void tap(std::function<void(std::uint64_t, std::uint64_t)> f) { tap_ = std::move(f); }
    [[nodiscard]] bool broken() const { return broken_.load(); }
    void logLine(const std::string& line) override {
        line_.line(out_, line, clock().nowMs());
        checkOut();
    }
    void message(const WorkerMessage& m) override {
        line_.message(err_, (m.caption.empty() ? "" : m.caption + ": ") + m.text, clock().nowMs());
    }
    void progress(std::uint64_t done, std::uint64_t total) override {
        if (tap_) tap_(done, total);
        line_.progress(done, total, clock().nowMs());
        checkOut();
    }
    // From the watching thread while the job runs.
    void tick() { line_.tick(clock().nowMs()); }
    void finish() { line_.finish(clock().nowMs()); }

private:
    void checkOut() {
        if (out_ || broken_.exchange(true)) return;
        if (onBroken_) onBroken_();
    }
    std::ostream& out_;
    std::ostream& err_;
    FlashProgressLine line_;
    std::function<void()> onBroken_;
    std::function<void(std::uint64_t, std::uint64_t)> tap_;
    std::atomic<bool> broken_{false};
};

}  // namespace

FlashCommands AddFlashCommands(CLI::App& app, FlashArguments& a) {
    FlashCommands c;
    c.flash = app.add_subcommand(
        "flash", "the board's flash over its loader: chips, identify, erase, upgrade, backup");
    c.flash->require_subcommand(1);
    c.flash->fallthrough();
    c.chips =
        c.flash->add_subcommand("chips", "list the flash chip tables (position, ids, size, sector, name)");
    c.identify = c.flash->add_subcommand("identify", "identify the flash chip");
    c.erase = c.flash->add_subcommand("erase", "erase the whole chip");
    c.upgrade = c.flash->add_subcommand("upgrade", "erase, program and verify an image");
    c.upgrade->add_option("FILE", a.file, "image file")->required();
    c.backup = c.flash->add_subcommand("backup", "read the flash into a file");
    c.backup
        ->add_option(
            "FILE", a.file,
            "output file, optionally FILE;start[:end] (decimal); with several ports one file a "
            "board, the port's short name inserted before the extension (back.bin: back.ttyUSB0.bin)")
        ->required();
    for (CLI::App* job : {c.identify, c.erase, c.upgrade, c.backup}) {
        job->fallthrough();
        job->add_flag("--high-speed", a.highSpeed, "pipelined block transfers (High Speed)");
        job->add_flag("--no-verify", a.noVerify,
                      "do not read back programmed blocks (upgrade) nor read each block twice (backup)");
        job->add_flag("--handshake", a.handshake, "the loader's handshake mode (ShakeHand)");
        job->add_flag("--direct", a.direct, "drive the flash command cycles directly (Direct Control)");
        job->add_flag("--bridge", a.bridge, "the port is a USB-to-UART bridge");
        job->add_flag("--partial-erase", a.partialErase, "erase only --start to --end");
        job->add_flag("--serial-flash", a.serialFlash, "look for a serial (SPI) flash first");
        job->add_option("--start", a.start, "first flash address (hexadecimal, custom burning address)");
        job->add_option("--end", a.end, "end address, exclusive (hexadecimal)");
        job->add_option("--cppm-key", a.cppmKey, "write CPPM key record N of FILE instead of an image");
        job->add_option("--ports-from", a.portsFrom,
                        "run the job on every device FILE names, one a line, side by side (as --port given "
                        "once for each)");
    }
    return c;
}

int ListFlashChips(std::ostream& out, const CliEnvironment& env) {
    const flash::ChipDatabase db = loadChips(env);
    out << "[Flash]\tpos\tmfr dev\tsize\tsector\tname\n";
    for (std::size_t i = 0; i < db.parallel.size(); ++i) {
        const auto& r = db.parallel[i];
        out << '\t' << i << '\t' << HexText(r.manufacturerId, 2) << ' ' << HexText(r.deviceId, 2) << '\t'
            << HexText(r.size, 6) << '\t' << HexText(r.sectorSize, 4) << '\t' << r.name << '\n';
    }
    out << "[ZP6650]\tpos\tid\tsize\tsector\tname\n";
    for (std::size_t i = 0; i < db.serial.size(); ++i) {
        const auto& r = db.serial[i];
        out << '\t' << i << '\t' << HexText(r.manufacturerId, 2) << ' ' << HexText(r.memoryType, 2) << ' '
            << HexText(r.capacityId, 2) << '\t' << HexText(r.size, 6) << '\t' << HexText(r.sectorSize, 4)
            << '\t' << r.name << '\n';
    }
    return kExitOk;
}

std::string FlashArgumentsProblem(const FlashCommands& c, const FlashArguments& a) {
    std::uint32_t v = 0;
    if (!addressEdit(a.start, 0, v))
        return "--start must be hexadecimal (1 to 6 digits), not \"" + a.start + "\"";
    if (!addressEdit(a.end, kAddressLimit, v))
        return "--end must be hexadecimal (1 to 6 digits), not \"" + a.end + "\"";
    if (c.backup->parsed()) {
        flash::BackupName name;
        if (!flash::ParseBackupName(a.file, name))
            return "backup FILE must be a name, optionally followed by ;start[:end] in decimal, not \"" +
                   a.file + "\"";
    }
    if (c.backup->parsed()) {
        flash::BackupName name;
        (void)flash::ParseBackupName(a.file, name);
        if (name.hasStart && name.hasEnd && name.end <= name.start)
            return "backup range " + std::to_string(name.start) + ":" + std::to_string(name.end) +
                   " is empty or reversed: the end must be greater than the start";
    }
    for (CLI::App* job : {c.identify, c.erase, c.upgrade, c.backup}) {
        if (!job->parsed() || a.partialErase) continue;
        // --end bounds only the partial erase; --start is also the upgrade's burning
        // address, and the backup takes its range from FILE;start:end.
        if (job->count("--end") != 0) return "--end goes with --partial-erase";
        if (job->count("--start") != 0 && job != c.upgrade)
            return "--start goes with --partial-erase" +
                   std::string(job == c.backup ? " (a backup's range is FILE;start:end)" : "");
    }
    if (a.cppmKey != 0 && !c.upgrade->parsed()) return "--cppm-key goes with flash upgrade";
    return {};
}

flash::FlashJobKind FlashJobOf(const FlashCommands& c) {
    return c.identify->parsed() ? flash::FlashJobKind::Identify
           : c.erase->parsed()  ? flash::FlashJobKind::Erase
           : c.backup->parsed() ? flash::FlashJobKind::Backup
                                : flash::FlashJobKind::Upgrade;
}

int RunFlashJob(CliSession& session, const FlashCommands& c, const FlashArguments& a, std::ostream& out,
                std::ostream& err, const CliEnvironment& env, FlashJobHooks* hooks) {
    link::Link& link = session.link();
    const flash::FlashJobKind job = FlashJobOf(c);
    // An image that cannot be the upgrade's is refused before the board is handed to
    // its loader (which leaves it there).
    if (job == flash::FlashJobKind::Upgrade) {
        int error = 0;
        if (const std::string problem = flash::ImageFileProblem(a.file, error); !problem.empty()) {
            out << "ERR: " << flash::FlashErrorText(error) << '\n' << std::flush;
            err << "zeptool-cli: " << problem << '\n';
            return kExitFailed;
        }
    }
    // Hand the board to its loader as the Flash Upgrade window does for the family.
    if (!flash::EnterLoader(link, link.chipKind(), job, env.interrupted)) {
        err << "zeptool-cli: interrupted\n";
        return kExitFailed;
    }

    flash::FlashJobParams p;
    p.bridge = a.bridge;
    p.verify = !a.noVerify;
    p.direct = a.direct;
    p.cppmKeyNo = a.cppmKey;
    p.partialErase = a.partialErase;
    p.highSpeed = a.highSpeed;
    p.serialFlash = a.serialFlash;
    p.handshake = a.handshake;
    p.kind = job;
    p.fileName = a.file;
    (void)addressEdit(a.start, 0, p.startAddress);
    (void)addressEdit(a.end, kAddressLimit, p.endAddress);
    p.chipKind = link.chipKind();
    p.baudItem = link.baudItem();
    // A board that never answers the identification would keep the job waiting for
    // ever; the command line gives up after --timeout and says what to check.
    p.answerTimeoutMs = static_cast<std::uint32_t>(session.timeoutMs());
    p.endWithoutAnswer = true;

    const flash::ChipDatabase chips = loadChips(env);
    CliFlashSink sink(out, err, env.terminalOut);
    flash::FlashJobRunner runner(link, chips);
    sink.onBroken([&runner] { runner.cancel(); });
    if (hooks != nullptr) sink.tap(hooks->progress);
    const flash::FlashResult result = runner.run(p, sink, env.interrupted, [&sink] { sink.tick(); });
    sink.finish();
    if (hooks != nullptr) hooks->result = result;

    // The completion handler: the port's input time-out back to 0, and Reset.
    if (!result.portFailed && session.port().isOpen()) (void)link.ResetLink();
    if (result.portFailedAfterJob) {
        // The job had ended (its lines say how) when the port failed, while what the
        // board still sent was being dropped.
        const char* what = job == flash::FlashJobKind::Backup    ? "the backup"
                           : job == flash::FlashJobKind::Upgrade ? "the upgrade"
                                                                 : "the job";
        err << "zeptool-cli: " << result.portFailure << " after the job had ended";
        if (result.ok()) err << "; " << what << " is complete";
        err << '\n';
    } else if (result.portFailed) {
        err << "zeptool-cli: the serial port failed during the job\n";
    }
    if (result.noAnswer)
        err << "zeptool-cli: no answer from the board on " << session.port().device()
            << ": is it powered, in its loader, on this port and family?\n";
    if (sink.broken()) {
        err << "zeptool-cli: the output could not be written; the job was stopped\n";
        return kExitFailed;
    }
    return result.ok() ? kExitOk : kExitFailed;
}

}  // namespace zep::cli
