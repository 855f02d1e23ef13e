// The chips the board can carry: finding one by name or id, Flashinf.ini rows, and
// the parallel chip's command set on its own bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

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

// The queries try several ways in: the full name, a part number in lower case or out of a name
// that joins several, and the id in hex, with or without a colon and with a third byte for serial
// parts. AMD is only the start of many names and finds nothing. GoogleTest wants unique test names
// of letters, digits and underscores, hence wordsName.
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

// Every built-in part's physical sectors, as its data sheet lays them out: a top-boot
// part ends in its small boot sectors, a bottom-boot part begins with them, and a
// uniform part (the serial ones in their 4K or 64K sectors) has one size all over.
struct Layout {
    const char* name;
    std::uint32_t first, last;  // sizes of the sectors at 0 and at the top
    std::uint32_t count;
};
// A chip is matched to its row by full name, so a part added to builtInChips() needs a row here.
// The count follows from the layout: AM29LV320DT has 63 sectors of 64K and 8 of 8K, 71 in all for
// 4 MB; AM29LV160DT has 31 of 64K and 4 boot sectors, 35 for 2 MB.
constexpr Layout kLayouts[] = {
    {"AMD(AM29LV320DT)", 0x10000, 0x2000, 71},
    {"AMD(AM29LV320DB)", 0x2000, 0x10000, 71},
    {"MXIC(MX29LV320T)", 0x10000, 0x2000, 71},
    {"MXIC(MX29LV320B)", 0x2000, 0x10000, 71},
    {"AMD(AM29F010)/NEX(NX29F010)", 0x4000, 0x4000, 8},
    {"AMD(AM29F080B)", 0x10000, 0x10000, 16},
    {"AMD(AM29LV116DT)", 0x10000, 0x4000, 35},
    {"AMD(AM29LV116DB)", 0x4000, 0x10000, 35},
    {"AMD(AM29LV160DT  S29AL016MT)", 0x10000, 0x4000, 35},
    {"AMD(AM29LV160DB  S29AL016MB)", 0x4000, 0x10000, 35},
    {"MXIC(MX29F001T)", 0x10000, 0x4000, 5},
    {"MXIC(MX29F001B)", 0x4000, 0x10000, 5},
    {"MXIC(MX29LV008T)", 0x10000, 0x4000, 19},
    {"MXIC(MX29LV008B)", 0x4000, 0x10000, 19},
    {"MXIC(MX29LV800T)", 0x10000, 0x4000, 19},
    {"MXIC(MX29LV800B)", 0x4000, 0x10000, 19},
    {"MXIC(MX29F080)", 0x10000, 0x10000, 16},
    {"MXIC(MX29F002T)", 0x10000, 0x4000, 7},
    {"MXIC(MX29F002B)", 0x4000, 0x10000, 7},
    {"MXIC(MX29F512T)", 0x8000, 0x4000, 4},
    {"MXIC(MX29F800T)", 0x10000, 0x4000, 19},
    {"MXIC(MX29F800B)", 0x4000, 0x10000, 19},
    {"SST(SST27SF010)", 0x20000, 0x20000, 1},
    {"SST(SST39SF010)", 0x1000, 0x1000, 32},
    {"SST(SST39SF020)", 0x1000, 0x1000, 64},
    {"SST(SST39SF040)", 0x1000, 0x1000, 128},
    {"SST(SST39SF512)", 0x1000, 0x1000, 16},
    {"SST(SST39VF010)", 0x1000, 0x1000, 32},
    {"SST(SST39VF020)", 0x1000, 0x1000, 64},
    {"SST(SST39VF040)", 0x1000, 0x1000, 128},
    {"SST(SST39VF512)", 0x1000, 0x1000, 16},
    {"SST(SST39LF/VF080)", 0x1000, 0x1000, 256},
    {"SST(SST39LF/VF016)", 0x1000, 0x1000, 512},
    {"ST(M29W800AT) / ST(M29W800DT)", 0x10000, 0x4000, 19},
    {"ST(M29W800AB) / ST(M29W800DB)", 0x4000, 0x10000, 19},
    {"ST(M29F080A)", 0x10000, 0x10000, 16},
    {"ST(M29W160DT) / ST(M29W160ET)", 0x10000, 0x4000, 35},
    {"ST(M29W160DB) / ST(M29W160EB)", 0x4000, 0x10000, 35},
    {"MOSEL(V29C51001T)/SYNCMOS((F29C51001T)", 0x200, 0x200, 256},
    {"MOSEL(V29C51001B)/SYNCMOS((F29C51001B)", 0x200, 0x200, 256},
    {"ATMEL(AT49F512)", 0x10000, 0x10000, 1},
    {"ATMEL(AT49F001NT)", 0x10000, 0x4000, 5},
    {"ATMEL(AT49F001N)", 0x4000, 0x10000, 5},
    {"ATMEL(AT49F040)", 0x80000, 0x80000, 1},
    {"ATMEL(AT49F8192AT)", 0x10000, 0x2000, 23},
    {"ATMEL(AT49F8192A)", 0x2000, 0x10000, 23},
    {"AMIC(A29002L)", 0x4000, 0x10000, 7},
    {"AMIC(A29001/290011)", 0x10000, 0x4000, 5},
    {"AMIC(A29800T)", 0x10000, 0x4000, 19},
    {"AMIC(A29800B)", 0x4000, 0x10000, 19},
    {"AMIC(A29002U)", 0x10000, 0x4000, 7},
    {"PMC(PM29F002T)", 0x20000, 0x4000, 5},
    {"HYUNDAI(HY29F002T)", 0x10000, 0x4000, 7},
    {"WIBOND(W49F002U)", 0x20000, 0x4000, 5},
    {"MOSEL(V29C51002T)/SYNCMOS(F29C51002T)", 0x200, 0x200, 512},
    {"MOSEL(V29C51002B)/SYNCMOS(F29C51002B)", 0x200, 0x200, 512},
    {"EON(EN29F002/EN29F002N)", 0x10000, 0x4000, 7},
    {"Hynix(HY29F800B)", 0x4000, 0x10000, 19},
    {"Hynix(HY29F800T)", 0x10000, 0x4000, 19},
    {"Hynix(HY29LV800T)", 0x10000, 0x4000, 19},
    {"Hynix(HY29LV800B)", 0x4000, 0x10000, 19},
    {"FUJITSU(MBM29LV800TA)", 0x10000, 0x4000, 19},
    {"FUJITSU(MBM29LV800BA)", 0x4000, 0x10000, 19},
    {"FUJITSU(MBM29LV160TE)", 0x10000, 0x4000, 35},
    {"FUJITSU(MBM29LV160BE)", 0x4000, 0x10000, 35},
    {"FUJITSU(MBM29DL32TF/BF)", 0x10000, 0x2000, 71},
    {"ATMEL(AT49F8192AT_)", 0x10000, 0x2000, 23},
    {"Hynix(HY29LV160T)", 0x10000, 0x4000, 35},
    {"AMIC(A29L160UV)", 0x10000, 0x4000, 35},
    {"MXIC(A29LV160ATT/MX29LV160BT)", 0x10000, 0x4000, 35},
    {"MXIC(A29LV160ABB/MX29LV160BB)", 0x4000, 0x10000, 35},
    {"ATMEL(AT49BV162A)", 0x2000, 0x10000, 23},
    {"ATMEL(AT49BV162ATT)", 0x10000, 0x2000, 23},
    {"AMIC(A29L160HUVTT)", 0x10000, 0x4000, 35},
    {"AMIC(A29L160HUVBB)", 0x4000, 0x10000, 35},
    {"SST(SST36VF1601C)", 0x1000, 0x1000, 512},
    {"SST(SST36VF1602C)", 0x1000, 0x1000, 512},
    {"SST(SST39VF1681)", 0x1000, 0x1000, 512},
    {"SST(SST36VF1682)", 0x1000, 0x1000, 512},
    {"MXIC(MX29LV640MB/T)", 0x2000, 0x10000, 135},
    {"MXIC(MX29LV640BT)", 0x10000, 0x2000, 135},
    {"MXIC(MX29LV640BB)", 0x2000, 0x10000, 135},
    {"SST(SST39VF6402)", 0x1000, 0x1000, 2048},
    {"SST(SST39VF6401)", 0x1000, 0x1000, 2048},
    {"ST(M29W640DT)", 0x10000, 0x2000, 135},
    {"ST(M29W640DB)", 0x2000, 0x10000, 135},
    {"AMD(AM29LV800DT)", 0x10000, 0x4000, 19},
    {"AMD(AM29LV800DB)", 0x4000, 0x10000, 19},
    {"ATMEL(AT49BV802A)", 0x2000, 0x10000, 23},
    {"ATMEL(AT49BV802AT)", 0x10000, 0x2000, 23},
    {"ST(M25P16)", 0x10000, 0x10000, 32},
    {"ST(M25P32)", 0x10000, 0x10000, 64},
    {"NEX(NX25P16)", 0x10000, 0x10000, 32},
    {"Spansion(S25FL016A)", 0x10000, 0x10000, 32},
    {"MXIC(25L160)", 0x1000, 0x1000, 512},
    {"SST(25VF16)", 0x1000, 0x1000, 512},
};

