// The framing probe: print packets of one framing read as such, and the probe says
// so when the chosen family's framing is the other one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/framing_probe.h"

namespace zep::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A text print as the board frames it: B0 len, then (word framing) two zero bytes
// that fill the header to 4, then the text.
void textPrint(Bytes& out, const std::string& text, bool word) {
    out.push_back(0xB0);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    if (word) out.insert(out.end(), {0x00, 0x00});
    out.insert(out.end(), text.begin(), text.end());
}

Bytes printLines(int count, bool word) {
    Bytes b;
    for (int i = 0; i < count; ++i) textPrint(b, "[SRV] focus ok, pass " + std::to_string(i) + "\n", word);
    return b;
}

TEST(FramingProbe, SaysOnceWhichFramingTheBoardSpeaksWhenItIsNotTheChosenOne) {
    struct Case {
        bool boardWord;
        Framing selected;
        std::optional<Framing> said;
    } cases[] = {
        {false, Framing::Word, Framing::Byte},
        {true, Framing::Byte, Framing::Word},
        {false, Framing::Byte, std::nullopt},
        {true, Framing::Word, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.boardWord ? "word board, " : "byte board, ") +
                     (c.selected == Framing::Word ? "word chosen" : "byte chosen"));
        FramingProbe probe;
        // Garbage first (a speed change), then the prints, a few bytes at a time as a
        // slow line brings them.
        Bytes line{0x13, 0xF7, 0x02};
        const Bytes prints = printLines(8, c.boardWord);
        line.insert(line.end(), prints.begin(), prints.end());
        std::optional<Framing> said;
        int times = 0;
        for (std::size_t i = 0; i < line.size(); i += 7) {
            const std::size_t n = std::min<std::size_t>(7, line.size() - i);
            if (const auto s = probe.feed(line.data() + i, n, c.selected)) {
                said = s;
                ++times;
            }
        }
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(times, c.said ? 1 : 0);
        EXPECT_EQ(probe.settled(), !c.said) << "the chosen framing's prints settle it";
        // More of the same says nothing more.
        EXPECT_EQ(probe.feed(prints.data(), prints.size(), c.selected), std::nullopt);
        // A new open looks afresh.
        probe.reset();
        EXPECT_EQ(probe.feed(prints.data(), prints.size(), c.selected), c.said);
    }
}

TEST(FramingProbe, TooLittleToRuleOutChanceSaysNothing) {
    // Three prints of the other framing with text enough: too few packets. Fifteen
    // short ones: too little text (45 bytes).
    Bytes few = printLines(3, false), shortOnes;
    for (int i = 0; i < 15; ++i) textPrint(shortOnes, "ok\n", false);
    for (const Bytes* b : {&few, &shortOnes}) {
        ASSERT_GE(b->size(), FramingProbe::kLookEvery);
        FramingProbe probe;
        EXPECT_EQ(probe.feed(b->data(), b->size(), Framing::Word), std::nullopt);
        EXPECT_FALSE(probe.told());
    }
    // Replies of arbitrary bytes are no prints at all.
    FramingProbe probe;
    const Bytes replies{0x04, 0x11, 0x22, 0x33, 0x44, 0x01, 0x5A, 0x02, 0xA5, 0x5A};
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(probe.feed(replies.data(), replies.size(), Framing::Word), std::nullopt);
    // One more short print is enough text.
    textPrint(shortOnes, "ok\n", false);
    FramingProbe more;
    EXPECT_EQ(more.feed(shortOnes.data(), shortOnes.size(), Framing::Word), Framing::Byte);
}

TEST(FramingProbe, LongestPrintChainCountsPacketsThatFollowEachOther) {
    Bytes b{0x55};
    textPrint(b, "abc", false);
    textPrint(b, "defg", false);
    b.push_back(0x01);  // a reply byte breaks the chain
    textPrint(b, "h", false);
    const PrintChain c = LongestPrintChain(b.data(), b.size(), Framing::Byte);
    EXPECT_EQ(c.packets, 2u);
    EXPECT_EQ(c.payload, 7u);
    EXPECT_EQ(LongestPrintChain(b.data(), b.size(), Framing::Word).packets, 0u);
}

}  // namespace
}  // namespace zep::link
