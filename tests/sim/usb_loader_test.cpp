// The virtual USB loader on its own, spoken to in raw command blocks: what each code
// does to memory and flash, what it refuses, and the faults it can be told to show.
#include <gtest/gtest.h>

#include <vector>

#include "usb_loader.h"

namespace zep::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A block of five little-endian words.
Bytes block(std::uint32_t code, std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    Bytes b(20, 0);
    const std::uint32_t w[4] = {code, a1, a2, a3};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) b[i * 4 + j] = static_cast<std::uint8_t>(w[i] >> (8 * j));
    return b;
}

UsbXfer send(UsbLoader& l, const Bytes& b) { return l.out(b.data(), b.size()).status; }

TEST(UsbLoader, WritesAndReadsMemoryInPiecesAsTheHostSplitsThem) {
    UsbLoader l;
    // Code 6 at 0x400010, 5 bytes, sent as 2 + 3.
    ASSERT_EQ(send(l, {6, 0, 0, 0, 0x10, 0, 0x40, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), UsbXfer::Done);
    EXPECT_EQ(send(l, {0xA1, 0xB2}), UsbXfer::Done);
    EXPECT_EQ(send(l, {0xC3, 0xD4, 0xE5}), UsbXfer::Done);
    // Code 5 answers them, again in two reads.
    ASSERT_EQ(send(l, block(5, 0x400011, 4)), UsbXfer::Done);
    std::uint8_t got[4] = {};
    EXPECT_EQ(l.in(got, 3).moved, 3u);
    EXPECT_EQ(l.in(got + 3, 3).moved, 1u);
    EXPECT_EQ(Bytes(got, got + 4), (Bytes{0xB2, 0xC3, 0xD4, 0xE5}));
    EXPECT_EQ(l.in(got, 1).status, UsbXfer::Stall);  // nothing asked for
}

TEST(UsbLoader, BurnsOnlyClearBitsAndEraseCodesRestoreFF) {
    UsbLoader l;
    for (const Bytes& b : {block(6, 0x400000, 2), Bytes{0x0F, 0xF0}, block(8, 0x400000, 2, 0x1FFFFF)})
        ASSERT_EQ(send(l, b), UsbXfer::Done);
    EXPECT_EQ(l.flash(0)[0x1FFFFF], 0x0F);
    EXPECT_EQ(l.flash(0)[0x200000], 0xF0);
    // A second burn over it without an erase: 0x0F & 0x3C.
    for (const Bytes& b : {block(6, 0x400000, 1), Bytes{0x3C}, block(8, 0x400000, 1, 0x1FFFFF)})
        ASSERT_EQ(send(l, b), UsbXfer::Done);
    EXPECT_EQ(l.flash(0)[0x1FFFFF], 0x0C);
    ASSERT_EQ(send(l, block(12, 0x200000)), UsbXfer::Done);
    EXPECT_EQ(l.flash(0)[0x1FFFFF], 0xFF);
    EXPECT_EQ(l.flash(0)[0x200000], 0xF0);
    ASSERT_EQ(send(l, block(7)), UsbXfer::Done);
    EXPECT_EQ(l.flash(0)[0x200000], 0xFF);
}

TEST(UsbLoader, CodeTenChoosesWhatIsBurned) {
    UsbLoader l;
    for (const Bytes& b : {block(10, 1), block(6, 0x400000, 1), Bytes{0x5A}, block(8, 0x400000, 1, 0)})
        ASSERT_EQ(send(l, b), UsbXfer::Done);
    EXPECT_EQ(l.flash(1)[0], 0x5A);
    EXPECT_EQ(l.flash(0)[0], 0xFF);
}

TEST(UsbLoader, RefusesWhatItDoesNotExpect) {
    UsbLoader l;
    EXPECT_EQ(send(l, Bytes(19, 0)), UsbXfer::Stall);                     // not a whole block
    EXPECT_EQ(send(l, block(4)), UsbXfer::Stall);                         // no such code
    EXPECT_EQ(send(l, block(8, 0x400000, 2, 0x7FFFFF)), UsbXfer::Stall);  // past the flash's end
    ASSERT_EQ(send(l, block(1, 0, 2)), UsbXfer::Done);
    EXPECT_EQ(send(l, Bytes(3, 0)), UsbXfer::Stall);  // more data than announced
    EXPECT_EQ(l.blocks().size(), 1u);
}

TEST(UsbLoader, InjectedFaults) {
    {
        UsbLoader l;
        l.faults().shortTransferAt = 1;
        ASSERT_EQ(send(l, block(1, 0, 4)), UsbXfer::Done);
        const Bytes data{1, 2, 3, 4};
        EXPECT_EQ(l.out(data.data(), 4).moved, 3u);
    }
    {
        UsbLoader l;
        l.faults().badReadBacks = 1;
        for (const Bytes& b : {block(1, 0, 2), Bytes{0x12, 0x34}}) ASSERT_EQ(send(l, b), UsbXfer::Done);
        std::uint8_t got[2] = {};
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(send(l, block(0, 0, 2)), UsbXfer::Done);
            ASSERT_EQ(l.in(got, 2).moved, 2u);
            EXPECT_EQ(Bytes(got, got + 2), i == 0 ? (Bytes{0xED, 0x34}) : (Bytes{0x12, 0x34}));
        }
    }
    {
        UsbLoader l;
        l.faults().burnNeverCompletes = true;
        EXPECT_EQ(send(l, block(8, 0x400000, 1, 0)), UsbXfer::Busy);
        EXPECT_EQ(send(l, block(9)), UsbXfer::Done);
    }
    {
        UsbLoader l;
        l.faults().goneAfterCommands = 1;
        EXPECT_EQ(send(l, block(9)), UsbXfer::Done);
        EXPECT_EQ(send(l, block(9)), UsbXfer::Gone);
        EXPECT_FALSE(l.present());
        std::uint8_t b = 0;
        EXPECT_EQ(l.in(&b, 1).status, UsbXfer::Gone);
    }
}

}  // namespace
}  // namespace zep::sim
