// The pure packet reader, the resync and the framing probe on arbitrary streams:
// every byte is taken exactly once, events never claim more payload than they keep,
// a boundary the resync finds hands on only bytes it was given, and the probe
// speaks at most once and only of the framing not chosen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/framing_probe.h"
#include "link/packet_reader.h"
#include "link/resync.h"

using namespace zep::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Framing framing = (data[0] & 1) ? Framing::Word : Framing::Byte;
    const bool expecting = data[0] & 2;
    PacketReader reader(framing);
    reader.setReplyCapacity((data[0] & 4) ? 10244 : 255);
    const std::uint8_t* bytes = data + 2;
    const std::size_t n = size - 2;
    std::size_t pos = 0;
    while (pos < n) {
        PacketEvent ev;
        const std::size_t chunk = std::min<std::size_t>(n - pos, 1 + data[1]);
        std::size_t took = 0;
        while (took < chunk) {
            const std::size_t t = reader.feed(bytes + pos + took, chunk - took, expecting, ev);
            if (t == 0) std::abort();  // no progress on bytes given
            took += t;
            if (ev.kind == PacketEventKind::Reply || ev.kind == PacketEventKind::Print) {
                if (ev.length > ev.announced) std::abort();
                if (ev.length > 0 && !ev.payload) std::abort();
                volatile std::uint8_t sink = ev.length ? ev.payload[ev.length - 1] : 0;
                (void)sink;
            }
        }
        pos += took;
    }

    Resync resync;
    resync.start();
    std::vector<std::uint8_t> out;
    std::size_t given = 0;
    for (std::size_t i = 0; i < n; i += 97) {
        const std::size_t len = std::min<std::size_t>(97, n - i);
        given += len;
        if (resync.feed(bytes + i, len, framing, out, expecting ? kAnyLength : 0)) {
            if (out.size() > given) std::abort();
            resync.start();
            given = 0;
        }
    }
    (void)resync.feed(nullptr, 0, framing, out);

    FramingProbe probe;
    int said = 0;
    for (std::size_t i = 0; i < n; i += 1 + data[1]) {
        const std::size_t len = std::min<std::size_t>(1 + data[1], n - i);
        if (const auto seen = probe.feed(bytes + i, len, framing)) {
            if (*seen == framing || ++said > 1) std::abort();
        }
    }
    return 0;
}