TEST(ChipTable, EveryPartHasItsPhysicalSectors) {
    for (const auto& c : zep::sim::builtInChips()) {
        SCOPED_TRACE(c.name);
        const auto* want = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                        [&](const Layout& l) { return c.name == l.name; });
        ASSERT_NE(want, std::end(kLayouts));
        std::uint64_t total = 0;
        std::uint32_t count = 0;
        // sectors holds runs of equal sectors, each a count and a size. The product is taken in 64
        // bits so that it can't wrap, and the runs together must fill the chip exactly.
        for (const auto& r : c.sectors) {
            EXPECT_GT(r.count, 0u);
            total += std::uint64_t{r.count} * r.size;
            count += r.count;
        }
        EXPECT_EQ(total, c.size);
        EXPECT_EQ(count, want->count);
        EXPECT_EQ(c.sectorOf(0).second, want->first);
        EXPECT_EQ(c.sectorOf(c.size - 1).second, want->last);
    }
    const auto top = *findChip("AM29LV320DT");
    // sectorOf leads an address back to the start and size of its sector: 3FE123 lies in the last
    // 8K sector, 3FE000 to 3FFFFF, and 12345 in the second 64K one, 10000 to 1FFFF.
    EXPECT_EQ(top.sectorOf(0x3FE123), (std::pair<std::uint32_t, std::uint32_t>{0x3FE000, 0x2000}));
    EXPECT_EQ(top.sectorOf(0x12345), (std::pair<std::uint32_t, std::uint32_t>{0x10000, 0x10000}));
    const auto bottom = *findChip("AM29LV320DB");
    EXPECT_EQ(bottom.sectorOf(0x3123), (std::pair<std::uint32_t, std::uint32_t>{0x2000, 0x2000}));
    // The boot blocks of a 16 Mbit top-boot part: 32K, 8K, 8K, 16K above 31 sectors of 64K.
    const auto boot = *findChip("AM29LV160DT");
    EXPECT_EQ(boot.sectorOf(0x1000), (std::pair<std::uint32_t, std::uint32_t>{0, 0x10000}));
    // The 31 sectors of 64K end at 1F0000. From there the boot blocks start at 1F0000, 1F8000,
    // 1FA000 and 1FC000; 1F9FFF and 1FA000 are neighbours on either side of the border between the
    // two 8K ones.
    EXPECT_EQ(boot.sectorOf(0x1F0000), (std::pair<std::uint32_t, std::uint32_t>{0x1F0000, 0x8000}));
    EXPECT_EQ(boot.sectorOf(0x1F9FFF), (std::pair<std::uint32_t, std::uint32_t>{0x1F8000, 0x2000}));
    EXPECT_EQ(boot.sectorOf(0x1FA000), (std::pair<std::uint32_t, std::uint32_t>{0x1FA000, 0x2000}));
    EXPECT_EQ(boot.sectorOf(0x1FC000), (std::pair<std::uint32_t, std::uint32_t>{0x1FC000, 0x4000}));
}

