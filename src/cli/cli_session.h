// One run of zeptool-cli against a board: the link brought up straight at the speed
// asked, one command, and the board returned to its default speed at the end, as
// the main window does when it closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/cli_hosts.h"
#include "cli/watched_port.h"
#include "common/settings.h"
#include "link/link.h"
#include "platform/comports.h"
#include "platform/usbpipes.h"
#include "regmem/registers.h"

namespace zep::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // no reply in time, the port failed, the link did not come up
constexpr int kExitUsage = 2;   // bad command line

// What the tool needs of the machine; the tests point it elsewhere.
struct CliEnvironment {
    std::string settingsPath;  // empty: the GUI's settings file (SettingsPath())
    DiscoveryOptions discovery;
    const std::atomic<bool>* interrupted = nullptr;  // set by SIGINT, SIGTERM, SIGHUP
    std::string flashinfPath;                        // empty: Flashinf.ini in the program folder
    std::string programFolder;                       // of the log folder; empty: ProgramFolder()
    bool terminalOut = false;  // standard output is a terminal: flash jobs show a progress bar
    // The USB loader's pipes for usb-download (empty: libusb, the device by its ids).
    std::function<std::unique_ptr<UsbPipes>(std::uint16_t vid, std::uint16_t pid)> usbPipes;
    std::istream* in = nullptr;  // standard input ("-" of shell); nullptr: std::cin
};

// The GUI's settings file, whose "[Ports]" pins and "ComPort" the tool shares.
std::string CliSettingsPath(const CliEnvironment& env);
// The COM port list as the main window builds it (names with "(USB)").
std::vector<link::STRUCTComPort> ListComPorts(const CliEnvironment& env);

// The form of a register request beyond space, address and data: the dotted address
// form of the DRAM byte and parser spaces, and the register-type selector of the
// ZP6630 codes 71 and 72.
struct RequestForm {
    bool dotted = false;
    int selector = 0;
};

struct SessionOptions {
    std::string port;  // a device path or "COMn"; empty: the settings' ComPort entry
    link::ChipKind chipKind = link::ckZP6610;
    int baudItem = 1;  // cbBaudRate item: 0 57600 .. 4 921600
    bool littleEndian = false;
    int delayMs = 4;  // DelayLen
    int timeoutMs = 2000;
    // A flash job: the port opens at 115200 and the speed asked is left to the job,
    // which tells the board and auto-sets it once.
    bool jobSetsSpeed = false;
};

class CliSession {
public:
    // Print lines go to err while a read waits, to out for monitor; messages to err.
    CliSession(std::ostream& out, std::ostream& err, const CliEnvironment& env = {});
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Brings the link up; kExitOk or kExitFailed (the reason is on err).
    [[nodiscard]] int open(const SessionOptions& options);

    // Each returns an exit status.
    // The value's text as the Register Access data box shows it, one line on out.
    [[nodiscard]] int read(int code, std::uint32_t address, RequestForm form = {});
    // verify: read the location back and fail when it differs (the board acknowledges
    // no write).
    [[nodiscard]] int write(int code, std::uint32_t address, std::uint32_t data, RequestForm form = {},
                            bool verify = false);
    [[nodiscard]] int send(const std::string& text);
    // Print lines on out until seconds pass (0: until interrupted), behind their time
    // stamps with timeStamps, and into the run's log file when file is given.
    [[nodiscard]] int monitor(std::uint32_t seconds, bool timeStamps = false,
                              logwin::LogFileStore* file = nullptr);

    // After the port failed and came back (or a job left the board elsewhere): the
    // board looked for at every speed and set back to the default one. True when it
    // answers at the default speed now.
    [[nodiscard]] bool returnToDefaultSpeed();

    link::Link& link() { return link_; }
    // --timeout: how long a reply is waited for.
    [[nodiscard]] int timeoutMs() const { return options_.timeoutMs; }
    // The port of the selected device (the link's, made by its factory).
    WatchedPort& port() { return *port_; }
    regmem::RegAccess& access() { return access_; }
    regmem::Registers& registers() { return registers_; }
    // The port is open and no read or write on it has failed.
    bool portHealthy() const { return port_->isOpen() && port_->ioError() == PortError::None; }

private:
    // A register request that did not give its value: the reason on err, the status.
    int failed(const regmem::RegResult& result);
    // Writes a line on out; kExitFailed when it could not be written.
    int emit(const std::string& line);
    int resolvePort(const std::string& name);
    // The cbBaudRate item of another speed at which the board answers the auto-set's
    // probe, the port left there; -1 (the port back at its speed) when none does.
    // answersHere (may be null) is set when the board answers at the port's speed.
    int boardSpeedItem(bool* answersHere = nullptr);
    // After failure (at the port's speed): the board looked for at the other speeds,
    // and where it answers, said on err ("... and then"), set back to the default speed
    // and then to the one asked for. False when no speed answers or the link did not
    // come back.
    bool recoverSpeed(std::string_view failure, std::string_view then, bool* answersHere = nullptr);
    int portFailure();
    // The board answers the auto-set's register checks at the port's speed.
    bool answersProbe();
    bool interrupted() const;

    std::ostream& out_;
    std::ostream& err_;
    CliEnvironment env_;
    SessionOptions options_;
    Settings settings_;
    WatchedPort* port_ = nullptr;  // set by the link's factory, before link_ is built
    CliLog log_;
    link::Link link_;
    regmem::RegAccess access_;
    regmem::Registers registers_;
    bool opened_ = false;
};

}  // namespace zep::cli
