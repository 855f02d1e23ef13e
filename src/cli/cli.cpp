/*
 * Turns one command line into one action and an exit status. RunCli binds the options to local
 * structures, lets CLI11 parse them, and checks the arguments in stages, so that a bad request
 * ends with a message before a port is opened. Commands that need no session, such as ports and
 * the script compiler, return early, and a flash job over several ports goes to the gang runner.
 * What is left shares one CliSession, opened with the collected SessionOptions and handed to the
 * chosen command. Errors and notes go to err, results to out.
 */
#include "cli/cli.h"

#include "cli/cli_flash.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <iostream>
#include <map>
#include <memory>

#include "app/delaylen.h"
#include "cli/cli_autotest.h"
#include "cli/cli_dump.h"
#include "cli/cli_gang.h"
#include "cli/cli_reg.h"
#include "cli/cli_script.h"
#include "cli/cli_shell.h"
#include "cli/cli_usb.h"
#include "common/inifile.h"
#include "common/progfolder.h"
#include "common/speeds.h"
#include "common/zepbase.h"
#include "logwin/logfile.h"
#include "logwin/loglines.h"
#include "platform/clock.h"

namespace zep::cli {

// The digits are counted after the prefix is gone, so 0x12345678 passes with eight digits and
// 123456789 is refused with nine. A bare "0x" has size 2, keeps its prefix and goes to
// ParseHexDigits as it is.
bool ParseCliHex(const std::string& text, std::uint32_t& value) {
    std::string_view s = text;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    return s.size() <= 8 && ParseHexDigits(s, value);
}

// Does not look at what follows the prefix: "0x1F" gives "1F" and "0xZZ" gives "ZZ". Whether the
// rest is a number is left to the checks that run later on the result.
std::string WithoutHexPrefix(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

// The three-character limit keeps v at 999 or less, so the sum cannot overflow. "071" gives 71,
// while "256", "-1" and an empty text are refused. The caller's code is written on success alone.
bool ParseSpaceCode(const std::string& text, int& code) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (const char ch : text) {
        // isdigit is undefined for a negative value, which a plain char above 0x7F can be; the
        // cast keeps such bytes in range.
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        v = v * 10 + (ch - '0');
    }
    if (v > 255) return false;
    code = v;
    return true;
}

namespace {

// RunCli offers these texts to CLI::IsMember as the accepted values of --family. Later code
// dereferences FamilyOfNumber(a.family) without a null check and depends on that.
std::vector<std::string> familyNumbers() {
    std::vector<std::string> v;
    for (const link::FamilyRow& f : link::kFamilies) v.emplace_back(f.number);
    return v;
}

// The same bond as for the families: a --baud that passed the membership check is a menu text of
// the table, so SpeedOfMenuText(a.baud) can be dereferenced when the session options are built.
std::vector<std::string> speedTexts() {
    std::vector<std::string> v;
    for (const SpeedRow& r : kSpeedTable) v.emplace_back(r.menuText);
    return v;
}

// CLI11 stores into these fields by reference, so the object has to outlive app.parse. Read and
// write share code, address, dotted and selector, which works because one command line holds one
// command. The initial values double as the defaults shown in the help.
struct Arguments {
    std::vector<std::string> ports;  // --port, once (or several times for a flash job)
    std::string family = "6610";
    std::string baud = "115200";
    bool littleEndian = false;
    int delayMs = 4;
    int timeoutMs = 2000;
    std::string code, address, data, text, scriptFile;
    std::uint32_t seconds = 0;
    bool timeStamps = false;
    bool log = false;
    bool dotted = false;
    int selector = 0;
    bool verify = false;
    TransferArgs transfer;
    // Held outside transfer, because RunCli copies it there when --length was really given;
    // otherwise transfer.loadLength keeps its own initial state.
    std::string loadLength;
};

// The send text as the code-number command takes it, stricter than the Log window:
// every token one or two hexadecimal digits, at most 32 of them.
bool checkSendText(const std::string& text, std::ostream& err) {
    // The scan walks i over the blanks and j to the end of the token. "a5 5a 01" gives tokens at
    // 0, 3 and 6, so the count ends at 3.
    std::size_t tokens = 0, i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        // Blanks at the end of the text lead here. Without the break an empty token would be
        // counted.
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        const std::string token = text.substr(i, j - i);
        // Only the upper length needs a test, since the blank-skipping loop stopped on a character
        // that belongs to the token. "a" and "a5" pass, "a5f" does not.
        bool hex = token.size() <= 2;
        for (const char ch : token) hex = hex && std::isxdigit(static_cast<unsigned char>(ch));
        if (!hex) {
            err << "zeptool-cli: send: \"" << token << "\" is not one or two hexadecimal digits\n";
            return false;
        }
        ++tokens;
        i = j;
    }
    // Compared after the whole text was scanned, so the message can give the full count, and a
    // malformed token is reported ahead of an excess of tokens.
    if (tokens > 32) {
        err << "zeptool-cli: send: " << tokens
            << " bytes given, at most 32 can be sent at once; nothing was sent\n";
        return false;
    }
    return true;
}

// The space codes of every family, for the help of read and write.
std::string spaceCodesHelp(bool write) {
    // Each family adds its name, its codes and a semicolon. The semicolon after the last family is
    // what pop_back takes off again.
    std::string text = "space code (decimal):";
    for (const link::FamilyRow& f : link::kFamilies)
        text += std::string(" ") + std::string(f.name) + " " + regmem::SpaceCodesText(f.kind, write) + ";";
    text.pop_back();
    return text;
}

// Checks the numbers of the command; false with a message on err.
bool parseAccess(const Arguments& a, bool write, int& code, std::uint32_t& address, std::uint32_t& data,
                 std::ostream& err) {
    // The three checks stop at the first failure, so a user sees one message at a time. The
    // outputs may be partly filled when false is returned; the caller leaves at once in that case.
    // For a read, data is not touched and keeps the caller's 0.
    if (!ParseSpaceCode(a.code, code)) {
        err << "zeptool-cli: CODE must be a decimal space code 0..255, not \"" << a.code << "\"\n";
        return false;
    }
    if (!ParseCliHex(a.address, address)) {
        err << "zeptool-cli: ADDR must be hexadecimal (1 to 8 digits), not \"" << a.address << "\"\n";
        return false;
    }
    if (write && !ParseCliHex(a.data, data)) {
        err << "zeptool-cli: DATA must be hexadecimal (1 to 8 digits), not \"" << a.data << "\"\n";
        return false;
    }
    return true;
}

// The Log window's file for this run: ZepLog/ZepLog_hh_mm_ss.txt in the program
// folder, the old ones purged after the settings' SaveDays, the header written;
// null (the reason on err) when it cannot be had.
std::unique_ptr<logwin::LogFileStore> OpenRunLog(const CliEnvironment& env, std::ostream& err) {
    auto file = std::make_unique<logwin::LogFileStore>(env.programFolder.empty() ? ProgramFolder()
                                                                                 : env.programFolder);
    // The result of the load is dropped on purpose: logging does not depend on a settings file,
    // and readInt is given 1 as its default.
    IniFile ini;
    (void)ini.load(CliSettingsPath(env));
    const int days = ini.readInt("General", "SaveDays", 1);
    // Accepts 0 to 3650 days; a setting of -5 or 4000 falls back to 1.
    file->setKeepDays(days >= 0 && days <= 3650 ? days : 1);
    logwin::LogResult r = file->open("ZepLog", true);
    // r carries the state from open through the header lines. After the first failure the
    // remaining lines are skipped, so the error reported below is the one that came first.
    for (const std::string& line : logwin::LogHeaderLines(logwin::PlainLogStartLine(clock().wallNow())))
        if (r.ok) r = file->addLine(line);
    if (!r.ok) {
        err << "zeptool-cli: the log file cannot be written: " << r.error << '\n';
        return nullptr;
    }
    err << "zeptool-cli: logging to " << file->openPath() << '\n';
    return file;
}

int listPorts(std::ostream& out, const CliEnvironment& env) {
    // One line per port with four tab-separated columns. The dashes keep a column filled when
    // there is nothing to say, so a script can split on tabs. A port that is both busy and denied
    // shows as busy.
    for (const link::STRUCTComPort& p : ListComPorts(env)) {
        out << p.name << '\t' << p.device << '\t' << (p.usbAdapter ? "usb" : "-") << '\t'
            << (p.busy ? "busy" : (p.accessDenied ? "denied" : "-")) << '\n';
    }
    return kExitOk;
}

// The status of a command that has printed its output: kExitFailed (with the
// message) when the output could not be written, a closed pipe or a full disk.
int written(int status, std::ostream& out, std::ostream& err) {
    // A buffered stream may accept text and fail when it is handed on. Flushing first brings such
    // a failure out while the exit status can still be changed.
    out.flush();
    if (out) return status;
    err << "zeptool-cli: the output could not be written\n";
    return kExitFailed;
}

// The first word in the command-word position that is not a command, skipping the
// global options and their values; empty when there is none.
std::string unknownCommandWord(int argc, char** argv) {
    // Global options that take a separate value. An option with a value that is missing from this
    // list would have its value mistaken for the command word.
    static const char* const kValued[] = {"--port",    "--family", "--baud",     "--delay",
                                          "--timeout", "--map",    "--reg-type", "--ports-from"};
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (w.rfind("--", 0) == 0) {
            // With "--baud 115200 foo" the extra ++i steps over 115200 and foo is returned. With
            // "--baud=115200 foo" the value is part of the same word, so nothing more is skipped.
            if (w.find('=') == std::string::npos)
                for (const char* v : kValued)
                    if (w == v) ++i;
            continue;
        }
        return w;
    }
    return {};
}

}  // namespace

