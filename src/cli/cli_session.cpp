#include "cli/cli_session.h"

#include <limits>

#include "common/inifile.h"
#include "common/progfolder.h"
#include "platform/clock.h"
#include "platform/portfactory.h"

namespace zep::cli {

namespace {

constexpr std::uint32_t kPollMs = 50;

std::vector<ComDevice> discover(const CliEnvironment& env, const IniFile& ini) {
    return DiscoverComDevices(ini.sectionKeys("Ports"), env.discovery);
}

}  // namespace

std::string CliSettingsPath(const CliEnvironment& env) {
    return env.settingsPath.empty() ? ProgramFolder() + "zeptool.ini" : env.settingsPath;
}

std::vector<link::STRUCTComPort> ListComPorts(const CliEnvironment& env) {
    IniFile ini;
    (void)ini.load(CliSettingsPath(env));
    Settings settings;
    link::Link link(MakeSerialPort, settings);
    link.EnumerateComPorts([&] { return discover(env, ini); });
    return link.comPorts();
}

CliSession::CliSession(std::ostream& out, std::ostream& err, const CliEnvironment& env)
    : out_(out),
      err_(err),
      env_(env),
      log_(err, err),
      link_(
          [this](const std::string& device) {
              // Every port is watched, so that a failure can be told with its reason.
              auto port = std::make_unique<WatchedPort>(MakeSerialPort(device));
              port_ = port.get();
              return port;
          },
          settings_),
      access_(link_),
      registers_(link_, access_) {
    log_.watch(link_);
    registers_.setPortHealth([this] { return portHealthy(); });
}

CliSession::~CliSession() {
    // As the main window does at exit: the board goes back to its default speed,
    // so that the next run (ours or the GUI's) finds it at 115200.
    if (opened_ && port_->isOpen()) {
        (void)link_.WriteBoardRegister(2, 0);
        clock().sleepMs(100);
        port_->close();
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
    const PortError e = port_->openError() != PortError::None ? port_->openError() : port_->ioError();
    err_ << "zeptool-cli: " << port_->device() << ": "
         << (e != PortError::None ? portErrorText(e) : "the port is not open") << '\n';
    return kExitFailed;
}

int CliSession::open(const SessionOptions& options) {
    options_ = options;
    settings_.DelayLen = options.delayMs;
    access_.state().littleEndian = options.littleEndian;

    const int index = resolvePort(options.port);
    if (index < 0) return kExitFailed;

    // The show handler: the port opens at 115200 and the board is told that speed.
    port_->setSpeed(115200);
    link_.setBaudItem(1);
    (void)link_.SelectComPort(index);
    link_.ResetReceiver();

    // The family change and its Reset.
    link_.setChipKind(options.chipKind);
    bool ok = link_.ResetLink();

    // Another speed: as the cbBaudRate change, then Reset with its auto-set.
    if (port_->isOpen() && options.baudItem != 1) {
        link_.cbBaudRateChange(options.baudItem);
        ok = link_.ResetLink();
    }
    if (!port_->isOpen()) return portFailure();
    opened_ = true;
    return ok ? kExitOk : kExitFailed;
}

int CliSession::emit(const std::string& line) {
    out_ << line << '\n' << std::flush;
    if (out_) return kExitOk;
    err_ << "zeptool-cli: the output could not be written\n";
    return kExitFailed;
}

int CliSession::failed(const regmem::RegResult& r) {
    switch (r.failure) {
        case regmem::RegFailure::None:
            return kExitOk;
        case regmem::RegFailure::Refused:
            if (!r.text.empty()) err_ << "zeptool-cli: " << r.text << '\n';
            return kExitUsage;
        case regmem::RegFailure::PortFailed:
            return portFailure();
        case regmem::RegFailure::Interrupted:
            err_ << "zeptool-cli: interrupted\n";
            return kExitFailed;
        case regmem::RegFailure::OutOfStep:
        case regmem::RegFailure::NoReply:
        case regmem::RegFailure::Misfit:
        case regmem::RegFailure::Differs:
            break;
    }
    err_ << "zeptool-cli: " << r.text << '\n';
    return kExitFailed;
}

int CliSession::read(int code, std::uint32_t address, RequestForm form) {
    log_.setStream(err_);
    const regmem::RegResult r = registers_.readNow({code, address, 0, form.dotted, form.selector},
                                                   options_.timeoutMs, {env_.interrupted});
    if (!r.ok()) return failed(r);
    return emit(r.text);
}

int CliSession::write(int code, std::uint32_t address, std::uint32_t data, RequestForm form, bool verify) {
    log_.setStream(err_);
    const regmem::RegResult r = registers_.writeNow({code, address, data, form.dotted, form.selector}, verify,
                                                    options_.timeoutMs, {env_.interrupted});
    return failed(r);
}

int CliSession::send(const std::string& text) {
    log_.setStream(out_);
    const bool sent = link_.SendHexText(text);
    if (!out_) {
        err_ << "zeptool-cli: the output could not be written\n";
        return kExitFailed;
    }
    if (!port_->isOpen() || port_->ioError() != PortError::None) return portFailure();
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
        if (!out_) {
            // A closed pipe (monitor | head) or a full disk: end as at Ctrl-C.
            err_ << "zeptool-cli: the output could not be written\n";
            return kExitFailed;
        }
        if (!running || !port_->isOpen() || port_->ioError() != PortError::None) return portFailure();
        if (interrupted() || c.nowMs() >= deadline) return kExitOk;
        c.sleepMs(kPollMs);
    }
}

}  // namespace zep::cli
