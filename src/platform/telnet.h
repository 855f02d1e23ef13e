// The telnet framing of an RFC 2217 serial line: data bytes with IAC doubled,
// option negotiation (IAC WILL/WONT/DO/DONT opt) and subnegotiations
// (IAC SB opt ... IAC SE). Pure byte work, so that the port over it only moves
// bytes and the framing can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zep::telnet {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptBinary = 0;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSuppressGoAhead = 3;
constexpr std::uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the same
// command plus 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;

// Appends data to out with every IAC doubled.
void AppendEscaped(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out);
// IAC SB COM-PORT-OPTION command value... IAC SE, the value's IACs doubled.
std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value);
// The four bytes of a SET-BAUDRATE value, most significant first.
std::vector<std::uint8_t> BaudValue(std::uint32_t baud);

// What the decoder found besides data, in the order it came.
struct Event {
    enum Kind { Negotiation, Subnegotiation } kind = Negotiation;
    std::uint8_t verb = 0;              // WILL, WONT, DO or DONT (negotiation)
    std::uint8_t option = 0;            // the option
    std::vector<std::uint8_t> payload;  // subnegotiation bytes after the option, IACs undoubled
};

// Splits the server's stream into data and events. Sequences may be cut anywhere
// between two calls. A lone IAC before another command byte (NOP, GA, ...) is dropped.
class Decoder {
public:
    // Appends the data bytes of in to data and the events to events.
    void feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& data,
              std::vector<Event>& events);

private:
    enum class State { Data, Iac, Verb, Sb, SbOption, SbIac } state_ = State::Data;
    std::uint8_t verb_ = 0;
    Event sb_;
};

}  // namespace zep::telnet