TEST(Flashinf, RowsOfBothSectionsAndWhatIsSkipped) {
    // A [Flash] row reads: maker, device id, chip size and sector size in hex, then a name. The
    // [ZP6650] rows have more fields between sector size and name. Rows that count are mixed with
    // rows to be skipped, and four must survive: MyChip, Wide, Serial16 and Sst.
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
    // The row gives one small sector size and doesn't say at which end, so 2000 holds at both ends
    // and 64K in between: 2345 and 3F2345 fall in 8K sectors, 22345 in a 64K one.
    EXPECT_EQ(rows[0].sectorOf(0x2345).second, 0x2000u);
    EXPECT_EQ(rows[0].sectorOf(0x22345).second, 0x10000u);
    EXPECT_EQ(rows[0].sectorOf(0x3F2345).second, 0x2000u);
    EXPECT_EQ(rows[1].name, "Wide");
    // Had the empty field counted, 7E would have moved on into the place of the size.
    EXPECT_EQ(rows[1].device, 0x7E);
    EXPECT_TRUE(rows[2].serial());
    EXPECT_TRUE(rows[2].answersRdid);
    EXPECT_FALSE(rows[2].byteProgramOnly);
    EXPECT_EQ(rows[3].name, "Sst");
    EXPECT_FALSE(rows[3].answersRdid);
    EXPECT_TRUE(rows[3].byteProgramOnly);
    // A file row wins over a built-in part with the same id.
    EXPECT_EQ(findChip("01F6", rows)->name, "MyChip");

    // The section header is matched with its case: [flash] opens no section, and its row is
    // skipped like the notes before the first header.
    EXPECT_TRUE(zep::sim::parseFlashinf("[flash]\r\n01,F6,400000,2000,Lower\r\n").empty());
    EXPECT_TRUE(zep::sim::parseFlashinf("").empty());
    // A name of 60 letters is cut to 47 characters. The lines here end in a bare LF, which the
    // parser takes as well as CR LF.
    EXPECT_EQ(
        zep::sim::parseFlashinf("[Flash]\n01,F6,400000,2000," + std::string(60, 'N') + "\n")[0].name.size(),
        47u);
}