// The order of the stages matters: parse, port list, commands without a session, argument checks,
// options, checks against the chip family, input files, and last the port. A new check belongs
// ahead of session.open, and ahead of the gang call if it concerns flash jobs.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const CliEnvironment& env) {
    // The dialog service has to be in place before other code can raise a message, and it is
    // removed when the function returns, on each of its many exits.
    StreamDialogs messages(err);
    const ScopedDialogs installDialogs(messages);

    Arguments a;
    CLI::App app{"ZEPTool command-line front end: registers and memory of a ZP66xx board over its debug port",
                 "zeptool-cli"};
    // Exactly one command is required. A line without one makes parse throw RequiredError, which
    // is handled below.
    app.require_subcommand(1);
    // Lets a command pass options it does not know up to the application, so the global ones may
    // also follow the command, as in "read 1 100 --port COM3".
    app.fallthrough();
    // A vector option would by default go on taking the words after it. With
    // allow_extra_args(false) each --port takes one value, so in "--port COM3 read 1 100" the word
    // read stays a command.
    CLI::Option* portOption =
        app.add_option(
               "--port", a.ports,
               "serial device path, COM name (COMn, see ports), rfc2217://HOST:PORT or socket://HOST:PORT; "
               "a flash job takes it several times (one board each, side by side)")
            ->allow_extra_args(false);
    app.set_version_flag("--version", std::string("zeptool-cli ") + ZEP_VERSION,
                         "print the version and exit");
    // The membership check is what the later unguarded lookups by family number rely on, not just
    // a friendlier message.
    app.add_option("--family", a.family, "chip family")
        ->check(CLI::IsMember(familyNumbers()))
        ->capture_default_str();
    app.add_option("--baud", a.baud, "link speed")->check(CLI::IsMember(speedTexts()))->capture_default_str();
    app.add_flag("--little-endian", a.littleEndian, "first byte received is the most significant");
    app.add_option("--delay", a.delayMs, "ms after each 2-byte piece sent to ZP6630 and ZP6640 (DelayLen)")
        ->check(CLI::Range(app::kMinDelayLen, app::kMaxDelayLen))
        ->capture_default_str();
    app.add_option("--timeout", a.timeoutMs, "ms to wait for a reply")
        ->check(CLI::Range(1, 3600000))
        ->capture_default_str();

    CLI::App* ports = app.add_subcommand("ports", "list the COM ports: name, device, USB, busy");
    CLI::App* read = app.add_subcommand("read", "read one location and print its value");
    read->add_option("CODE", a.code, spaceCodesHelp(false))->required();
    read->add_option("ADDR", a.address, "address (hexadecimal, 0x allowed)")->required();
    CLI::App* write = app.add_subcommand("write",
                                         "write one location (the board acknowledges no write: --verify "
                                         "reads the location back and fails when "
                                         "it differs)");
    write->add_option("CODE", a.code, spaceCodesHelp(true))->required();
    write->add_option("ADDR", a.address, "address (hexadecimal, 0x allowed)")->required();
    write->add_option("DATA", a.data, "data (hexadecimal, 0x allowed)")->required();
    write->add_flag("--verify", a.verify, "read the location back and fail (status 1) when it differs");
    // Both commands bind the same two fields, so the code after parsing need not ask which of them
    // was given.
    for (CLI::App* access : {read, write}) {
        access->add_flag("--dotted", a.dotted, "the dotted address form (DRAM byte and parser spaces)");
        access->add_option("--selector", a.selector, "register type S of the ZP6630 codes 71 and 72 (0..255)")
            ->check(CLI::Range(0, 255))
            ->capture_default_str();
    }
    CLI::App* send =
        app.add_subcommand("send", "send bytes as they are (hexadecimal pairs separated by blanks)");
    send->add_option("TEXT", a.text, "bytes, for example \"a5 5a 01\"")->required();
    CLI::App* monitor = app.add_subcommand("monitor", "print the board's log lines");
    monitor->add_option("--seconds", a.seconds, "stop after this many seconds (default: at Ctrl-C)");
    monitor->add_flag("--timestamps", a.timeStamps,
                      "stamp each line with its time, as the Log window's \"show time stamp\"");
    monitor->add_flag("--log", a.log,
                      "also write the lines to the run's dated log file in ZepLog/, as the Log window does");
    CLI::App* dump = app.add_subcommand(
        "dump", "dump memory as the Memory Dump window's Start does; save it to FILE or print both grids");
    dump->add_option("--type", a.transfer.type, "an item of the Memory Dump \"Type \" list, as it shows")
        ->required();
    dump->add_option("ADDR", a.transfer.address, "start address (hexadecimal, 0x allowed)")->required();
    dump->add_option("LENGTH", a.transfer.length, "length (decimal; 32-bit words on ZP6610)")->required();
    dump->add_option("FILE", a.transfer.file, "file to save (fast paths: default fastdump.bin)");
    dump->add_flag("--fast", a.transfer.fast, "the \"Fast Dump\" box: the DRAM dump workers");
    CLI::App* load =
        app.add_subcommand("load", "load a .bin or .hex file into memory as the window's Load does");
    load->add_option("--type", a.transfer.type, "an item of the Memory Dump \"Type \" list, as it shows")
        ->required();
    load->add_option("ADDR", a.transfer.address, "start address (hexadecimal, 0x allowed)")->required();
    load->add_option("FILE", a.transfer.file, "the file")->required();
    // The pointer is kept because an empty loadLength text alone would not tell whether --length
    // was on the command line; count() does.
    CLI::Option* loadLength =
        load->add_option("--length", a.loadLength, "the length box (default: the file's size in its unit)");
    load->add_flag("--fast", a.transfer.fast, "the fast load (ZP6630; it always loads that way)");
    CLI::App* script = app.add_subcommand("script", "auto-test scripts");
    script->require_subcommand(1);
    CLI::App* scriptCompile =
        script->add_subcommand("compile", "load and compile a script; print one compiled command a line");
    scriptCompile->add_option("FILE", a.scriptFile, "the script file")->required();
    // Filled by the register command and by the auto-test commands alike: the latter put their
    // --type in it and read the map name from it. It therefore has to be declared before both are
    // added.
    RegArguments regArgs;
    const RegCommand reg = AddRegCommand(app, regArgs);
    ShellOptions shellArgs;
    CLI::App* shell = app.add_subcommand(
        "shell",
        "run a register script as the Script window does (lines \"R/W REG_TYPE REG_ADDR [REG_DATA]\"): "
        "\">> line\" and \"<< value\" on standard output, each line sent once the read before it is "
        "answered; status 1 when a read gets no reply within --timeout");
    shell->add_option("FILE", shellArgs.file, "the script; - reads standard input")->required();
    shell->add_flag("--tick", shellArgs.tick, "one line every 500 ms, the Script window's pace");
    HwInfoOptions hwArgs;
    CLI::App* hwinfo = app.add_subcommand(
        "hwinfo", "send hardware-information rows (ZP6610) and print \"Name: 12, 0a, ff, 00,\" per row");
    hwinfo->add_option("--config", hwArgs.config, "the rows (default: HWConfig.cfg in the program folder)");
    hwinfo->add_option("ROW", hwArgs.rows, "row names or numbers (1-based); default: every row");
    AutoTestArguments atArgs;
    const AutoTestCommands autoTest = AddAutoTestCommands(app, *script, regArgs, atArgs);

    FlashArguments flashArgs;
    const FlashCommands flash = AddFlashCommands(app, flashArgs);
    UsbArguments usbArgs;
    const UsbCommand usb = AddUsbCommand(app, usbArgs);

    // In CLI11 the help, version, extras and required exceptions all derive from ParseError, so
    // the general handler must stay last or it would swallow them. Help and version end with
    // status 0, the real errors with the usage status.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return written(kExitOk, out, err);
    } catch (const CLI::CallForVersion&) {
        out << app.version() << '\n';
        return written(kExitOk, out, err);
    } catch (const CLI::ExtrasError& e) {
        // Name the word that is not a command or an argument.
        const auto extras = app.remaining();
        err << "zeptool-cli: unknown command or argument";
        for (const std::string& w : extras) err << " \"" << w << '"';
        // When the parser has no leftover words to name, its own text is the only explanation
        // there is.
        if (extras.empty()) err << ": " << e.what();
        err << " (see zeptool-cli --help)\n";
        return kExitUsage;
    } catch (const CLI::RequiredError& e) {
        err << "zeptool-cli: " << e.what();
        if (const std::string word = unknownCommandWord(argc, argv); !word.empty()) {
            std::string names;
            // With a filter get_subcommands goes through the registered commands; without one it
            // would give those parsed on this line, which is no help when none was recognised.
            for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                names += (names.empty() ? "" : ", ") + sub->get_name();
            err << ": \"" << word << "\" is not one of " << names;
        }
        err << '\n';
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        err << "zeptool-cli: " << e.what() << '\n';
        return kExitUsage;
    }
    // An empty options.port stands for "no --port given" further down, so an empty text from the
    // user must not get that far.
    for (const std::string& p : a.ports) {
        if (!p.empty()) continue;
        err << "zeptool-cli: --port needs a device path or a COM name, not an empty text\n";
        return kExitUsage;
    }
    (void)portOption;
    // Several ports (or a ports file) make a gang of flash jobs.
    const bool flashJob = flash.identify->parsed() || flash.erase->parsed() || flash.upgrade->parsed() ||
                          flash.backup->parsed();
    // The names from the file land in the same list as those from --port, so the checks that
    // follow treat both sources alike.
    if (!flashArgs.portsFrom.empty()) {
        std::string problem;
        if (!ReadPortsFile(flashArgs.portsFrom, a.ports, problem)) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
        if (a.ports.empty()) {
            err << "zeptool-cli: --ports-from " << flashArgs.portsFrom << " names no port\n";
            return kExitUsage;
        }
    }
    // A ports file makes a gang even when it names one board; without the file it takes at least
    // two --port options.
    const bool gang = flashJob && (a.ports.size() > 1 || !flashArgs.portsFrom.empty());
    if (a.ports.size() > 1 && !flashJob) {
        err << "zeptool-cli: --port is given " << a.ports.size()
            << " times; several ports go with flash identify, erase, upgrade and backup only\n";
        return kExitUsage;
    }
    if (gang) {
        // Asked before anything is opened. Whether the job is a backup is passed along, since the
        // rules for the ports may depend on it.
        if (const std::string problem = GangPortsProblem(a.ports, flash.backup->parsed()); !problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }

    // The commands from here to usb-download work without a session, so they return before the
    // link options are built.
    if (ports->parsed()) return written(listPorts(out, env), out, err);
    if (scriptCompile->parsed()) return written(RunScriptCompile(a.scriptFile, out, err), out, err);
    if (flash.chips->parsed()) return written(ListFlashChips(out, env), out, err);
    if (usb.command->parsed()) {
        // The USB loader needs no serial port.
        if (const std::string problem = UsbArgumentsProblem(usb, usbArgs); !problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
        return written(RunUsbDownload(usbArgs, out, err, env), out, err);
    }
    // flash chips has already returned, so this covers the flash commands that go to a board.
    if (flash.flash->parsed()) {
        if (const std::string problem = FlashArgumentsProblem(flash, flashArgs); !problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }

    // The zeros matter for a read: data is passed to RequestProblem for both directions and must
    // have a defined value.
    int code = 0;
    std::uint32_t address = 0, data = 0;
    if ((read->parsed() || write->parsed()) && !parseAccess(a, write->parsed(), code, address, data, err))
        return kExitUsage;
    if (send->parsed() && !checkSendText(a.text, err)) return kExitUsage;

    if (reg.parsed()) {
        // Changed in place, so RegUsageProblem and RunReg see the same bare digits. The strip
        // covers every word, whatever its role in the command.
        for (std::string& w : regArgs.words) w = WithoutHexPrefix(w);
        const std::string problem = RegUsageProblem(reg, regArgs, link::FamilyOfNumber(a.family)->kind);
        if (!problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }

    if (autoTest.parsed()) {
        const std::string problem =
            AutoTestUsageProblem(autoTest, atArgs, regArgs, link::FamilyOfNumber(a.family)->kind);
        if (!problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }

    // The address box and the Memory Dump address take bare hexadecimal digits; the
    // command line also takes them with 0x, as read and write do.
    a.transfer.address = WithoutHexPrefix(a.transfer.address);

    SessionOptions options;
    // For a gang this is merely the first port; RunGangFlash receives the whole list beside these
    // options. With no --port the name is empty.
    options.port = a.ports.empty() ? std::string() : a.ports.front();
    options.chipKind = link::FamilyOfNumber(a.family)->kind;
    options.baudItem = SpeedOfMenuText(a.baud)->item;
    options.littleEndian = a.littleEndian;
    options.delayMs = a.delayMs;
    options.timeoutMs = a.timeoutMs;
    // True for every flash command, false for all others.
    options.jobSetsSpeed = flash.flash->parsed();

    // A request the family cannot send is refused before the port is touched.
    if (read->parsed() || write->parsed()) {
        const bool isWrite = write->parsed();
        // The first question is whether the family can send the request at all. Reading back for
        // --verify is examined after that has passed, so a user is not told about the check when
        // the write itself is impossible.
        std::string problem =
            regmem::RequestProblem(options.chipKind, isWrite, code, data, address, a.dotted, a.selector);
        if (problem.empty() && isWrite && a.verify)
            problem = regmem::VerifyProblem(options.chipKind, code, address, a.dotted, a.selector);
        // The list of valid codes is added when the code itself is unknown to the family. For
        // another problem, such as a bad selector, the list would mislead.
        if (!problem.empty() && !regmem::HasSpaceCode(options.chipKind, isWrite, code))
            problem += "; the " + std::string(link::Family(options.chipKind).name) +
                       (isWrite ? " write" : " read") + " codes are " +
                       regmem::SpaceCodesText(options.chipKind, isWrite);
        if (!problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }

    if (dump->parsed() || load->parsed()) {
        // Copied ahead of CheckTransfer, which would otherwise judge the load without the user's
        // length.
        if (loadLength->count() > 0) a.transfer.loadLength = a.loadLength;
        if (const int status = CheckTransfer(options.chipKind, a.transfer, load->parsed(), err);
            status != kExitOk)
            return status;
    }

    std::vector<std::string> shellLines;
    if (shell->parsed()) {
        shellArgs.timeoutMs = a.timeoutMs;
        // The script is read completely before the port opens, so a missing file leaves the board
        // alone. env.in takes the place of standard input when the caller supplies a stream.
        if (const int st = ReadShellScript(shellArgs, env.in ? *env.in : std::cin, shellLines, err);
            st != kExitOk)
            return st;
    }
    if (hwinfo->parsed()) {
        hwArgs.timeoutMs = a.timeoutMs;
        if (options.chipKind != link::ckZP6610) {
            err << "zeptool-cli: hwinfo: the hardware information rows are a ZP6610 function (--family "
                   "6610)\n";
            return kExitUsage;
        }
        std::vector<int> rows;
        // The chosen rows stay in this block; the call serves to refuse a bad choice early. Its
        // failure gives status 1, not the usage status 2.
        if (!ChooseHwRows(hwArgs, rows, err)) return kExitFailed;
    }
    // The run's log file is had before the board is touched; it outlives the session.
    std::unique_ptr<logwin::LogFileStore> logFile;
    if (monitor->parsed() && a.log) {
        logFile = OpenRunLog(env, err);
        if (!logFile) return kExitFailed;
    }
    // Returns before the single session below exists, because each board of a gang needs a link of
    // its own.
    if (gang) return RunGangFlash(a.ports, options, flash, flashArgs, out, err, env);

    CliSession session(out, err, env);
    // open gives an exit status, not a bool, so the reason for a failure reaches the caller of the
    // program unchanged.
    if (const int status = session.open(options); status != kExitOk) return status;
    // The lines can be moved because nothing after this return uses them.
    if (shell->parsed()) return RunShell(session, std::move(shellLines), shellArgs, out, err, env);
    if (hwinfo->parsed()) return RunHwInfo(session, hwArgs, out, err, env);
    if (reg.parsed()) return RunReg(reg, regArgs, session, a.timeoutMs, out, err);
    if (autoTest.parsed()) return RunAutoTest(autoTest, atArgs, regArgs, session, a.timeoutMs, out, err, env);
    const RequestForm form{a.dotted, a.selector};
    if (read->parsed()) return session.read(code, address, form);
    if (write->parsed()) return session.write(code, address, data, form, a.verify);
    if (send->parsed()) return session.send(a.text);
    if (flash.flash->parsed()) return RunFlashJob(session, flash, flashArgs, out, err, env);
    if (dump->parsed()) return RunDump(session, a.transfer, out, err, env);
    if (load->parsed()) return RunLoad(session, a.transfer, err, env);
    // Monitor is the one command not tested for above, so a new command needs its own return
    // before this line or it would start monitoring. The log pointer is null without --log, and
    // the session does not own it.
    return session.monitor(a.seconds, a.timeStamps, logFile.get());
}

}  // namespace zep::cli
