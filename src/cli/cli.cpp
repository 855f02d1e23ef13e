#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <map>

namespace zep::cli {

bool ParseCliHex(const std::string& text, std::uint32_t& value) {
    std::string_view s = text;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (const char ch : s) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
        const int digit =
            std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::toupper(ch) - 'A' + 10;
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    value = v;
    return true;
}

bool ParseSpaceCode(const std::string& text, int& code) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (const char ch : text) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        v = v * 10 + (ch - '0');
    }
    if (v > 255) return false;
    code = v;
    return true;
}

namespace {

const std::map<std::string, int> kFamilies = {
    {"6610", link::ckZP6610}, {"6620", link::ckZP6620}, {"6630", link::ckZP6630}, {"6640", link::ckZP6640}};
const std::map<std::string, int> kBaudItems = {
    {"57600", 0}, {"115200", 1}, {"230400", 2}, {"460800", 3}, {"921600", 4}};

struct Arguments {
    std::string port;
    std::string family = "6610";
    std::string baud = "115200";
    bool littleEndian = false;
    int delayMs = 4;
    int timeoutMs = 2000;
    std::string code, address, data, text;
    std::uint32_t seconds = 0;
    bool dotted = false;
    int selector = 0;
};

// Checks the numbers of the command; false with a message on err.
bool parseAccess(const Arguments& a, bool write, int& code, std::uint32_t& address, std::uint32_t& data,
                 std::ostream& err) {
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

int listPorts(std::ostream& out, const CliEnvironment& env) {
    for (const link::_STRUCTComPort& p : ListComPorts(env)) {
        out << p.name << '\t' << p.device << '\t' << (p.usbAdapter ? "usb" : "-") << '\t'
            << (p.busy ? "busy" : (p.accessDenied ? "denied" : "-")) << '\n';
    }
    return kExitOk;
}

}  // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const CliEnvironment& env) {
    StreamDialogs messages(err);
    const ScopedDialogs installDialogs(messages);

    Arguments a;
    CLI::App app{"ZEPTool command-line front end: registers and memory of a ZP66xx board over its debug port",
                 "zeptool-cli"};
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--port", a.port, "serial device path or COM name (COMn, see ports)");
    app.add_option("--family", a.family, "chip family")
        ->check(CLI::IsMember({"6610", "6620", "6630", "6640"}));
    app.add_option("--baud", a.baud, "link speed")
        ->check(CLI::IsMember({"57600", "115200", "230400", "460800", "921600"}));
    app.add_flag("--little-endian", a.littleEndian, "first byte received is the most significant");
    app.add_option("--delay", a.delayMs, "ms after each 2-byte piece sent to ZP6630 and ZP6640 (DelayLen)")
        ->check(CLI::Range(0, 10000));
    app.add_option("--timeout", a.timeoutMs, "ms to wait for a reply")->check(CLI::Range(1, 3600000));

    CLI::App* ports = app.add_subcommand("ports", "list the COM ports: name, device, USB, busy");
    CLI::App* read = app.add_subcommand("read", "read one location and print its value");
    read->add_option("CODE", a.code, "space code (decimal)")->required();
    read->add_option("ADDR", a.address, "address (hexadecimal)")->required();
    CLI::App* write = app.add_subcommand("write", "write one location");
    write->add_option("CODE", a.code, "space code (decimal)")->required();
    write->add_option("ADDR", a.address, "address (hexadecimal)")->required();
    write->add_option("DATA", a.data, "data (hexadecimal)")->required();
    for (CLI::App* access : {read, write}) {
        access->add_flag("--dotted", a.dotted, "the dotted address form (DRAM byte and parser spaces)");
        access->add_option("--selector", a.selector, "register type S of the ZP6630 codes 71 and 72 (0..255)")
            ->check(CLI::Range(0, 255));
    }
    CLI::App* send =
        app.add_subcommand("send", "send bytes as they are (hexadecimal pairs separated by blanks)");
    send->add_option("TEXT", a.text, "bytes, for example \"a5 5a 01\"")->required();
    CLI::App* monitor = app.add_subcommand("monitor", "print the board's log lines");
    monitor->add_option("--seconds", a.seconds, "stop after this many seconds (default: at Ctrl-C)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        err << "zeptool-cli: " << e.what() << '\n';
        return kExitUsage;
    }

    if (ports->parsed()) return listPorts(out, env);

    int code = 0;
    std::uint32_t address = 0, data = 0;
    if ((read->parsed() || write->parsed()) && !parseAccess(a, write->parsed(), code, address, data, err))
        return kExitUsage;

    SessionOptions options;
    options.port = a.port;
    options.chipKind = kFamilies.at(a.family);
    options.baudItem = kBaudItems.at(a.baud);
    options.littleEndian = a.littleEndian;
    options.delayMs = a.delayMs;
    options.timeoutMs = a.timeoutMs;

    // A request the family cannot send is refused before the port is touched.
    if (read->parsed() || write->parsed()) {
        const bool isWrite = write->parsed();
        const std::uint32_t spaceAddress = SpaceAddress(options.chipKind, code, address, data, isWrite);
        const std::string problem =
            RequestProblem(options.chipKind, isWrite, code, data, spaceAddress, a.dotted, a.selector);
        if (!problem.empty()) {
            err << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }

    CliSession session(out, err, env);
    if (const int status = session.open(options); status != kExitOk) return status;
    const RequestForm form{a.dotted, a.selector};
    if (read->parsed()) return session.read(code, address, form);
    if (write->parsed()) return session.write(code, address, data, form);
    if (send->parsed()) return session.send(a.text);
    return session.monitor(a.seconds);
}

}  // namespace zep::cli
