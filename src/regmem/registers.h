// The value-level register service: read and write a location by space code and
// address, or a map variable by name, and get a value back or the reason there is
// none (refused before anything was sent, no reply in time, a reply that does not
// fit). The request checks live here, so that zeptool-cli, the register script
// shell and the auto-test interpreter refuse the same requests with the same texts.
//
// A request runs from the poll loop: it starts, the caller keeps polling the link
// and calls tick(), and the completion hears the result. The blocking helpers pump
// the link's poll through the clock for the command-line tool. No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/link.h"
#include "regmem/mapfile.h"
#include "regmem/regaccess.h"

namespace zep::regmem {

// The address as the Register Access window passes it for this space: the EEPROM
// (ZP6610, code 8) and I2C (ZP6630, ZP6640, code 9) spaces carry the data byte in
// the address's low byte, which a read leaves clear.
std::uint32_t SpaceAddress(link::ChipKind chipKind, int code, std::uint32_t address, std::uint32_t data,
                           bool write);
// Why this request cannot be sent (empty when it can): a space code the family does
// not have, a ZP6610 request that is not a whole number of command groups, or an
// address or data with bits the request does not carry (which would be cut): bits
// above its width, a byte it leaves out (the I2C A2), or the low byte of the EEPROM
// and I2C spaces, which holds the data byte of a write. address is the ADDR as given,
// before SpaceAddress.
std::string RequestProblem(link::ChipKind chipKind, bool write, int code, std::uint32_t data,
                           std::uint32_t address, bool dotted = false, int selector = 0);
// The space codes the family has for a read or a write, as "0-12, 14, 16" (runs of
// consecutive codes joined), for help texts and the message of a code it has not.
std::string SpaceCodesText(link::ChipKind chipKind, bool write);
// True when the family has space code for a read or a write.
bool HasSpaceCode(link::ChipKind chipKind, bool write, int code);

// The space code that reads back what a write of code wrote: code itself, 72 for
// the ZP6630 code 71.
int ReadBackCode(link::ChipKind chipKind, int code);
// Why a write of code at address cannot be verified by reading it back (empty when
// it can): the space has no read.
std::string VerifyProblem(link::ChipKind chipKind, int code, std::uint32_t address, bool dotted = false,
                          int selector = 0);

// One location: the space code, the address as given (before SpaceAddress), a
// write's data, and the form beyond them: the dotted address form of the DRAM byte
// and parser spaces, and the register-type selector of the ZP6630 codes 71 and 72.
struct RegRequest {
    int code = 0;
    std::uint32_t address = 0;
    std::uint32_t data = 0;
    bool dotted = false;
    int selector = 0;
    // The reply kind a read waits under: rkScript for the register script shell, whose
    // replies the Register Access data box does not show.
    int replyKind = link::rkAccess;
};

enum class RegFailure {
    None,
    Refused,      // nothing was sent: the reason
    OutOfStep,    // the receiver never found its place in the board's packets in time
    NoReply,      // no reply within the time-out
    Misfit,       // a reply whose length does not fit the request: its report
    Differs,      // a verified write read back another value
    PortFailed,   // the port closed or failed while waiting
    Interrupted,  // given up by the caller
};

struct RegResult {
    RegFailure failure = RegFailure::None;
    // A read: the value in the order the "Little endian" box asks for; a write: the data.
    std::uint32_t value = 0;
    // A read: the value's text as the data box shows it. A failure: why, one line
    // (empty for PortFailed and Interrupted: the caller knows its port and its reason).
    std::string text;
    bool ok() const { return failure == RegFailure::None; }
};

// The request of a map variable: its symbol's address in the space the map gives it
// (8032 maps), in the RISC DRAM (code 1, a RISC map), else in code. Nullopt with the
// reason in problem when there is none.
std::optional<RegRequest> VariableRequest(link::ChipKind chipKind, const SymbolTable& map,
                                          std::string_view name, int code, std::string& problem);

// What the blocking helpers watch besides the reply.
struct PumpOptions {
    const std::atomic<bool>* interrupted = nullptr;
};

class Registers {
public:
    using Done = std::function<void(const RegResult&)>;

    Registers(link::Link& link, RegAccess& access);
    ~Registers();
    Registers(const Registers&) = delete;
    Registers& operator=(const Registers&) = delete;

    // The port's health beyond "open" (the command-line tool's watched port knows its
    // first read or write failure); the default asks only whether it is open.
    void setPortHealth(std::function<bool()> healthy) { portHealthy_ = std::move(healthy); }
    bool portHealthy() const;

    // Starts a read: it goes out once the receiver is in step with the board's
    // packets, and done hears the value, or the failure. A refused request is done
    // before read returns. One request at a time: a second is refused while busy.
    void read(const RegRequest& request, int timeoutMs, Done done);
    // A write: the board acknowledges none, so done hears the data at once; with
    // verify, the location is read back (as the board holds it, whatever order the
    // user reads values in) and a different value is a failure.
    void write(const RegRequest& request, bool verify, int timeoutMs, Done done);
    // The same for a map variable (VariableRequest; code: the space where the map
    // gives the symbol none); a name the map cannot place is refused.
    void readVariable(const SymbolTable& map, std::string_view name, int code, int timeoutMs, Done done);
    void writeVariable(const SymbolTable& map, std::string_view name, int code, std::uint32_t data,
                       bool verify, int timeoutMs, Done done);
    // After each poll of the link: sends a request waiting for the receiver to come
    // in step (true when it did), then ends a request whose time has run out.
    bool advance();
    void expire();
    void tick() {
        (void)advance();
        expire();
    }
    // Gives the request up; done hears failure (PortFailed, Interrupted).
    void cancel(RegFailure failure = RegFailure::Interrupted);
    bool busy() const { return static_cast<bool>(done_); }

    // The blocking forms: poll the link through the clock until the result is in.
    [[nodiscard]] RegResult readNow(const RegRequest& request, int timeoutMs,
                                    const PumpOptions& options = {});
    [[nodiscard]] RegResult writeNow(const RegRequest& request, bool verify, int timeoutMs,
                                     const PumpOptions& options = {});

    // Polls the link through the clock until done() holds: Done, or why not.
    enum class Pumped { Done, PortFailed, TimedOut, Interrupted };
    [[nodiscard]] Pumped pumpUntil(const std::function<bool()>& done, int timeoutMs,
                                   const PumpOptions& options = {});

    static constexpr std::uint32_t kPollMs = 50;
    static constexpr std::uint32_t kConfirmPollMs = 5;

private:
    enum class Phase { Idle, InStep, Reply };
    void send();
    void finish(RegResult result);
    void heard(const AccessAnswer& answer);
    RegResult pump(const PumpOptions& options);

    link::Link& link_;
    RegAccess& access_;
    std::function<bool()> portHealthy_;
    Phase phase_ = Phase::Idle;
    RegRequest request_;
    int readCode_ = 0;
    bool verify_ = false;
    std::uint32_t wrote_ = 0;
    std::uint32_t verifyMask_ = 0;
    int timeoutMs_ = 0;
    std::uint64_t deadline_ = 0;
    Done done_;
    RegResult last_;  // the blocking forms' result
};

}  // namespace zep::regmem
