/*
 * Builds and takes apart the byte stream of a telnet line. On the way out, ComPortCommand wraps a
 * value, such as the one BaudValue makes, in a subnegotiation and passes it through AppendEscaped.
 * On the way in, Decoder::feed runs a state machine one byte at a time, with its state, pending
 * verb and half-built subnegotiation kept in members. One Decoder therefore belongs to one
 * connection and must see its bytes in order.
 */
#include "platform/telnet.h"

namespace zep::telnet {

void AppendEscaped(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac) out.push_back(kIac);
    }
}

std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out{kIac, kSb, kOptComPort, command};
    // Only the value is escaped: the framing IACs around it must stay single, or the receiver
    // would read them as data.
    AppendEscaped(value.data(), value.size(), out);
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

std::vector<std::uint8_t> BaudValue(std::uint32_t baud) {
    // 115200 is 0x0001C200, so it gives 00 01 C2 00. A 255 among the bytes stays single here,
    // since ComPortCommand does the doubling.
    return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
            static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

void Decoder::feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& data,
                   std::vector<Event>& events) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        switch (state_) {
            case State::Data:
                if (b == kIac)
                    state_ = State::Iac;
                else
                    data.push_back(b);
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(kIac);
                    state_ = State::Data;
                } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == kSb) {
                    state_ = State::SbOption;
                } else {
                    state_ = State::Data;  // NOP, GA, a stray SE: nothing to act on
                }
                break;
            case State::Verb:
                events.push_back({Event::Negotiation, verb_, b, {}});
                state_ = State::Data;
                break;
            case State::SbOption:
                sb_ = Event{Event::Subnegotiation, 0, b, {}};
                state_ = State::Sb;
                break;
            case State::Sb:
                if (b == kIac)
                    state_ = State::SbIac;
                else
                    sb_.payload.push_back(b);
                break;
            case State::SbIac:
                if (b == kIac) {
                    sb_.payload.push_back(kIac);
                    state_ = State::Sb;
                } else if (b == kSe) {
                    events.push_back(std::move(sb_));
                    sb_ = Event{};
                    state_ = State::Data;
                } else {
                    // A command inside a subnegotiation that did not end it: the
                    // subnegotiation is cut short; what follows is read afresh.
                    events.push_back(std::move(sb_));
                    sb_ = Event{};
                    state_ = State::Iac;
                    // Steps back so that the loop reads b again in state Iac, as if the IAC before
                    // it had just come. IAC SB 44 1 IAC WILL 0 thus yields a subnegotiation with
                    // payload {1}, then a WILL for option 0. At i == 0 the unsigned wrap is undone
                    // by the loop's ++i.
                    --i;
                }
                break;
        }
    }
}

}  // namespace zep::telnet
