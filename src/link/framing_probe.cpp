#include "link/framing_probe.h"

#include "link/resync.h"

namespace zep::link {

PrintChain LongestPrintChain(const std::uint8_t* bytes, std::size_t n, Framing framing) {
    // From the end backwards: the chain starting at p is the print at p followed by
    // the chain starting where it ends.
    std::vector<PrintChain> from(n + 1);
    PrintChain best;
    for (std::size_t p = n; p-- > 0;) {
        std::size_t payload = 0;
        bool text = false;
        const std::size_t whole = PlausiblePrint(bytes + p, n - p, framing, payload, text);
        if (whole == 0) continue;
        const PrintChain& next = from[p + whole];
        from[p] = {next.packets + 1, next.payload + payload};
        if (from[p].packets > best.packets ||
            (from[p].packets == best.packets && from[p].payload > best.payload))
            best = from[p];
    }
    return best;
}

void FramingProbe::reset() {
    held_.clear();
    told_ = false;
    settled_ = false;
    fresh_ = 0;
}

std::optional<Framing> FramingProbe::feed(const std::uint8_t* bytes, std::size_t n, Framing selected) {
    if (told_ || settled_ || n == 0) return std::nullopt;
    if (n >= kWindow) {
        held_.assign(bytes + (n - kWindow), bytes + n);
    } else {
        if (held_.size() + n > kWindow)
            held_.erase(held_.begin(),
                        held_.begin() + static_cast<std::ptrdiff_t>(held_.size() + n - kWindow));
        held_.insert(held_.end(), bytes, bytes + n);
    }
    fresh_ += n;
    if (fresh_ < kLookEvery) return std::nullopt;
    fresh_ = 0;
    const auto enough = [](const PrintChain& c) {
        return c.packets >= kMinPackets && c.payload >= kMinPayload;
    };
    const PrintChain ours = LongestPrintChain(held_.data(), held_.size(), selected);
    if (enough(ours)) {
        settled_ = true;
        held_.clear();
        return std::nullopt;
    }
    // Two prints in a row in the chosen framing: the board may well speak it (the
    // other framing's run is chance, or bytes from before a family change).
    if (ours.packets >= 2) return std::nullopt;
    const Framing other = selected == Framing::Word ? Framing::Byte : Framing::Word;
    if (!enough(LongestPrintChain(held_.data(), held_.size(), other))) return std::nullopt;
    told_ = true;
    held_.clear();
    return other;
}

}  // namespace zep::link