// Writes the unlock cycle of a part with the given unlock addresses, then cmd.
void command(NorFlash& f, std::uint32_t u1, std::uint32_t u2, std::uint8_t cmd, std::uint32_t at,
             std::uint64_t now = 0) {
    // All three writes carry the same time; now is the model's clock in milliseconds, so the tests
    // set it instead of sleeping. For a sector erase, at is an address in the sector; the tests
    // otherwise send the command to u1.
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
    // AM29LV320DT shows its device id at address 2, the other three at address 1; the maker id is
    // at 0 for all four.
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
        // F0 leaves autoselect without an unlock. A new chip is blank, so the array shows FF,
        // which none of the four maker ids is.
        f.write(0, 0xF0, 0);
        EXPECT_EQ(f.read(0, 0), 0xFF);
    }
    // The unlock addresses of another bus are no unlock: the array keeps showing.
    NorFlash f(*findChip("AM29LV320DT"), 0);
    command(f, 0x555, 0xAAA, 0x90, 0x555);
    EXPECT_EQ(f.read(0, 0), 0xFF);
    // Only the decoded address bits count: AAAA and 5555 unlock an AAA/555 part.
    command(f, 0xAAAA, 0x5555, 0x90, 0xAAAA);
    // With 12 bits decoded, AAAA & FFF is AAA and 5555 & FFF is 555. The earlier failed unlock
    // must also have left the chip ready for this one.
    EXPECT_EQ(f.read(2, 0), 0xF6);
}

