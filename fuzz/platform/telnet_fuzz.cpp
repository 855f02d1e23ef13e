// The telnet decoder of an RFC 2217 server's stream on arbitrary bytes: cut into
// chunks anywhere it finds the same data and events as whole, and data escaped
// for the wire comes back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/telnet.h"

using namespace zep::telnet;

namespace {

bool sameEvents(const std::vector<Event>& a, const std::vector<Event>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].verb != b[i].verb || a[i].option != b[i].option ||
            a[i].payload != b[i].payload)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 17;
    const std::uint8_t* bytes = data + 1;
    const std::size_t n = size - 1;

    std::vector<std::uint8_t> whole, cut;
    std::vector<Event> wholeEvents, cutEvents;
    Decoder a, b;
    a.feed(bytes, n, whole, wholeEvents);
    for (std::size_t i = 0; i < n; i += step) b.feed(bytes + i, std::min(step, n - i), cut, cutEvents);
    if (whole != cut || !sameEvents(wholeEvents, cutEvents)) std::abort();
    if (whole.size() > n) std::abort();

    std::vector<std::uint8_t> wire;
    AppendEscaped(bytes, n, wire);
    std::vector<std::uint8_t> back;
    std::vector<Event> none;
    Decoder c;
    c.feed(wire.data(), wire.size(), back, none);
    if (back != std::vector<std::uint8_t>(bytes, bytes + n) || !none.empty()) std::abort();
    return 0;
}
