#include "cli/cli_session.h"

#include <limits>

#include "common/inifile.h"
#include "common/progfolder.h"
#include "link/replies.h"
#include "link/requests.h"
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
      log_(err),
      link_(
          [this](const std::string& device) {
              // Every port is watched, so that a failure can be told with its reason.
              auto port = std::make_unique<WatchedPort>(MakeSerialPort(device));
              port_ = port.get();
              return port;
          },
          settings_),
      access_(link_) {
    log_.watch(link_);
    access_.setView(&view_);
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

std::uint32_t SpaceAddress(link::ChipKind chipKind, int code, std::uint32_t address, std::uint32_t data,
                           bool write) {
    if (link::Family(chipKind).lowByteDataCode != code) return address;
    return (address & 0xFFFFFF00u) | (write ? (data & 0xFFu) : 0u);
}

namespace {

// The address bits a request carries: the bytes whose change changes the bytes sent
// (the I2C request sends A3 and A1 only), less the low byte of the spaces whose
// requests carry the data byte there, which the address may not set.
std::uint32_t carriedAddressBits(link::ChipKind chipKind, bool write, int code, std::uint32_t data,
                                 bool dotted, int selector, int addressBits) {
    std::uint32_t bits = addressBits >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << addressBits) - 1u);
    const auto none = link::BuildRegisterRequest(chipKind, write, code, data, 0, dotted, selector);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t byte = std::uint32_t{0xFF} << (8 * i);
        if (link::BuildRegisterRequest(chipKind, write, code, data, byte, dotted, selector) == none)
            bits &= ~byte;
    }
    if (link::Family(chipKind).lowByteDataCode == code) bits &= ~std::uint32_t{0xFF};
    return bits;
}

// "A3 A1" for the bytes of mask.
std::string byteNames(std::uint32_t mask) {
    std::string names;
    for (int i = 3; i >= 0; --i)
        if ((mask >> (8 * i)) & 0xFFu) names += (names.empty() ? "A" : " A") + std::to_string(i);
    return names;
}

