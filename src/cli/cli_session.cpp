#include "cli/cli_session.h"

#include <limits>

#include "common/autoset.h"
#include "common/inifile.h"
#include "common/progfolder.h"
#include "common/speeds.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/portfactory.h"

namespace zep::cli {

namespace {

constexpr std::uint32_t kPollMs = 50;
// resolvePort: no --port, and the settings name no port of the list.
constexpr int kNoPortChosen = -2;

std::vector<ComDevice> discover(const CliEnvironment& env, const IniFile& ini) {
    return DiscoverComDevices(ini.sectionKeys("Ports"), env.discovery);
}

}  // namespace

std::string CliSettingsPath(const CliEnvironment& env) {
    return env.settingsPath.empty() ? SettingsPath() : env.settingsPath;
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
    // As the main window does at exit: a board moved to another speed goes back to
    // its default one, so that the next run (ours or the GUI's) finds it at 115200.
    // The speed code leaves the port and has the main window's time to take effect
    // before the line can be opened at 115200 again (an adapter's own buffer is not
    // drained with the port's). A run that stayed at 115200 has nothing to undo.
    if (opened_ && port_->isOpen()) {
        if (port_->speed() != SpeedOfItem(kDefaultSpeedItem)->baud) {
            (void)link_.WriteBoardRegister(2,
                                           static_cast<std::uint8_t>(SpeedOfItem(kDefaultSpeedItem)->code));
            port_->drain();
            clock().sleepMs(100);
        }
        // What a write sent has left the port when the run ends.
        port_->drain();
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
    // Without --port, the port the settings name (the GUI's last choice), said on
    // err so that a run never talks to a board it was not pointed at unknowingly.
    // Settings that name none (or a port that is not in the list) are not guessed
    // from: the user is shown the ports to choose from.
    const int saved = ini.readInt("General", "ComPort", -1);
    if (saved < 0 || saved >= count) {
        err_ << "zeptool-cli: no --port given and " << CliSettingsPath(env_)
             << " names no port of the list; give --port with one of:";
        for (const link::STRUCTComPort& p : ports) err_ << ' ' << p.name << " (" << p.device << ')';
        err_ << '\n';
        return kNoPortChosen;
    }
    const link::STRUCTComPort& chosen = ports[static_cast<std::size_t>(saved)];
    err_ << "zeptool-cli: no --port given: using " << chosen.name << " (" << chosen.device << "), ComPort of "
         << CliSettingsPath(env_) << '\n';
    return saved;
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
    if (index == kNoPortChosen) return kExitUsage;
    if (index < 0) return kExitFailed;

    // Unlike the main window, which tells the board 115200 at start-up, resets, and
    // resets again with its auto-set after a speed change (300 ms of fixed waits at
    // 115200), a run opens the port at 115200, where a board that was left alone is,
    // and moves the speed at most once. A board that does not follow is found by the
    // request's recovery (the other speeds probed), as a board left elsewhere is.
    link_.setChipKind(options.chipKind);
    port_->setSpeed(115200);
    link_.setBaudItem(kDefaultSpeedItem);
    (void)link_.OpenComPort(index);
    // A raw TCP line runs at the server's speed: the board is left where it is.
    if (port_->isOpen() && options_.baudItem != kDefaultSpeedItem &&
        TransportOf(port_->device()) == Transport::Socket) {
        err_ << "zeptool-cli: " << port_->device() << " cannot change the line's speed (raw TCP); staying at "
             << port_->speed() << '\n';
        options_.baudItem = kDefaultSpeedItem;
    }
    if (!port_->isOpen()) return portFailure();
    opened_ = true;
    bool ok = true;
    if (options_.baudItem != kDefaultSpeedItem) {
        if (options_.jobSetsSpeed) {
            // The job tells the board the speed itself, and its worker checks it.
            link_.setBaudItem(options_.baudItem);
        } else {
            // The board learns the speed at 115200 and has the link's time to switch;
            // the auto-set's probe then shows that it did. The auto-set's own fall-back
            // (to 115200 only) is the recovery's, which looks at every speed.
            link_.cbBaudRateChange(options_.baudItem);
            ok = answersProbe();
            if (!ok && portHealthy() && !interrupted()) ok = recoverSpeed("the link did not come up", "");
            if (!ok && portHealthy()) dialogs().message("Error: BaudRate AutoSet Fail!!!", "", mb::Ok);
        }
    }
    if (!portHealthy()) return portFailure();
    link_.ResetReceiver();
    link_.SendLinkSetup();
    return ok ? kExitOk : kExitFailed;
}

bool CliSession::answersProbe() {
    // The auto-set's register checks, register 0 cleared first as its two zero bytes
    // do, without its quiet-line pauses: the speed code was a whole register pair, so
    // the board's receiver is in step.
    (void)link_.WriteBoardRegister(0, 0);
    if (link_.ReadBoardRegister(0) != 0) return false;
    (void)link_.WriteBoardRegister(1, 3);
    if (link_.ReadBoardRegister(1) != 3) return false;
    (void)link_.WriteBoardRegister(1, 0);
    return link_.ReadBoardRegister(1) == 0;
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

int CliSession::boardSpeedItem(bool* answersHere) {
    // The auto-set's probe at one speed, without its fall-back to the default speed:
    // the board answers there or not.
    class Probe final : public AutoSetSteps {
    public:
        Probe(link::Link& link, SerialPort& port) : link_(link), port_(port) {}
        void sendByte(std::uint8_t byte) override { (void)port_.writeByte(byte); }
        void writeRegister(std::uint8_t reg, std::uint8_t value) override {
            (void)link_.WriteBoardRegister(reg, value);
        }
        int readRegister(std::uint8_t reg) override { return link_.ReadBoardRegister(reg); }
        bool pause(std::uint32_t ms) override {
            clock().sleepMs(ms);
            return true;
        }
        bool toDefaultSpeed() override { return false; }
        bool toSpeed(int) override { return false; }

    private:
        link::Link& link_;
        SerialPort& port_;
    };
    // The auto-set skips its probe for the default item; the item names only the
    // speed to move to, which this probe never does.
    auto answers = [this](int item, int attempts) {
        Probe probe(link_, *port_);
        const int probeItem = item == kDefaultSpeedItem ? kDefaultSpeedItem + 1 : item;
        for (int attempt = 0; attempt < attempts; ++attempt)
            if (RunAutoSet(probeItem, probe)) return true;
        return false;
    };
    const std::uint32_t asked = port_->speed();
    const SpeedRow* here = SpeedOfBaud(asked);
    // A board that answers the probe where the port is has not been left elsewhere
    // (it failed the request for another reason) and gets no garbage from probes at
    // other speeds; the probe's register writes are undone by the link set-up.
    if (here != nullptr && answers(here->item, 1)) {
        if (answersHere != nullptr) *answersHere = true;
        link_.ResetReceiver();
        link_.SendLinkSetup();
        return -1;
    }
    // The fastest first: a run is left at a speed it chose for speed, and every probe
    // at a wrong speed reaches the board as garbage.
    for (auto it = kSpeedTable.rbegin(); it != kSpeedTable.rend(); ++it) {
        const SpeedRow& row = *it;
        if (row.baud == asked || interrupted() || !portHealthy()) continue;
        if (port_->setSpeed(row.baud) != PortError::None) continue;
        port_->purge();
        // The garbage of the probes at wrong speeds may have left half a register pair
        // in the board's receiver, which takes the probe's first byte for its value
        // and answers nothing; the three bytes of a failed probe put it back in step,
        // so a second probe is answered.
        if (answers(row.item, 2)) return row.item;
    }
    if (port_->isOpen()) (void)port_->setSpeed(asked);
    return -1;
}

bool CliSession::recoverSpeed(std::string_view failure, std::string_view then, bool* answersHere) {
    const std::uint32_t at = port_->speed();
    const int item = boardSpeedItem(answersHere);
    if (item < 0) return false;
    const std::string_view found = SpeedOfItem(item)->menuText;
    const std::string_view home = SpeedOfItem(kDefaultSpeedItem)->menuText;
    const bool elsewhere = options_.baudItem != kDefaultSpeedItem;
    err_ << "zeptool-cli: " << failure << " at " << at << ", but the board answers at " << found
         << (item != kDefaultSpeedItem ? " (left there by a run that did not end)" : "")
         << "; setting it back to " << home;
    if (elsewhere) err_ << ", then to " << SpeedOfItem(options_.baudItem)->menuText;
    if (!then.empty()) err_ << " and " << then;
    err_ << " (--baud " << found << " talks to it at that speed)\n";
    // The port is at the found speed: the link's reset tells the board the default
    // speed there, moves the port to it and brings the receiver back; another speed
    // asked for is then set as at the start.
    link_.setBaudItem(kDefaultSpeedItem);
    bool ok = link_.ResetLink();
    if (ok && elsewhere && portHealthy()) {
        link_.cbBaudRateChange(options_.baudItem);
        ok = link_.ResetLink();
    }
    return ok && portHealthy();
}

bool CliSession::returnToDefaultSpeed() {
    options_.baudItem = kDefaultSpeedItem;
    if (!portHealthy()) return false;
    // Found at another speed, it is set back (and said so); otherwise it answers
    // here or nowhere.
    bool here = false;
    if (recoverSpeed("the port came back", "", &here)) return true;
    return here && portHealthy();
}

int CliSession::read(int code, std::uint32_t address, RequestForm form) {
    log_.setStream(err_);
    const regmem::RegRequest request{code, address, 0, form.dotted, form.selector};
    regmem::RegResult r = registers_.readNow(request, options_.timeoutMs, {env_.interrupted});
    // A board that answers nothing may have been left at another speed by a run that
    // ended without setting it back (a pulled cable, a killed program), or have been
    // reset to its default one. Found there, it is set back, as that run would have
    // done, and the read is tried once more.
    // What a board at another speed sends arrives garbled, and may also be cut into
    // a "reply" of a length the request cannot have.
    const bool silent =
        r.failure == regmem::RegFailure::NoReply || r.failure == regmem::RegFailure::OutOfStep;
    const bool garbled = r.failure == regmem::RegFailure::Misfit;
    if ((silent || garbled) && !interrupted()) {
        if (recoverSpeed(silent ? "no reply" : "no reply that fits", "reading again"))
            r = registers_.readNow(request, options_.timeoutMs, {env_.interrupted});
        else if (!portHealthy())
            return portFailure();
    }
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

int CliSession::monitor(std::uint32_t seconds, bool timeStamps, logwin::LogFileStore* file) {
    log_.setStream(out_);
    log_.setTimeStamps(timeStamps);
    log_.setFile(file);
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
