#include "cli/cli_session.h"

#include <limits>

#include "common/inifile.h"
#include "common/progfolder.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/serialport_termios.h"

namespace zep::cli {

namespace {

constexpr std::uint32_t kPollMs = 50;

const char* familyName(int chipKind) {
    switch (chipKind) {
        case link::ckZP6620:
            return "ZP6620";
        case link::ckZP6610:
            return "ZP6610";
        case link::ckZP6630:
            return "ZP6630";
        case link::ckZP6640:
            return "ZP6640";
        default:
            return "?";
    }
}

std::vector<ComDevice> discover(const CliEnvironment& env, const IniFile& ini) {
    return DiscoverComDevices(ini.sectionKeys("Ports"), env.discovery);
}

}  // namespace

std::string CliSettingsPath(const CliEnvironment& env) {
    return env.settingsPath.empty() ? ProgramFolder() + "zeptool.ini" : env.settingsPath;
}

std::vector<link::_STRUCTComPort> ListComPorts(const CliEnvironment& env) {
    IniFile ini;
    (void)ini.load(CliSettingsPath(env));
    Settings settings;
    WatchedPort port(std::make_unique<TermiosSerialPort>());
    link::Link link(port, settings);
    link.EnumerateComPorts([&] { return discover(env, ini); });
    return link.comPorts();
}

CliSession::CliSession(std::ostream& out, std::ostream& err, const CliEnvironment& env)
    : out_(out),
      err_(err),
      env_(env),
      port_(std::make_unique<TermiosSerialPort>()),
      log_(err),
      link_(port_, settings_, link::LinkWindows{&log_, nullptr, &reg_}) {}

CliSession::~CliSession() {
    // As the main window does at exit: the board goes back to its default speed,
    // so that the next run (ours or the GUI's) finds it at 115200.
    if (opened_ && port_.isOpen()) {
        (void)link_.WriteBoardRegister(2, 0);
        clock().sleepMs(100);
        port_.close();
    }
}

bool CliSession::interrupted() const { return env_.interrupted != nullptr && env_.interrupted->load(); }

int CliSession::resolvePort(const std::string& name) {
    IniFile ini;
    (void)ini.load(CliSettingsPath(env_));
    const int number = ComNumberOfName(name);
    if (!name.empty() && number == 0) {
        // A device path: the list holds just that device.
        link_.EnumerateComPorts([&] { return std::vector<link::ComDevice>{{1, name, false, false, false}}; });
        return 0;
    }
    link_.EnumerateComPorts([&] { return discover(env_, ini); });
    const auto& ports = link_.comPorts();
    const int count = static_cast<int>(ports.size());
    if (number != 0) {
        for (int i = 0; i < count; ++i)
            if (ports[static_cast<std::size_t>(i)].number == number) return i;
        err_ << "zeptool-cli: " << name << " not found (see zeptool-cli ports)\n";
        return -1;
    }
    if (count == 0) {
        err_ << "zeptool-cli: no COM port found\n";
        return -1;
    }
    // The main window's choice: the saved ComPort, the first entry when it is out of range.
    const int saved = ini.readInt("General", "ComPort", 0);
    return saved >= 0 && saved < count ? saved : 0;
}

int CliSession::portFailure() {
    const PortError e = port_.openError() != PortError::None ? port_.openError() : port_.ioError();
    err_ << "zeptool-cli: " << port_.device() << ": "
         << (e != PortError::None ? portErrorText(e) : "the port is not open") << '\n';
    return kExitFailed;
}

int CliSession::open(const SessionOptions& options) {
    options_ = options;
    settings_.DelayLen = options.delayMs;
    reg_.little = options.littleEndian;

    const int index = resolvePort(options.port);
    if (index < 0) return kExitFailed;

    // The show handler: the port opens at 115200 and the board is told that speed.
    port_.setSpeed(115200);
    link_.setBaudItem(1);
    (void)link_.SelectComPort(index);
    link_.ResetReceiver();

    // The family change and its Reset.
    link_.setChipKind(options.chipKind);
    bool ok = link_.ResetLink();

    // Another speed: as the cbBaudRate change, then Reset with its auto-set.
    if (port_.isOpen() && options.baudItem != 1) {
        link_.cbBaudRateChange(options.baudItem);
        ok = link_.ResetLink();
    }
    if (!port_.isOpen()) return portFailure();
    opened_ = true;
    return ok ? kExitOk : kExitFailed;
}

std::uint32_t SpaceAddress(int chipKind, int code, std::uint32_t address, std::uint32_t data, bool write) {
    const bool lowByteCarriesData = (chipKind == link::ckZP6610 && code == 8) ||
                                    ((chipKind == link::ckZP6630 || chipKind == link::ckZP6640) && code == 9);
    if (!lowByteCarriesData) return address;
    return (address & 0xFFFFFF00u) | (write ? (data & 0xFFu) : 0u);
}

std::string RequestProblem(int chipKind, bool write, int code, std::uint32_t data, std::uint32_t address,
                           bool dotted, int selector) {
    const std::string what = std::string("space code ") + std::to_string(code) + (dotted ? " dotted" : "") +
                             (write ? " write" : " read");
    const auto bytes = link::BuildRegisterRequest(chipKind, write, code, data, address, dotted, selector);
    if (bytes.empty()) return what + " does not exist on " + familyName(chipKind);
    // The ZP6610 carriage drops a part group; a cut request would do something else.
    if (chipKind == link::ckZP6610 && bytes.size() % 4 != 0)
        return what + " does not fit the ZP6610 command groups; nothing sent";
    return {};
}

int CliSession::checkRequest(bool write, int code, std::uint32_t data, std::uint32_t address,
                             RequestForm form) {
    const std::string problem =
        RequestProblem(link_.chipKind(), write, code, data, address, form.dotted, form.selector);
    if (problem.empty()) return kExitOk;
    err_ << "zeptool-cli: " << problem << '\n';
    return kExitUsage;
}

int CliSession::read(int code, std::uint32_t address, RequestForm form) {
    address = SpaceAddress(link_.chipKind(), code, address, 0, false);
    if (const int status = checkRequest(false, code, 0, address, form); status != kExitOk) return status;
    log_.setStream(err_);
    reg_.clearData();
    link_.SendRegisterRequest(false, code, 0, address, form.dotted, form.selector);
    link_.setPendingReply(link::rkAccess);

    Clock& c = clock();
    const std::uint64_t deadline = c.nowMs() + static_cast<std::uint64_t>(options_.timeoutMs);
    for (;;) {
        const bool running = link_.tmPollTimer();
        if (reg_.data()) {
            out_ << *reg_.data() << '\n' << std::flush;
            return kExitOk;
        }
        if (!running || !port_.isOpen() || port_.ioError() != PortError::None) return portFailure();
        if (interrupted()) {
            err_ << "zeptool-cli: interrupted\n";
            return kExitFailed;
        }
        if (c.nowMs() >= deadline) {
            err_ << "zeptool-cli: no reply from the board within " << options_.timeoutMs << " ms\n";
            return kExitFailed;
        }
        c.sleepMs(kPollMs);
    }
}

int CliSession::write(int code, std::uint32_t address, std::uint32_t data, RequestForm form) {
    address = SpaceAddress(link_.chipKind(), code, address, data, true);
    if (const int status = checkRequest(true, code, data, address, form); status != kExitOk) return status;
    link_.SendRegisterRequest(true, code, data, address, form.dotted, form.selector);
    if (!port_.isOpen() || port_.ioError() != PortError::None) return portFailure();
    return kExitOk;
}

int CliSession::send(const std::string& text) {
    log_.setStream(out_);
    const bool sent = link_.SendHexText(text);
    if (!port_.isOpen() || port_.ioError() != PortError::None) return portFailure();
    // Refused (too many bytes): the link has said why.
    return sent ? kExitOk : kExitUsage;
}

int CliSession::monitor(std::uint32_t seconds) {
    log_.setStream(out_);
    Clock& c = clock();
    const std::uint64_t deadline =
        seconds == 0 ? std::numeric_limits<std::uint64_t>::max() : c.nowMs() + std::uint64_t{seconds} * 1000;
    for (;;) {
        const bool running = link_.tmPollTimer();
        if (!running || !port_.isOpen() || port_.ioError() != PortError::None) return portFailure();
        if (interrupted() || c.nowMs() >= deadline) return kExitOk;
        c.sleepMs(kPollMs);
    }
}

}  // namespace zep::cli