TEST(NorFlash, ProgramOnlyClearsBitsAndEraseTogglesDq6UntilDone) {
    NorFlash f(*findChip("AM29LV320DT"), 1.0);  // sector erase 700 ms, chip erase 35 s
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA);
    // F0 is the reset code elsewhere, but right after A0 the chip takes it as data.
    f.write(0x3FE010, 0xF0, 0);
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA);
    // Programming ANDs the new byte into the cell: F0 & 3C = 30. Both programs count, though the
    // second couldn't set the bits it asked for.
    f.write(0x3FE010, 0x3C, 0);
    EXPECT_EQ(f.read(0x3FE010, 0), 0x30);
    EXPECT_EQ(f.stats().programs, 2u);

    // Sector erase of the top boot sector 3FE000-3FFFFF.
    command(f, 0xAAA, 0x555, 0x80, 0xAAA, 100);
    // Erasing takes two unlocked commands, 80 and then 30, and the second one's address picks the
    // sector. It starts at 100 and ends at 100 + 700 = 800.
    command(f, 0xAAA, 0x555, 0x30, 0x3FE001, 100);
    // DQ6, bit 0x40, flips with each status read while the chip is busy, even between two reads at
    // the same time. The address doesn't matter: 0 lies outside the sector being erased.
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
    // 1000 + 35000 = 36000: busy up to the millisecond before, done at that time itself.
    EXPECT_TRUE(f.busy(35999));
    EXPECT_FALSE(f.busy(36000));
    EXPECT_EQ(f.read(0x10, 36000), 0xFF);
}

// A sector erase clears the whole physical sector that holds the address, as the
// chip does, whatever range the host had in mind.
TEST(NorFlash, SectorEraseClearsTheWholeSectorHoldingTheAddress) {
    NorFlash f(*findChip("AM29LV160DT"), 0);
    // The cells are set to 00 directly, past the command set, since an erase would leave no trace
    // on a blank chip.
    std::fill(f.cells().begin(), f.cells().end(), 0x00);
    auto sectorErase = [&](std::uint32_t a) {
        command(f, 0xAAA, 0x555, 0x80, 0xAAA);
        command(f, 0xAAA, 0x555, 0x30, a);
    };
    sectorErase(0x1000);  // inside the first 64K sector
    EXPECT_EQ(std::count(f.cells().begin(), f.cells().begin() + 0x10000, 0xFF), 0x10000);
    EXPECT_EQ(f.read(0x10000, 0), 0x00);
    sectorErase(0x1FC123);  // the 16K boot sector at the top
    // 1FBFFF is the last byte under the boot sector and stays 00; the count then covers 1FC000 to
    // the end, 4000 bytes in hex.
    EXPECT_EQ(f.read(0x1FBFFF, 0), 0x00);
    EXPECT_EQ(std::count(f.cells().begin() + 0x1FC000, f.cells().end(), 0xFF), 0x4000);
    EXPECT_EQ(f.stats().sectorErases, 2u);
    // A part that erases only whole ignores a sector erase.
    NorFlash whole(*findChip("AT49F040"), 0);
    whole.cells()[0x100] = 0x00;
    command(whole, 0x5555, 0x2AAA, 0x80, 0x5555);
    command(whole, 0x5555, 0x2AAA, 0x30, 0x100);
    EXPECT_EQ(whole.read(0x100, 0), 0x00);
    EXPECT_EQ(whole.stats().sectorErases, 0u);
}