int bitCount(std::uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

std::string RequestProblem(link::ChipKind chipKind, bool write, int code, std::uint32_t data,
                           std::uint32_t address, bool dotted, int selector) {
    const link::FamilyRow& family = link::Family(chipKind);
    const std::string what = std::string("space code ") + std::to_string(code) + (dotted ? " dotted" : "") +
                             (write ? " write" : " read");
    const std::uint32_t spaceAddress = SpaceAddress(chipKind, code, address, data, write);
    const auto bytes =
        link::BuildRegisterRequest(chipKind, write, code, data, spaceAddress, dotted, selector);
    if (bytes.empty()) return what + " does not exist on " + std::string(family.name);
    // The group carriage drops a part group; a cut request would do something else.
    if (family.carriage == link::Carriage::Groups && bytes.size() % 4 != 0)
        return what + " does not fit the " + std::string(family.name) + " command groups; nothing sent";
    // A value wider than the request carries would be cut, and another location read
    // or written than the one asked for.
    const link::RequestWidths widths = link::RequestFieldWidths(chipKind, code, write, dotted);
    auto fits = [](std::uint32_t v, int bits) { return bits >= 32 || (v >> bits) == 0; };
    if (!fits(address, widths.addressBits))
        return "ADDR " + link::HexText(address, 1) + " is wider than the " +
               std::to_string(widths.addressBits) + "-bit address of " + what + " on " +
               std::string(family.name);
    // Inside the width, a byte the request leaves out (or fills with DATA) would be
    // dropped as silently.
    const std::uint32_t carried =
        carriedAddressBits(chipKind, write, code, data, dotted, selector, widths.addressBits);
    if ((address & ~carried) != 0) {
        std::string text = "ADDR " + link::HexText(address, 1) + " sets bits that " + what + " on " +
                           std::string(family.name) + " does not carry: its " +
                           std::to_string(bitCount(carried)) + "-bit address is the bytes " +
                           byteNames(carried) + " (mask " + link::HexText(carried, 8) + ")";
        if (family.lowByteDataCode == code) text += "; the low byte carries the data byte of a write";
        return text;
    }
    if (write && !fits(data, widths.dataBits))
        return "DATA " + link::HexText(data, 1) + " is wider than the " + std::to_string(widths.dataBits) +
               "-bit data of " + what + " on " + std::string(family.name);
    return {};
}

int ReadBackCode(link::ChipKind chipKind, int code) {
    // The ZP6630 register-type selector space is written as code 71 and read as 72.
    return link::Family(chipKind).regTypeSelector && code == 71 ? 72 : code;
}

std::string VerifyProblem(link::ChipKind chipKind, int code, std::uint32_t address, bool dotted,
                          int selector) {
    const std::string problem =
        RequestProblem(chipKind, false, ReadBackCode(chipKind, code), 0, address, dotted, selector);
    if (problem.empty()) return {};
    return "--verify cannot read the location back: " + problem + "; nothing was sent";
}

int CliSession::checkRequest(bool write, int code, std::uint32_t data, std::uint32_t address,
                             RequestForm form) {
    const std::string problem =
        RequestProblem(link_.chipKind(), write, code, data, address, form.dotted, form.selector);
    if (problem.empty()) return kExitOk;
    err_ << "zeptool-cli: " << problem << '\n';
    return kExitUsage;
}

int CliSession::emit(const std::string& line) {
    out_ << line << '\n' << std::flush;
    if (out_) return kExitOk;
    err_ << "zeptool-cli: the output could not be written\n";
    return kExitFailed;
}

int CliSession::waitInStep(std::uint64_t deadline) {
    Clock& c = clock();
    for (;;) {
        if (link_.inStep()) return kExitOk;
        const bool running = link_.tmPollTimer();
        if (!running || !port_->isOpen() || port_->ioError() != PortError::None) return portFailure();
        if (link_.inStep()) return kExitOk;
        if (interrupted()) {
            err_ << "zeptool-cli: interrupted\n";
            return kExitFailed;
        }
        if (c.nowMs() >= deadline) {
            err_ << "zeptool-cli: the board's output never settled into whole packets within "
                 << options_.timeoutMs << " ms\n";
            return kExitFailed;
        }
        c.sleepMs(kPollMs);
    }
}

int CliSession::readValue(int code, std::uint32_t address, RequestForm form, std::string& text) {
    log_.setStream(err_);
    view_.clear();
    Clock& c = clock();
    const std::uint64_t deadline = c.nowMs() + static_cast<std::uint64_t>(options_.timeoutMs);
    // A reply is only taken once the receiver is in step with the board's packets.
    if (const int status = waitInStep(deadline); status != kExitOk) return status;
    if (!access_.read(code, address, form.dotted, form.selector)) return kExitUsage;
    for (;;) {
        const bool running = link_.tmPollTimer();
        if (view_.data()) {
            text = *view_.data();
            return kExitOk;
        }
        if (view_.mismatch()) {
            err_ << "zeptool-cli: " << *view_.mismatch() << '\n';
            return kExitFailed;
        }
        if (!running || !port_->isOpen() || port_->ioError() != PortError::None) return portFailure();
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

int CliSession::read(int code, std::uint32_t address, RequestForm form) {
    if (const int status = checkRequest(false, code, 0, address, form); status != kExitOk) return status;
    address = SpaceAddress(link_.chipKind(), code, address, 0, false);
    std::string text;
    if (const int status = readValue(code, address, form, text); status != kExitOk) return status;
    return emit(text);
}

int CliSession::write(int code, std::uint32_t address, std::uint32_t data, RequestForm form, bool verify) {
    if (const int status = checkRequest(true, code, data, address, form); status != kExitOk) return status;
    if (verify) {
        if (const std::string problem =
                VerifyProblem(link_.chipKind(), code, address, form.dotted, form.selector);
            !problem.empty()) {
            err_ << "zeptool-cli: " << problem << '\n';
            return kExitUsage;
        }
    }
    (void)access_.write(code, data, SpaceAddress(link_.chipKind(), code, address, data, true), form.dotted,
                        form.selector);
    if (!port_->isOpen() || port_->ioError() != PortError::None) return portFailure();
    if (!verify) return kExitOk;

    // The board acknowledges nothing: read the location back. The value is compared
    // as the board holds it, the reply's first byte its most significant, whatever
    // order the user reads values in.
    const int readCode = ReadBackCode(link_.chipKind(), code);
    std::string text;
    const bool shownOrder = access_.state().littleEndian;
    access_.state().littleEndian = true;
    const int status =
        readValue(readCode, SpaceAddress(link_.chipKind(), readCode, address, 0, false), form, text);
    access_.state().littleEndian = shownOrder;
    if (status != kExitOk) return status;
    const std::uint32_t wrote =
        link::Family(link_.chipKind()).lowByteDataCode == code ? (data & 0xFFu) : data;
    const std::uint32_t read = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    const int bits = link::RequestFieldWidths(link_.chipKind(), code, true, form.dotted).dataBits;
    const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    if ((read & mask) != (wrote & mask)) {
        err_ << "zeptool-cli: verify failed: wrote " << link::HexText(wrote & mask, 1) << ", read back "
             << text << '\n';
        return kExitFailed;
    }
    return kExitOk;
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
