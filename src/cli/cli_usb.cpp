/*
 * Carries the usb-download command from its options to an exit status. AddUsbCommand binds the
 * words to a UsbArguments, UsbArgumentsProblem checks them once parsed, and RunUsbDownload
 * converts them again and hands the job to a UsbJobRunner over the chosen pipes. The conversion
 * ignores most failures, so the check has to come first. CliUsbSink receives the job's log lines,
 * boxes and progress, and its mutex keeps the bar and the text lines from mixing.
 */
#include "cli/cli_usb.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "cli/cli.h"
#include "common/inifile.h"
#include "flash/usb_runner.h"
#include "platform/usbpipes_libusb.h"

namespace zep::cli {

namespace {

// Upper bound for --length, 8 MiB, and the same value as the option's default text.
constexpr std::uint32_t kWholeFlash = 0x800000;

// The download's output on the terminal: log lines as the window's memo shows them,
// message boxes on standard error, and (on a terminal) one progress line.
class CliUsbSink final : public flash::UsbSink {
public:
    CliUsbSink(std::ostream& out, std::ostream& err, bool bar) : out_(out), err_(err), bar_(bar) {}
    void logLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
        out_ << line << '\n' << std::flush;
    }
    void usbMessage(const WorkerMessage& m, unsigned) override {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
        err_ << (m.caption.empty() ? "" : m.caption + ": ") << m.text << '\n' << std::flush;
    }
    void progress(std::uint64_t done, std::uint64_t total) override {
        // A total of 0 is turned away here, as it would divide by zero below.
        if (!bar_ || total == 0) return;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        // Limits drawing to one per 200 ms, except that the final state, done equal to total, is
        // drawn regardless. The lock is taken first because lastDraw_ is shared.
        if (done < total && now - lastDraw_ < std::chrono::milliseconds(200)) return;
        lastDraw_ = now;
        const int width = 30;
        // Rounds down: 3 MiB of 8 MiB fills 11 of the 30 places and shows 37%.
        const int filled = static_cast<int>(done * width / total);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        char line[96];
        std::snprintf(line, sizeof line, "\r[%s] %3d%% ", bar.c_str(), static_cast<int>(done * 100 / total));
        out_ << line << std::flush;
        shown_ = true;
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
    }

private:
    // Callers hold mutex_ already; locking it again here would be undefined for a std::mutex. The
    // 40 blanks cover the bar's 38 columns.
    void clearBar() {
        if (!shown_) return;
        out_ << '\r' << std::string(40, ' ') << '\r';
        shown_ = false;
    }
    std::ostream& out_;
    std::ostream& err_;
    bool bar_;
    bool shown_ = false;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// An unknown word returns false and leaves mode as it was.
bool modeOf(const std::string& word, flash::UsbMode& mode) {
    if (word == "dram")
        mode = flash::UsbMode::Dram;
    else if (word == "flash")
        mode = flash::UsbMode::Flash;
    else if (word == "zp6670")
        mode = flash::UsbMode::ZP6670;
    else
        return false;
    return true;
}

// The ids: --usb, else UsbVid and UsbPid of the settings, else the loader's defaults.
bool idsOf(const UsbArguments& a, const CliEnvironment& env, std::uint16_t& vid, std::uint16_t& pid) {
    if (!a.usb.empty()) return ParseUsbId(a.usb, vid, pid);
    IniFile ini;
    (void)ini.load(CliSettingsPath(env));
    // Each id falls back by itself when outside 16 bits; a plain cast would turn 70000 into 4464.
    const int v = ini.readInt("General", "UsbVid", kDefaultUsbVid);
    const int p = ini.readInt("General", "UsbPid", kDefaultUsbPid);
    vid = v >= 0 && v <= 0xFFFF ? static_cast<std::uint16_t>(v) : kDefaultUsbVid;
    pid = p >= 0 && p <= 0xFFFF ? static_cast<std::uint16_t>(p) : kDefaultUsbPid;
    return true;
}

}  // namespace

// The options keep references to the fields of a, so a must stay alive and in place until parsing
// is over. The returned pointers belong to app.
UsbCommand AddUsbCommand(CLI::App& app, UsbArguments& a) {
    UsbCommand c;
    c.command =
        app.add_subcommand("usb-download",
                           "download an image to a ZP6610 board through its USB loader (Usb --> Dram, "
                           "Usb --> Flash, Usb --> ZP6670)");
    c.command->add_option("--mode", a.mode, "dram: into memory; flash or zp6670: staged, then burned")
        ->required()
        ->check(CLI::IsMember({"dram", "flash", "zp6670"}));
    c.command->add_option("FILE", a.file, "image file")->required();
    c.length = c.command->add_option(
        "--length", a.length, "flash to erase before burning (hexadecimal; 800000 erases the whole chip)");
    c.command->add_option(
        "--usb", a.usb,
        "the loader's VID:PID (hexadecimal; default UsbVid/UsbPid of the settings, else 04B4:8613)");
    return c;
}

std::string UsbArgumentsProblem(const UsbCommand& c, const UsbArguments& a) {
    std::uint32_t length = 0;
    // The digit count is tested as well as the value, so a seven-digit length is refused even with
    // leading zeros. 900000 has six digits and fails the range test instead.
    if (WithoutHexPrefix(a.length).size() > 6 || !ParseCliHex(a.length, length) || length == 0 ||
        length > kWholeFlash)
        return "--length must be hexadecimal, 1 to 800000, not \"" + a.length + "\"";
    // The default text is never empty, so count() is what shows that the user gave --length.
    if (c.length->count() > 0 && a.mode == "dram") return "--length goes with --mode flash or zp6670";
    std::uint16_t vid = 0, pid = 0;
    if (!a.usb.empty() && !ParseUsbId(a.usb, vid, pid))
        return "--usb must be VID:PID, each 1 to 4 hexadecimal digits, not \"" + a.usb + "\"";
    return {};
}

// Expects words that UsbArgumentsProblem accepted, since the mode and length results are
// discarded.
int RunUsbDownload(const UsbArguments& a, std::ostream& out, std::ostream& err, const CliEnvironment& env) {
    flash::UsbJobParams p;
    (void)modeOf(a.mode, p.mode);
    p.fileName = a.file;
    (void)ParseCliHex(a.length, p.flashLength);
    std::uint16_t vid = 0, pid = 0;
    if (!idsOf(a, env, vid, pid)) return kExitUsage;
    // The runner works on a reference to these pipes, so they are declared before it and outlive
    // it.
    std::unique_ptr<UsbPipes> pipes = env.usbPipes ? env.usbPipes(vid, pid) : MakeUsbPipes(vid, pid);

    CliUsbSink sink(out, err, env.terminalOut);
    flash::UsbJobRunner runner(*pipes);
    flash::UsbResult result;
    (void)runner.run(p, sink, env.interrupted, result);
    // Wipes the bar first, so that the messages below start on a clean line.
    sink.finish();
    if (!result.openReason.empty()) err << "zeptool-cli: " << result.openReason << '\n';
    // Tested before result.ok, so an interrupt takes precedence over whatever the runner reported.
    if (env.interrupted != nullptr && env.interrupted->load()) {
        err << "zeptool-cli: interrupted\n";
        return kExitFailed;
    }
    return result.ok ? kExitOk : kExitFailed;
}

}  // namespace zep::cli
