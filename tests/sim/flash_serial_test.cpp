// The serial-flash controller behind 0x2C/0x2D and the JEDEC serial chips over the
// line: presence, RDID and RES identification, the chip erase with its busy polls,
// both program paths and the read-next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board_fixture.h"
#include "support/params.h"

namespace zepsimtest {
namespace {

using zep::sim::Family;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes spiWrite(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> regs) {
    Bytes out;
    for (auto [r, v] : regs) out.insert(out.end(), {0x2C, r, 0x2D, v});
    return out;
}

class SerialTest : public BoardTest {
protected:
    void bootChip(Family f, const char* chip, double timeScale = 0) {
        zep::sim::BoardOptions o;
        o.chip = chip;
        o.flashTimeScale = timeScale;
        boot(f, o);
        host.write(f == Family::ZP6610 ? Bytes{0x00, 0x30, 0x20, 0x0A, 0x2A, 0x1F}
                                       : Bytes{0x00, 0x10, 0x20, 0x02, 0x2A, 0x1B});
    }
    int spiRead(std::uint8_t r) {
        host.write({0x2C, r, 0xAD});
        const Bytes b = host.read(1);
        return b.empty() ? -1 : b[0];
    }
    // Status polls (0 <- 02, read 2) until the busy bit clears; the number of busy polls.
    int waitReady() {
        int busy = 0;
        for (;;) {
            host.write(spiWrite({{0, 0x02}}));
            const int s = spiRead(2);
            if (s < 0) return -1;
            if ((s & 0x01) == 0) return busy;
            ++busy;
        }
    }
    void eraseChip(std::uint8_t enableWriteStatus, std::uint8_t chipErase) {
        host.write(spiWrite({{13, enableWriteStatus}, {1, 0x08}, {0, 0x04}}));
        host.write(spiWrite({{13, 0x01}, {12, 0x02}, {1, 0x10}, {0, 0x04}}));
        ASSERT_GE(waitReady(), 0);
        host.write(spiWrite({{13, 0x06}, {1, 0x08}, {0, 0x04}, {13, 0x06}, {1, 0x08}, {0, 0x04}}));
        host.write(spiWrite({{13, chipErase}, {1, 0x08}, {0, 0x04}}));
    }
    int readNext() {
        host.write(spiWrite({{0, 0x81}}));
        return spiRead(3);
    }
    Bytes readBack(std::uint32_t a, std::size_t n) {
        host.write(spiWrite({{6, static_cast<std::uint8_t>(a >> 16)},
                             {5, static_cast<std::uint8_t>(a >> 8)},
                             {4, static_cast<std::uint8_t>(a)}}));
        Bytes out;
        for (std::size_t i = 0; i < n; ++i) {
            host.write(spiWrite({{0, 0x81}}));
            out.push_back(static_cast<std::uint8_t>(spiRead(3)));
        }
        return out;
    }
};

TEST_F(SerialTest, Register1BTellsWhetherASerialChipIsFitted) {
    bootChip(Family::ZP6620, "M25P16");
    EXPECT_EQ(spiRead(0x1B) & 0x04, 0x04);
    host.close();
    board->stop();
    bootChip(Family::ZP6620, "AM29LV320DT");
    EXPECT_EQ(spiRead(0x1B) & 0x04, 0x00);
}

TEST_F(SerialTest, RdidLandsTheManufacturerIn16) {
    bootChip(Family::ZP6630, "MXIC(25L160)");
    host.write(spiWrite({{13, 0x9F}, {12, 0x00}, {11, 0x00}, {10, 0x03}, {1, 0x20}, {0, 0x04}}));
    EXPECT_EQ(spiRead(0) & 0x04, 0);
    EXPECT_EQ(spiRead(14), 0x15);
    EXPECT_EQ(spiRead(15), 0x20);
    EXPECT_EQ(spiRead(16), 0xC2);
}

TEST_F(SerialTest, SstPartAnswersOnlyResWhichLandsItsIdsIn15And14) {
    bootChip(Family::ZP6610, "SST(25VF16)");
    host.write(spiWrite({{13, 0x9F}, {12, 0x00}, {11, 0x00}, {10, 0x03}, {1, 0x20}, {0, 0x04}}));
    EXPECT_EQ(spiRead(14), 0xFF);
    EXPECT_EQ(spiRead(15), 0xFF);
    EXPECT_EQ(spiRead(16), 0xFF);
    host.write(spiWrite({{13, 0xAB}, {12, 0x00}, {11, 0x00}, {10, 0x00}, {1, 0x30}, {0, 0x04}}));
    EXPECT_EQ(spiRead(15), 0xBF);
    EXPECT_EQ(spiRead(14), 0x41);
}

TEST_F(SerialTest, SstChipEraseThenByteProgramPath) {
    // 50 ms chip erase made 500 ms, so that a busy machine still sees it busy.
    bootChip(Family::ZP6640, "SST(25VF16)", 10.0);
    board->withLoader([](zep::sim::FlashLoader& l) {
        std::fill(l.cells()->begin(), l.cells()->begin() + 0x100, 0x00);
        return 0;
    });
    // Powered up protected: a program before the status write changes nothing.
    host.write(
        spiWrite({{6, 0x00}, {5, 0x02}, {4, 0x00}, {13, 0x06}, {1, 0x08}, {0, 0x04}, {7, 0x00}, {0, 0x90}}));
    EXPECT_EQ(readBack(0x200, 1), (Bytes{0xFF}));
    eraseChip(0x50, 0x60);
    EXPECT_GT(waitReady(), 0);
    EXPECT_EQ(readBack(0, 2), (Bytes{0xFF, 0xFF}));

    const Bytes data{0x12, 0x34, 0x56};
    host.write(spiWrite({{6, 0x01}, {5, 0x23}, {4, 0x45}}));
    for (std::uint8_t b : data) host.write(spiWrite({{13, 0x06}, {1, 0x08}, {0, 0x04}, {7, b}, {0, 0x90}}));
    EXPECT_EQ(readBack(0x12345, 4), (Bytes{0x12, 0x34, 0x56, 0xFF}));
    // Read-next advanced the controller's address, not the registers written.
    EXPECT_EQ(readNext(), 0xFF);
    EXPECT_EQ(spiRead(5), 0x23);
}

// Register 4, read after a read-next, gives the byte just read: the host's sum of
// those readings is the sum of the bytes backed up.
TEST_F(SerialTest, Register4ReadsTheByteOfTheLastReadNext) {
    bootChip(Family::ZP6630, "M25P16");
    const Bytes data{0x00, 0x7F, 0x80, 0xC3, 0x5A};
    board->withLoader([&](zep::sim::FlashLoader& l) {
        std::copy(data.begin(), data.end(), l.cells()->begin() + 0x1FF);
        return 0;
    });
    host.write(spiWrite({{6, 0x00}, {5, 0x01}, {4, 0xFF}}));
    for (std::uint8_t want : data) {
        host.write(spiWrite({{0, 0x81}}));
        EXPECT_EQ(spiRead(3), want);
        EXPECT_EQ(spiRead(4), want);
    }
}

// Two bytes per page program, as the host sends them, without a status poll between
// steps: a chip still busy with the last program ignores the next write enable and
// program. Polling the busy bit (WIP) between steps lets every step land.
TEST_F(SerialTest, APageProgramKeepsTheChipBusyForItsTime) {
    bootChip(Family::ZP6620, "M25P16", 100.0);  // about 40 ms per 2-byte page program
    auto step = [&](std::uint32_t a, std::uint8_t b0, std::uint8_t b1) {
        return cat(
            {spiWrite({{13, 0x06}, {1, 0x08}, {0, 0x04}}), spiWrite({{13, 0x02},
                                                                     {12, static_cast<std::uint8_t>(a >> 16)},
                                                                     {11, static_cast<std::uint8_t>(a >> 8)},
                                                                     {10, static_cast<std::uint8_t>(a)},
                                                                     {9, b0},
                                                                     {8, b1},
                                                                     {1, 0x30},
                                                                     {0, 0x04}})});
    };
    // Both steps in one write: they reach the chip a line time apart, however busy
    // the machine.
    host.write(cat({step(0x100, 0x11, 0x22), step(0x102, 0x33, 0x44)}));
    EXPECT_GT(waitReady(), 0);
    EXPECT_EQ(readBack(0x100, 4), (Bytes{0x11, 0x22, 0xFF, 0xFF}));
    EXPECT_GT(board->withLoader([](zep::sim::FlashLoader& l) { return l.spi()->ignoredWhileBusy(); }), 0u);

    for (std::uint32_t j = 0; j < 4; j += 2) {
        host.write(step(0x200 + j, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(j + 1)));
        EXPECT_GT(waitReady(), 0);
    }
    EXPECT_EQ(readBack(0x200, 4), (Bytes{0x00, 0x01, 0x02, 0x03}));
}

struct SerialEraseCase {
    const char* chip;
    std::uint8_t op;
    std::uint32_t from, size;  // what an erase at 0x12345 clears; size 0: nothing
};
void PrintTo(const SerialEraseCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.chip, zep::test::Hex{c.op}, zep::test::Hex{c.from},
                                 zep::test::Hex{c.size});
}

class SerialEraseTest : public SerialTest, public ::testing::WithParamInterface<SerialEraseCase> {};

// Sector erase (20) on the parts with 4K sectors, block erase (D8) of 64K on all.
TEST_P(SerialEraseTest, EraseClearsItsSectorOrBlockOnly) {
    const SerialEraseCase& c = GetParam();
    bootChip(Family::ZP6640, c.chip);
    board->withLoader([](zep::sim::FlashLoader& l) {
        std::fill(l.cells()->begin(), l.cells()->end(), 0x00);
        return 0;
    });
    if (std::string(c.chip) == "SST(25VF16)") {
        // Powered up protected: clear the protection first.
        host.write(
            spiWrite({{13, 0x50}, {1, 0x08}, {0, 0x04}, {13, 0x01}, {12, 0x02}, {1, 0x10}, {0, 0x04}}));
        ASSERT_GE(waitReady(), 0);
    }
    host.write(spiWrite({{13, 0x06}, {1, 0x08}, {0, 0x04}}));
    host.write(spiWrite({{13, c.op}, {12, 0x01}, {11, 0x23}, {10, 0x45}, {1, 0x20}, {0, 0x04}}));
    ASSERT_GE(waitReady(), 0);
    const auto cells = board->withLoader([](zep::sim::FlashLoader& l) { return *l.cells(); });
    const auto erased = static_cast<std::uint32_t>(std::count(cells.begin(), cells.end(), 0xFF));
    EXPECT_EQ(erased, c.size);
    if (c.size != 0) {
        EXPECT_EQ(cells[c.from], 0xFF);
        EXPECT_EQ(cells[c.from + c.size - 1], 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialEraseTest,
                         ::testing::Values(SerialEraseCase{"M25P16", 0xD8, 0x10000, 0x10000},
                                           SerialEraseCase{"M25P16", 0x20, 0, 0},
                                           SerialEraseCase{"MXIC(25L160)", 0x20, 0x12000, 0x1000},
                                           SerialEraseCase{"MXIC(25L160)", 0xD8, 0x10000, 0x10000},
                                           SerialEraseCase{"SST(25VF16)", 0x20, 0x12000, 0x1000}),
                         [](const auto& info) {
                             return zep::test::wordsName(info.param.chip) + "_" +
                                    std::to_string(info.param.op);
                         });

TEST_F(SerialTest, PageProgramTwoBytesPerStep) {
    bootChip(Family::ZP6620, "M25P32", 0.01);  // 23 s chip erase in 230 ms
    eraseChip(0x06, 0xC7);
    EXPECT_GT(waitReady(), 0);
    const Bytes data{0xA1, 0xB2, 0xC3, 0xD4};
    for (std::uint32_t j = 0; j < data.size(); j += 2) {
        const std::uint32_t a = 0x3FFF00 + j;
        host.write(spiWrite({{13, 0x06}, {1, 0x08}, {0, 0x04}}));
        host.write(spiWrite({{13, 0x02},
                             {12, static_cast<std::uint8_t>(a >> 16)},
                             {11, static_cast<std::uint8_t>(a >> 8)},
                             {10, static_cast<std::uint8_t>(a)},
                             {9, data[j]},
                             {8, data[j + 1]},
                             {1, 0x30},
                             {0, 0x04}}));
    }
    EXPECT_EQ(readBack(0x3FFF00, 5), (Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xFF}));
    // Without a write enable the chip ignores the program.
    host.write(spiWrite(
        {{13, 0x02}, {12, 0x3F}, {11, 0xFF}, {10, 0x00}, {9, 0x00}, {8, 0x00}, {1, 0x30}, {0, 0x04}}));
    EXPECT_EQ(readBack(0x3FFF00, 1), (Bytes{0xA1}));
}

}  // namespace
}  // namespace zepsimtest
