// The chips the board can carry: finding one by name or id, Flashinf.ini rows, and
// the parallel chip's command set on its own bus.
#include <gtest/gtest.h>

#include "flash_chips.h"
#include "nor_flash.h"
#include "support/params.h"

namespace zepsimtest {
namespace {

using zep::sim::ChipBus;
using zep::sim::findChip;
using zep::sim::NorFlash;

struct FindCase {
    const char* query;
    const char* name;  // nullptr: not found
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << zep::test::fieldsText(c.query, c.name); }

class FindChipTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindChipTest, ByDatabaseNamePartNumberOrId) {
    const auto c = findChip(GetParam().query);
    if (GetParam().name == nullptr) {
        EXPECT_FALSE(c.has_value());
    } else {
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->name, GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(Queries, FindChipTest,
                         ::testing::Values(FindCase{"AMD(AM29LV320DT)", "AMD(AM29LV320DT)"},
                                           FindCase{"am29lv320db", "AMD(AM29LV320DB)"},
                                           FindCase{"NX29F010", "AMD(AM29F010)/NEX(NX29F010)"},
                                           FindCase{"M29W160ET", "ST(M29W160DT) / ST(M29W160ET)"},
                                           FindCase{"C27E", "MXIC(MX29LV640MB/T)"},
                                           FindCase{"C2:A7", "MXIC(MX29LV320T)"},
                                           FindCase{"BF41EE", "SST(25VF16)"},
                                           FindCase{"202016", "ST(M25P32)"}, FindCase{"AMD", nullptr},
                                           FindCase{"1234", nullptr}, FindCase{"", nullptr}),
                         [](const auto& info) { return zep::test::wordsName(info.param.query); });

TEST(ChipTable, SectorLayoutsCoverTheChip) {
    for (const auto& c : zep::sim::builtInChips()) {
        SCOPED_TRACE(c.name);
        std::uint64_t total = 0;
        for (const auto& r : c.sectors) total += std::uint64_t{r.count} * r.size;
        EXPECT_EQ(total, c.size);
    }
    const auto top = *findChip("AM29LV320DT");
    EXPECT_EQ(top.sectorOf(0x3FE123), (std::pair<std::uint32_t, std::uint32_t>{0x3FE000, 0x2000}));
    EXPECT_EQ(top.sectorOf(0x12345), (std::pair<std::uint32_t, std::uint32_t>{0x10000, 0x10000}));
    const auto bottom = *findChip("AM29LV320DB");
    EXPECT_EQ(bottom.sectorOf(0x3123), (std::pair<std::uint32_t, std::uint32_t>{0x2000, 0x2000}));
}

TEST(Flashinf, RowsOfBothSectionsAndWhatIsSkipped) {
    const std::string text =
        "notes before the first header\r\n"
        "[Flash]\r\n"
        "01, F6, 400000, 2000, MyChip extra words\r\n"
        "0x01,0xF6,200000,1000,Again\r\n"  // same ids: ignored
        "C2,,7E,  800000,10000,Wide\r\n"   // an empty field does not count
        "37, 29, 200000, 1000\r\n"         // four fields
        "//// 12, 34, 100000, 1000, Comment\r\n"
        "[ZP6650]\r\n"
        "20,20,15,00,200000,10000,02,03,D8,C7,05,01,06,06,01,Serial16\r\n"
        "BF,41,EE,01,200000,1000,02,03,D8,60,05,01,50,06,01,Sst\r\n";
    const auto rows = zep::sim::parseFlashinf(text);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "MyChip");
    EXPECT_EQ(rows[0].size, 0x400000u);
    EXPECT_EQ(rows[0].sectorOf(0x2345).second, 0x2000u);
    EXPECT_EQ(rows[0].sectorOf(0x22345).second, 0x10000u);
    EXPECT_EQ(rows[0].sectorOf(0x3F2345).second, 0x2000u);
    EXPECT_EQ(rows[1].name, "Wide");
    EXPECT_EQ(rows[1].device, 0x7E);
    EXPECT_TRUE(rows[2].serial());
    EXPECT_TRUE(rows[2].answersRdid);
    EXPECT_FALSE(rows[2].byteProgramOnly);
    EXPECT_EQ(rows[3].name, "Sst");
    EXPECT_FALSE(rows[3].answersRdid);
    EXPECT_TRUE(rows[3].byteProgramOnly);
    // A file row wins over a built-in part with the same id.
    EXPECT_EQ(findChip("01F6", rows)->name, "MyChip");

    EXPECT_TRUE(zep::sim::parseFlashinf("[flash]\r\n01,F6,400000,2000,Lower\r\n").empty());
    EXPECT_TRUE(zep::sim::parseFlashinf("").empty());
    EXPECT_EQ(
        zep::sim::parseFlashinf("[Flash]\n01,F6,400000,2000," + std::string(60, 'N') + "\n")[0].name.size(),
        47u);
}

// Writes the unlock cycle of a part with the given unlock addresses, then cmd.
void command(NorFlash& f, std::uint32_t u1, std::uint32_t u2, std::uint8_t cmd, std::uint32_t at,
             std::uint64_t now = 0) {
    f.write(u1, 0xAA, now);
    f.write(u2, 0x55, now);
    f.write(at, cmd, now);
}

TEST(NorFlash, AutoselectShowsIdsWhereEachBusPutsThem) {
    struct Case {
        const char* chip;
        std::uint32_t u1, u2;
        std::uint8_t at0, at1, at2;
    };
    for (const Case c : {Case{"AM29LV320DT", 0xAAA, 0x555, 0x01, 0x00, 0xF6},
                         Case{"MX29LV008T", 0xAAA, 0x555, 0xC2, 0x3E, 0x00},
                         Case{"AM29F010", 0x555, 0x2AA, 0x01, 0x20, 0x00},
                         Case{"SST39SF010", 0x5555, 0x2AAA, 0xBF, 0x37, 0x00}}) {
        SCOPED_TRACE(c.chip);
        NorFlash f(*findChip(c.chip), 0);
        command(f, c.u1, c.u2, 0x90, c.u1);
        EXPECT_EQ(f.read(0, 0), c.at0);
        EXPECT_EQ(f.read(1, 0), c.at1);
        EXPECT_EQ(f.read(2, 0), c.at2);
        f.write(0, 0xF0, 0);
        EXPECT_EQ(f.read(0, 0), 0xFF);
    }
    // The unlock addresses of another bus are no unlock: the array keeps showing.
    NorFlash f(*findChip("AM29LV320DT"), 0);
    command(f, 0x555, 0xAAA, 0x90, 0x555);
    EXPECT_EQ(f.read(0, 0), 0xFF);
    // Only the decoded address bits count: AAAA and 5555 unlock an AAA/555 part.
    command(f, 0xAAAA, 0x5555, 0x90, 0xAAAA);
    EXPECT_EQ(f.read(2, 0), 0xF6);
}

TEST(NorFlash, ProgramOnlyClearsBitsAndEraseTogglesDq6UntilDone) {
    NorFlash f(*findChip("AM29LV320DT"), 1.0);  // sector erase 700 ms, chip erase 35 s
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA);
    f.write(0x3FE010, 0xF0, 0);
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA);
    f.write(0x3FE010, 0x3C, 0);
    EXPECT_EQ(f.read(0x3FE010, 0), 0x30);
    EXPECT_EQ(f.stats().programs, 2u);

