// Finding the packet boundary again: where the receiver picks up after the port
// opened in the middle of a print, after garbled bytes, on a quiet line, and with
// a reply to a request sent meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/resync.h"
#include "support/fake_port.h"
#include "support/params.h"

namespace zep::link::test {
namespace {

using zep::test::Bytes, zep::test::hexOf;

Bytes textPrint(const std::string& s) {
    Bytes b(2 + s.size());
    b[0] = 0xB0;
    b[1] = static_cast<std::uint8_t>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 2);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct ResyncCase {
    const char* name;
    Framing framing;
    std::vector<Bytes> ticks;  // the bytes of each poll tick; {} is a quiet tick
    ReplyLengths replyLengths;
    int foundAtTick;  // -1: still looking after the last tick
    Bytes handedOn;   // what goes to the receiver
};
void PrintTo(const ResyncCase& c, std::ostream* os) {
    std::string ticks;
    for (const Bytes& t : c.ticks) ticks += (ticks.empty() ? "" : " | ") + hexOf(t);
    *os << zep::test::fieldsText(c.name, c.framing, ticks, zep::test::Hex{c.replyLengths}, c.foundAtTick,
                                 c.handedOn);
}

class ResyncCases : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(ResyncCases, FindTheBoundary) {
    const ResyncCase& c = GetParam();
    Resync r;
    r.start();
    std::vector<std::uint8_t> out;
    int found = -1;
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
        if (r.feed(c.ticks[i].data(), c.ticks[i].size(), c.framing, out, c.replyLengths)) {
            found = static_cast<int>(i);
            break;
        }
    }
    EXPECT_EQ(found, c.foundAtTick);
    if (found >= 0) {
        EXPECT_EQ(hexOf(out), hexOf(c.handedOn));
    }
}

const Bytes kLine1 = textPrint("[SRV] tray open\n");
const Bytes kLine2 = textPrint("[SRV] focus ok\n");
const Bytes kLine3 = textPrint("[NAV] title 1\n");
const Bytes kLongLine = textPrint("[NAV] disc DVD-VIDEO 1234567\n");
// A byte print A0 08 BD .. C4 without its first header byte.
const Bytes kBytePrintTail = {0x08, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4};

INSTANTIATE_TEST_SUITE_P(
    Streams, ResyncCases,
    ::testing::Values(
        // The tail of a print, then whole prints: the tail is dropped.
        ResyncCase{"MidPrintThenPrintsInARow",
                   Framing::Byte,
                   {cat({Bytes(kLine1.begin() + 5, kLine1.end()), kLine2, kLine3})},
                   0,
                   0,
                   cat({kLine2, kLine3})},
        // A payload that happens to hold a print-like byte does not fool it: the
        // control characters of the false packet rule it out.
        ResyncCase{"GarbageBeforeThePrints",
                   Framing::Byte,
                   {cat({Bytes{0xB0, 0x02, 0x01, 0x02, 0x7F, 0xA3}, kLine1, kLine2})},
                   0,
                   0,
                   cat({kLine1, kLine2})},
        // One short print is not proof: it waits for a quiet tick, then the print
        // that ended exactly at the quiet moment is kept.
        ResyncCase{"OnePrintThenQuiet", Framing::Byte, {textPrint("ok\n"), {}}, 0, 1, textPrint("ok\n")},
        ResyncCase{"TailThenQuietDropsTheTail",
                   Framing::Byte,
                   {Bytes(kLine1.begin() + 3, kLine1.end()), {}},
                   0,
                   1,
                   {}},
        ResyncCase{"QuietAtOnce", Framing::Byte, {{}}, 0, 0, {}},
        // A reply to a request sent while the place was lost stands among the prints.
        ResyncCase{"ReplyAmongPrintsOnQuiet",
                   Framing::Byte,
                   {cat({Bytes{0x41, 0x42}, kLine1, Bytes{0x01, 0xA7}}), {}},
                   LengthBit(1) | LengthBit(8),
                   1,
                   cat({kLine1, Bytes{0x01, 0xA7}})},
        // Without a pending reply the same bytes are not a reply.
        // (A7 could begin a print: the quiet line is given a few ticks to go on.)
        ResyncCase{"NoReplyPendingDropsIt",
                   Framing::Byte,
                   {cat({kLine1, Bytes{0x01, 0xA7}}), {}, {}, {}, {}, {}},
                   0,
                   5,
                   {}},
        // The tail of a byte print from its length byte on reads as an 8-byte reply:
        // a reply never heads the chain, so the boundary is the first whole print.
        ResyncCase{"BytePrintTailIsNoReply",
                   Framing::Byte,
                   {cat({kBytePrintTail, kLine1, kLine2, kLine3})},
                   LengthBit(1) | LengthBit(8),
                   0,
                   cat({kLine1, kLine2, kLine3})},
        // Nor behind a print header byte that heads too short a chain: the whole byte
        // print is kept once the line is quiet.
        ResyncCase{"BytePrintTailBehindItsHeaderByte",
                   Framing::Byte,
                   {cat({Bytes{0xA0}, kBytePrintTail, kLongLine}), {}},
                   LengthBit(1) | LengthBit(8),
                   1,
                   cat({Bytes{0xA0}, kBytePrintTail, kLongLine})},
        // The board's writer stalls a tick after a print's first header byte: the
        // hunt keeps that byte, so the rest of the print is not taken for a reply.
        ResyncCase{"PrintHeaderByteThenQuietTick",
                   Framing::Byte,
                   {cat({kLine1, Bytes{0xA0}}), {}, cat({kBytePrintTail, kLine2, kLine3})},
                   LengthBit(1) | LengthBit(8),
                   2,
                   cat({kLine1, Bytes{0xA0}, kBytePrintTail, kLine2, kLine3})},
        // Behind garbage too; a print beginning that never goes on is dropped once the
        // line stays quiet.
        ResyncCase{"GarbageThenPrintHeaderByteThenQuietTick",
                   Framing::Byte,
                   {Bytes{0x41, 0x07, 0x33, 0xA0}, {}, cat({kBytePrintTail, kLine2, kLine3})},
                   LengthBit(1) | LengthBit(8),
                   2,
                   cat({Bytes{0xA0}, kBytePrintTail, kLine2, kLine3})},
        ResyncCase{"PrintBeginningOnAnIdleLine",
                   Framing::Byte,
                   {Bytes{0x41, 0xA0, 0x08, 0xBD}, {}, {}, {}, {}, {}},
                   LengthBit(1),
                   5,
                   {}},
        // A board that does not print: the reply alone, then a quiet line.
        ResyncCase{"ReplyAloneOnQuiet",
                   Framing::Byte,
                   {Bytes{0x01, 0xA7}, {}},
                   LengthBit(1) | LengthBit(8),
                   1,
                   Bytes{0x01, 0xA7}},
        // A reply of a length the request cannot have is no boundary either.
        ResyncCase{"ReplyOfAWrongLength", Framing::Byte, {Bytes{0x02, 0xA7, 0x00}, {}}, LengthBit(1), 1, {}},
        ResyncCase{"WordFramingPrints",
                   Framing::Word,
                   {cat({Bytes{0x33, 0x44}, Bytes{0xB0, 0x10, 0x00, 0x00}, Bytes(16, 'a'),
                         Bytes{0xB0, 0x0C, 0x00, 0x00}, Bytes(12, 'b')})},
                   0,
                   0,
                   cat({Bytes{0xB0, 0x10, 0x00, 0x00}, Bytes(16, 'a'), Bytes{0xB0, 0x0C, 0x00, 0x00},
                        Bytes(12, 'b')})},
        // Clean prints that were queued before a speed change garbled what came
        // after them are no boundary: the receiver would walk into the garbage. The
        // boundary is the chain that runs up to the newest byte.
        ResyncCase{"PrintsWithGarbageBehindThem",
                   Framing::Byte,
                   {cat({kLine1, kLine2, Bytes{0x41, 0x13, 0x07, 0x01, 0x08}, kLine3, kLine2})},
                   0,
                   0,
                   cat({kLine3, kLine2})},
        ResyncCase{"PrintsThenGarbageWaitForMore",
                   Framing::Byte,
                   {cat({kLine1, kLine2, Bytes{0x41, 0x13, 0x07}}), cat({kLine3, kLine2})},
                   0,
                   1,
                   cat({kLine3, kLine2})},
        // The last print may still be coming: it is handed on with the others.
        ResyncCase{"TheLastPrintStillComing",
                   Framing::Byte,
                   {cat({Bytes{0x41}, kLine1, kLine2, Bytes(kLine3.begin(), kLine3.begin() + 5)})},
                   0,
                   0,
                   cat({kLine1, kLine2, Bytes(kLine3.begin(), kLine3.begin() + 5)})},
        // Byte prints cannot be checked: two in a row are not enough.
        ResyncCase{"TwoBytePrintsAreNotEnough",
                   Framing::Byte,
                   {cat({Bytes{0xA0, 0x0C}, Bytes(12, 0x55), Bytes{0xA0, 0x0C}, Bytes(12, 0x66)})},
                   0,
                   -1,
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resync, HoldsAtMostItsLimitWhileNothingReadsAsPackets) {
    Resync r;
    r.start();
    std::vector<std::uint8_t> out;
    const Bytes noise(3000, 0x11);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(r.feed(noise.data(), noise.size(), Framing::Byte, out));
    EXPECT_TRUE(r.feed(nullptr, 0, Framing::Byte, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r.stats().droppedBytes, 30000u);
}

// Bytes read in the same tick with more already queued: the boundary waits for them,
// because what is queued behind may be garbled.
TEST(Resync, WaitsForWhatIsAlreadyQueued) {
    Resync r;
    r.start();
    std::vector<std::uint8_t> out;
    const Bytes clean = cat({kLine1, kLine2, kLine3});
    EXPECT_FALSE(r.feed(clean.data(), clean.size(), Framing::Byte, out, 0, true));
    const Bytes rest = cat({Bytes{0x41, 0x13, 0x07}, kLine2, kLine1});
    EXPECT_TRUE(r.feed(rest.data(), rest.size(), Framing::Byte, out, 0, false));
    EXPECT_EQ(hexOf(out), hexOf(cat({kLine2, kLine1})));
}

}  // namespace
}  // namespace zep::link::test
