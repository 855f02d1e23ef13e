#include "regmem/registers.h"

#include "link/replies.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "regmem/regrows.h"

namespace zep::regmem {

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

std::uint32_t maskOf(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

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

bool HasSpaceCode(link::ChipKind chipKind, bool write, int code) {
    // A space the family has builds a request for some address; the dotted form is
    // a form of a plain space, never a space of its own.
    return code >= 0 && code <= 255 && !link::BuildRegisterRequest(chipKind, write, code, 0, 0).empty();
}

std::string SpaceCodesText(link::ChipKind chipKind, bool write) {
    std::string text;
    for (int code = 0; code <= 255; ++code) {
        if (!HasSpaceCode(chipKind, write, code)) continue;
        int last = code;
        while (last < 255 && HasSpaceCode(chipKind, write, last + 1)) ++last;
        if (!text.empty()) text += ", ";
        text += std::to_string(code);
        if (last > code) text += (last == code + 1 ? ", " : "-") + std::to_string(last);
        code = last;
    }
    return text;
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

std::optional<RegRequest> VariableRequest(link::ChipKind chipKind, const SymbolTable& map,
                                          std::string_view name, int code, std::string& problem) {
    const int i = map.find(name);
    if (i < 0) {
        problem = "the map has no variable \"" + std::string(name) + "\"";
        return std::nullopt;
    }
    const STRUCTREG& r = map.reg(static_cast<std::size_t>(i));
    if (r.isBit) {
        problem =
            "the variable \"" + std::string(name) + "\" is a bit; a value request takes whole locations";
        return std::nullopt;
    }
    const RegRow& row = RegRowOf(chipKind);
    RegRequest request;
    request.address = r.address;
    // An 8032 map places each symbol in a space of its own; a RISC map's symbols are
    // RISC addresses, read through the RISC DRAM item.
    request.code = row.symbols8032 && r.space != kNoSpace ? r.space : row.riscMap ? 1 : code;
    return request;
}

Registers::Registers(link::Link& link, RegAccess& access) : link_(link), access_(access) {}

Registers::~Registers() { access_.clearAnswerListener(this); }

bool Registers::portHealthy() const { return portHealthy_ ? portHealthy_() : link_.port().isOpen(); }

void Registers::read(const RegRequest& request, int timeoutMs, Done done) {
    if (busy()) {
        done({RegFailure::Refused, 0, "a register request is still waiting for its reply"});
        return;
    }
    const link::ChipKind chip = link_.chipKind();
    if (std::string problem =
            RequestProblem(chip, false, request.code, 0, request.address, request.dotted, request.selector);
        !problem.empty()) {
        done({RegFailure::Refused, 0, std::move(problem)});
        return;
    }
    request_ = request;
    request_.address = SpaceAddress(chip, request.code, request.address, 0, false);
    readCode_ = request.code;
    verify_ = false;
    timeoutMs_ = timeoutMs;
    deadline_ = clock().nowMs() + static_cast<std::uint64_t>(timeoutMs);
    done_ = std::move(done);
    phase_ = Phase::InStep;
    (void)advance();
}

void Registers::write(const RegRequest& request, bool verify, int timeoutMs, Done done) {
    if (busy()) {
        done({RegFailure::Refused, 0, "a register request is still waiting for its reply"});
        return;
    }
    const link::ChipKind chip = link_.chipKind();
    const RegRequest& r = request;
    std::string problem = RequestProblem(chip, true, r.code, r.data, r.address, r.dotted, r.selector);
    if (problem.empty() && verify) problem = VerifyProblem(chip, r.code, r.address, r.dotted, r.selector);
    if (!problem.empty()) {
        done({RegFailure::Refused, 0, std::move(problem)});
        return;
    }
    (void)access_.write(r.code, r.data, SpaceAddress(chip, r.code, r.address, r.data, true), r.dotted,
                        r.selector);
    if (!portHealthy()) {
        done({RegFailure::PortFailed, 0, {}});
        return;
    }
    if (!verify) {
        done({RegFailure::None, r.data, {}});
        return;
    }
    // The board acknowledges nothing: read the location back. The value is compared
    // as the board holds it, the reply's first byte its most significant, whatever
    // order the user reads values in.
    readCode_ = ReadBackCode(chip, r.code);
    request_ = r;
    request_.code = readCode_;
    request_.address = SpaceAddress(chip, readCode_, r.address, 0, false);
    verify_ = true;
    wrote_ = link::Family(chip).lowByteDataCode == r.code ? (r.data & 0xFFu) : r.data;
    verifyMask_ = maskOf(link::RequestFieldWidths(chip, r.code, true, r.dotted).dataBits);
    timeoutMs_ = timeoutMs;
    deadline_ = clock().nowMs() + static_cast<std::uint64_t>(timeoutMs);
    done_ = std::move(done);
    phase_ = Phase::InStep;
    (void)advance();
}

void Registers::readVariable(const SymbolTable& map, std::string_view name, int code, int timeoutMs,
                             Done done) {
    std::string problem;
    const std::optional<RegRequest> request = VariableRequest(link_.chipKind(), map, name, code, problem);
    if (!request) {
        done({RegFailure::Refused, 0, std::move(problem)});
        return;
    }
    read(*request, timeoutMs, std::move(done));
}

void Registers::writeVariable(const SymbolTable& map, std::string_view name, int code, std::uint32_t data,
                              bool verify, int timeoutMs, Done done) {
    std::string problem;
    std::optional<RegRequest> request = VariableRequest(link_.chipKind(), map, name, code, problem);
    if (!request) {
        done({RegFailure::Refused, 0, std::move(problem)});
        return;
    }
    request->data = data;
    write(*request, verify, timeoutMs, std::move(done));
}

bool Registers::advance() {
    // A reply is only taken once the receiver is in step with the board's packets.
    if (phase_ != Phase::InStep || !link_.inStep()) return false;
    send();
    return true;
}

void Registers::send() {
    phase_ = Phase::Reply;
    access_.setAnswerListener(this, [this](const AccessAnswer& a) { heard(a); });
    if (!access_.read(readCode_, request_.address, request_.dotted, request_.selector, request_.replyKind))
        finish({RegFailure::Refused, 0, {}});
}

void Registers::heard(const AccessAnswer& a) {
    // A reply of another kind answers another request (Register Access's own read
    // while a script shell read waits).
    if (phase_ != Phase::Reply || a.kind != request_.replyKind) return;
    if (!a.fits) {
        finish({RegFailure::Misfit, 0, a.text});
        return;
    }
    if (!verify_) {
        finish({RegFailure::None, a.value, a.text});
        return;
    }
    if ((a.boardValue & verifyMask_) != (wrote_ & verifyMask_)) {
        finish({RegFailure::Differs, a.boardValue,
                "verify failed: wrote " + link::HexText(wrote_ & verifyMask_, 1) + ", read back " +
                    a.boardText});
        return;
    }
    finish({RegFailure::None, request_.data, a.boardText});
}

void Registers::expire() {
    if (phase_ == Phase::Idle || clock().nowMs() < deadline_) return;
    const std::string ms = std::to_string(timeoutMs_);
    if (phase_ == Phase::InStep)
        finish({RegFailure::OutOfStep, 0,
                "the board's output never settled into whole packets within " + ms + " ms"});
    else
        finish({RegFailure::NoReply, 0, "no reply from the board within " + ms + " ms"});
}

void Registers::cancel(RegFailure failure) {
    if (busy()) finish({failure, 0, {}});
}

void Registers::finish(RegResult result) {
    access_.clearAnswerListener(this);
    phase_ = Phase::Idle;
    Done done = std::move(done_);
    done_ = nullptr;
    done(result);
}

RegResult Registers::pump(const PumpOptions& options) {
    Clock& c = clock();
    while (busy()) {
        const bool running = link_.tmPollTimer();
        if (!busy()) break;
        if (!running || !portHealthy()) {
            cancel(RegFailure::PortFailed);
            break;
        }
        // Sent the moment the receiver is in step: the next poll may hold the reply.
        if (advance()) continue;
        if (options.interrupted != nullptr && options.interrupted->load()) {
            cancel(RegFailure::Interrupted);
            break;
        }
        expire();
        // A place found on a quiet line is confirmed by more quiet: looked at sooner.
        if (busy()) c.sleepMs(link_.placeUnconfirmed() ? kConfirmPollMs : kPollMs);
    }
    return last_;
}

RegResult Registers::readNow(const RegRequest& request, int timeoutMs, const PumpOptions& options) {
    last_ = {};
    read(request, timeoutMs, [this](const RegResult& r) { last_ = r; });
    return pump(options);
}

RegResult Registers::writeNow(const RegRequest& request, bool verify, int timeoutMs,
                              const PumpOptions& options) {
    last_ = {};
    write(request, verify, timeoutMs, [this](const RegResult& r) { last_ = r; });
    return pump(options);
}

Registers::Pumped Registers::pumpUntil(const std::function<bool()>& done, int timeoutMs,
                                       const PumpOptions& options) {
    Clock& c = clock();
    const std::uint64_t deadline = c.nowMs() + static_cast<std::uint64_t>(timeoutMs);
    for (;;) {
        const bool running = link_.tmPollTimer();
        if (done()) return Pumped::Done;
        if (!running || !portHealthy()) return Pumped::PortFailed;
        if (options.interrupted != nullptr && options.interrupted->load()) return Pumped::Interrupted;
        if (c.nowMs() >= deadline) return Pumped::TimedOut;
        c.sleepMs(kPollMs);
    }
}

}  // namespace zep::regmem