    // Sector erase of the top boot sector 3FE000-3FFFFF.
    command(f, 0xAAA, 0x555, 0x80, 0xAAA, 100);
    command(f, 0xAAA, 0x555, 0x30, 0x3FE001, 100);
    const std::uint8_t a = f.read(0, 200), b = f.read(0, 200);
    EXPECT_EQ((a ^ b) & 0x40, 0x40);
    EXPECT_EQ(a & 0x80, 0);
    f.write(0x555, 0xF0, 300);  // ignored while busy
    EXPECT_EQ(f.stats().ignoredWhileBusy, 1u);
    EXPECT_EQ(f.read(0x3FE010, 800), 0xFF);
    EXPECT_EQ(f.stats().sectorErases, 1u);

    // Chip erase lasts the chip's time.
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA, 1000);
    f.write(0x10, 0x00, 1000);
    command(f, 0xAAA, 0x555, 0x80, 0xAAA, 1000);
    command(f, 0xAAA, 0x555, 0x10, 0xAAA, 1000);
    EXPECT_TRUE(f.busy(35999));
    EXPECT_FALSE(f.busy(36000));
    EXPECT_EQ(f.read(0x10, 36000), 0xFF);
}

TEST(NorFlash, StuckBitsIgnoreProgramAndErase) {
    NorFlash f(*findChip("AM29LV320DT"), 0);
    f.setStuckBits({{0x100, 3, false}, {0x101, 0, true}});
    EXPECT_EQ(f.read(0x100, 0), 0xF7);
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA);
    f.write(0x101, 0x00, 0);
    EXPECT_EQ(f.read(0x101, 0), 0x01);
}

}  // namespace
}  // namespace zepsimtest