// Each part decodes its own unlock addresses from its own address bits: 5555/2AAA
// parts 15 bits, 555/2AA parts 11 (so 5555/2AAA reaches them too), AAA/555 parts 12.
// A program or sector erase behind another part's unlock is no command at all.
struct UnlockCase {
    const char* chip;
    std::uint32_t u1, u2;
    bool obeys;
};
void PrintTo(const UnlockCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.chip, zep::test::Hex{c.u1}, c.obeys);
}

class UnlockTest : public ::testing::TestWithParam<UnlockCase> {};

TEST_P(UnlockTest, ProgramAndSectorEraseNeedThePartsOwnUnlock) {
    const UnlockCase& c = GetParam();
    NorFlash f(*findChip(c.chip), 0);
    command(f, c.u1, c.u2, 0xA0, c.u1);
    f.write(0x8000, 0x12, 0);
    EXPECT_EQ(f.read(0x8000, 0), c.obeys ? 0x12 : 0xFF);
    EXPECT_EQ(f.stats().programs, c.obeys ? 1u : 0u);

    // Cleared directly, so that there is something to erase even in the cases whose programs are
    // ignored.
    f.cells()[0x9000] = 0x00;
    command(f, c.u1, c.u2, 0x80, c.u1);
    command(f, c.u1, c.u2, 0x30, 0x9000);
    EXPECT_EQ(f.read(0x9000, 0), c.obeys ? 0xFF : 0x00);
    EXPECT_EQ(f.stats().sectorErases, c.obeys ? 1u : 0u);
}

// The decoded bits decide: AM29F010 takes 11, so 5555 & 7FF = 555 and 2AAA & 7FF = 2AA unlock it.
// The AAA/555 parts take 12, where 5555 and 2AAA become 555 and AAA, the right pair in the wrong
// order. SST39SF010 takes 15, so 555 isn't 5555.
INSTANTIATE_TEST_SUITE_P(
    Parts, UnlockTest,
    ::testing::Values(
        UnlockCase{"SST39SF010", 0x5555, 0x2AAA, true}, UnlockCase{"SST39SF010", 0x555, 0x2AA, false},
        UnlockCase{"SST39SF010", 0xAAA, 0x555, false}, UnlockCase{"AM29F010", 0x555, 0x2AA, true},
        UnlockCase{"AM29F010", 0x5555, 0x2AAA, true}, UnlockCase{"AM29F010", 0xAAA, 0x555, false},
        UnlockCase{"MX29LV008T", 0xAAA, 0x555, true}, UnlockCase{"MX29LV008T", 0x555, 0x2AA, false},
        UnlockCase{"MX29LV008T", 0x5555, 0x2AAA, false}, UnlockCase{"AM29LV160DT", 0xAAA, 0x555, true},
        UnlockCase{"AM29LV160DT", 0x5555, 0x2AAA, false}, UnlockCase{"AM29LV160DT", 0x555, 0x2AA, false}),
    [](const auto& info) {
        return zep::test::wordsName(info.param.chip) + "At" + std::to_string(info.param.u1) +
               (info.param.obeys ? "Obeys" : "Ignores");
    });

TEST(NorFlash, StuckBitsIgnoreProgramAndErase) {
    NorFlash f(*findChip("AM29LV320DT"), 0);
    // Each entry is an address, a bit number and the value that bit is stuck at. Bit 3 stuck at 0
    // turns the blank FF into F7 without any command; bit 0 stuck at 1 makes a programmed 00 read
    // 01.
    f.setStuckBits({{0x100, 3, false}, {0x101, 0, true}});
    EXPECT_EQ(f.read(0x100, 0), 0xF7);
    command(f, 0xAAA, 0x555, 0xA0, 0xAAA);
    f.write(0x101, 0x00, 0);
    EXPECT_EQ(f.read(0x101, 0), 0x01);
}

}  // namespace
}  // namespace zepsimtest
