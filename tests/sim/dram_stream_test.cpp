// The ZP6630/ZP6640 DRAM streams, carried as the tool carries them: the dumps answer
// raw bytes from the memory the register reads see, the load stores its chunks there
// and acknowledges each with its byte count.
#include <gtest/gtest.h>

#include "board_fixture.h"

namespace zepsimtest {
namespace {

using zep::sim::BoardMemory;
using zep::sim::Family;

class DramStream : public BoardTest, public ::testing::WithParamInterface<Family> {};

// The streams copy a page at a time: the bytes must be those read8 sees, across a
// page boundary, over a page never written and across the wrap at the size.
TEST(SparseMemoryRead, MatchesByteReadsAcrossPagesGapsAndTheWrap) {
    zep::sim::SparseMemory m(1u << 16);
    for (std::uint32_t a : {0x0FFEu, 0x0FFFu, 0x1000u, 0x3001u, 0xFFFFu, 0x0000u})
        m.write8(a, static_cast<std::uint8_t>(a | 1));
    for (const auto& [from, n] :
         {std::pair{0x0FF0u, 0x30u}, std::pair{0x0F00u, 0x3000u}, std::pair{0xFFF0u, 0x20u}}) {
        Bytes got(n, 0xEE);
        m.read(from, got.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], m.read8(from + i)) << from << "+" << i;
    }
}

TEST_P(DramStream, DumpOf66AnswersTheDramBytesRawFromTheAddressUp) {
    boot(GetParam());
    board->withMemory([](BoardMemory& m) {
        for (std::uint32_t i = 0; i < 300; ++i) m.dram.write8(0x12345 + i, static_cast<std::uint8_t>(i * 7));
        return 0;
    });
    host.write(byteCarriage({0x66, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x01, 0x2C}));
    Bytes want;
    for (int i = 0; i < 300; ++i) want.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(host.read(300), want);
    EXPECT_TRUE(host.drain(50).empty());
}

TEST_P(DramStream, DumpOf18KindReadsThatAdspMemory) {
    boot(GetParam());
    board->withMemory([](BoardMemory& m) {
        m.adspDram[2].write32(0x100, 0x44332211);
        m.adspDram[1].write32(0x100, 0xEEEEEEEE);
        return 0;
    });
    host.write(byteCarriage({0x18, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05}));
    EXPECT_EQ(host.read(5), (Bytes{0x11, 0x22, 0x33, 0x44, 0x00}));
}

TEST_P(DramStream, LoadStoresWholeChunksAsWordsAndTheLastInOrderThenRegisterReadsSeeIt) {
    boot(GetParam());
    // 45 A T: start, answered by 45.
    host.write(byteCarriage({0x45, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x10}));
    EXPECT_EQ(host.read(1), Bytes{0x45});
    // A whole chunk: three words, most significant byte first; answered 12.
    host.write(byteCarriage({0x46, 0x03, 0x02, 0x01, 0x00, 0x07, 0x06, 0x05, 0x04, 0x0B, 0x0A, 0x09, 0x08}));
    EXPECT_EQ(host.read(1), Bytes{0x0C});
    // The last 4 bytes in address order, zero-filled; answered 4.
    host.write(byteCarriage({0x46, 0x0C, 0x0D, 0x0E, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(host.read(1), Bytes{0x04});
    // Read back byte by byte (08 A3..A0) and as a word (09).
    host.write(byteCarriage({0x08, 0x00, 0x00, 0x20, 0x0D}));
    EXPECT_EQ(host.read(2), (Bytes{0x01, 0x0D}));
    host.write(byteCarriage({0x09, 0x00, 0x00, 0x20, 0x04}));
    EXPECT_EQ(host.read(5), (Bytes{0x04, 0x07, 0x06, 0x05, 0x04}));
    // Once the total is in, a further chunk is not taken.
    host.write(byteCarriage({0x46, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(host.drain(50).empty());
    EXPECT_EQ(board->stats().unknownCommandBytes, 0u);
}

TEST_P(DramStream, AChunkNotTakenIsNeitherStoredNorAnsweredAndItsResendLandsAtItsAddress) {
    boot(GetParam());
    board->withMemory([](BoardMemory& m) { return m.dramLoad.dropAcks = 2; });
    host.write(byteCarriage({0x45, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x18}));
    EXPECT_EQ(host.read(1), Bytes{0x45});
    const Bytes first{0x46, 0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14, 0x1B, 0x1A, 0x19, 0x18};
    // Twice not taken: no answer, and nothing in memory yet.
    for (int attempt = 0; attempt < 2; ++attempt) {
        host.write(byteCarriage(first));
        EXPECT_TRUE(host.drain(50).empty()) << "attempt " << attempt;
    }
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read8(0x3000); }), 0x00);
    // The third send is taken; the next chunk follows it directly.
    host.write(byteCarriage(first));
    EXPECT_EQ(host.read(1), Bytes{0x0C});
    host.write(byteCarriage({0x46, 0x23, 0x22, 0x21, 0x20, 0x27, 0x26, 0x25, 0x24, 0x2B, 0x2A, 0x29, 0x28}));
    EXPECT_EQ(host.read(1), Bytes{0x0C});
    board->withMemory([](BoardMemory& m) {
        for (std::uint32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(m.dram.read8(0x3000 + i), 0x10 + i) << i;
            EXPECT_EQ(m.dram.read8(0x300C + i), 0x20 + i) << i;
        }
        EXPECT_EQ(m.dramLoad.chunks, 2u);
        EXPECT_EQ(m.dramLoad.dropped, 2u);
        EXPECT_FALSE(m.dramLoad.active);
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Families, DramStream, ::testing::Values(Family::ZP6630, Family::ZP6640),
                         [](const auto& info) {
                             return "ZP" + std::to_string(zep::sim::familyNumber(info.param));
                         });

TEST_F(BoardTest, Zp6610BlockReadAnswersWordsHighestByteFirstInOnePacket) {
    boot(Family::ZP6610);
    board->withMemory([](BoardMemory& m) {
        m.dram.write32(0x4000, 0x44332211);
        m.dram.write32(0x4004, 0x88776655);
        return 0;
    });
    host.write({0x30, 0x00, 0x00, 0x00, 0x09, 0x30, 0x00, 0x00, 0x40, 0x00, 0x30, 0x00, 0x00, 0x00, 0x02});
    EXPECT_EQ(host.read(12), (Bytes{0x08, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
}

}  // namespace
}  // namespace zepsimtest
