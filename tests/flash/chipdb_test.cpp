// The chip tables: built-in rows and positions, Flashinf.ini as the loader reads it.
#include <gtest/gtest.h>

#include "flash/chipdb.h"
#include "platform/dialogs.h"
#include "support/tempdir.h"

namespace zep::flash {
namespace {

using zep::test::TempDir, zep::test::writeFile;

// A lookup answers with a position in the table. Ids that no row has give the last row, 91 of the
// 92 parallel or 6 of the 7 serial ones, so a caller still gets a size and a sector size to work
// with. The expected numbers are fixed positions: a built-in row inserted or moved ahead of them
// breaks this test.
TEST(ChipDb, BuiltInTablesAndLookups) {
    const ChipDatabase db;
    ASSERT_EQ(db.parallel.size(), 92u);
    ASSERT_EQ(db.serial.size(), 7u);
    EXPECT_EQ(db.lookupParallel(0x01, 0xF6), 0u);
    EXPECT_EQ(db.lookupParallel(0x12, 0x34), 91u);
    EXPECT_STREQ(db.parallel[91].name, "Unknown Flash Type");
    EXPECT_EQ(db.parallel[91].size, 0x200000u);
    EXPECT_EQ(db.parallel[91].sectorSize, 0x1000u);
    // The rows the erase and program quirks name.
    EXPECT_STREQ(db.parallel[11].name, "MXIC(MX29F001B)");
    EXPECT_STREQ(db.parallel[23].name, "SST(SST27SF010)");
    EXPECT_STREQ(db.parallel[24].name, "SST(SST39SF010)");
    EXPECT_STREQ(db.parallel[48].name, "AMIC(A29001/290011)");
    EXPECT_EQ(db.lookupParallel(0xC2, 0x7E), 80u);
    EXPECT_STREQ(db.parallel[8].name, "AMD(AM29LV160DT  S29AL016MT)");
    // Rows that repeat an earlier id are never returned.
    EXPECT_EQ(db.lookupParallel(0xC2, 0xDA), 14u);  // not 16
    EXPECT_EQ(db.lookupParallel(0x1F, 0xA3), 45u);  // not 67
    EXPECT_EQ(db.lookupParallel(0xAD, 0xC4), 68u);  // not 74
    EXPECT_EQ(db.lookupSerial(0xEF, 0x20, 0x15), 2u);
    EXPECT_EQ(db.lookupSerial(0xBF, 0x41, 0xEE), 5u);
    EXPECT_EQ(db.lookupSerial(0xFF, 0xFF, 0xFF), 6u);  // the catch-all is no match
    // FF FF are the catch-all row's own ids, so asking for them cannot be told from asking for an
    // unknown part.
    EXPECT_EQ(db.lookupParallel(0xFF, 0xFF), 91u);
    const auto& sst = db.serial[5];
    EXPECT_EQ(sst.byteProgram, 1);
    EXPECT_EQ(sst.opChipErase, 0x60);
    EXPECT_EQ(sst.opEnableWriteStatus, 0x50);
    EXPECT_EQ(sst.busyMask, 0x01);
    EXPECT_STREQ(sst.name, "SST(25VF16)");
}

// Puts the file's rows ahead of the built-in ones. The constructor has already filled the tables,
// so clear() has to come before the parse, or the built-in rows would stand first and win their
// ids. A given message is overwritten on each call, with an empty optional when the parser has
// nothing to say.
ChipDatabase parsed(const std::string& text, std::optional<std::string>* message = nullptr) {
    ChipDatabase db;
    db.clear();
    auto m = db.parseFlashinf(text);
    if (message) *message = m;
    db.appendBuiltIns();
    return db;
}

// Of the six parallel lines two become rows. "Again" repeats ids the file has already given, 55 66
// has no name field, and a line with //// is skipped whole, even when the mark comes after a
// complete row. Of the two serial lines the one with 14 fields instead of 16 is dropped.
TEST(ChipDb, FileRowsComeFirstAndWinTheirIds) {
    const ChipDatabase db = parsed(
        "any text\r\n[Flash]\r\n01, F6, 400000, 2000, MyChip second word\r\n"
        "01,F6,100000,1000,Again\r\n0x12,,0x34,,200000,1000,Twelve\r\n"
        "55, 66, 1000, 100\r\n"
        "//// 77, 88, 1000, 100, Comment\r\n"
        "77, 88, 1000, 100, Name////x\r\n"
        "[ZP6650]\r\n20, 20, 15, 00, 200000, 10000, 02, 03, D8, C7, 05, 01, 06, 06, 01, Mine\r\n"
        "AA, BB, CC, 1, 100000, 1000, 02, 03, D8, C7, 05, 01, 06, 06\r\n");
    ASSERT_EQ(db.parallel.size(), 94u);
    // A space ends the name, so the rest of the line is lost.
    EXPECT_STREQ(db.parallel[0].name, "MyChip");
    EXPECT_EQ(db.parallel[0].size, 0x400000u);
    EXPECT_EQ(db.lookupParallel(0x01, 0xF6), 0u);
    EXPECT_EQ(db.parallel[1].manufacturerId, 0x12);  // "0x12" and consecutive commas
    EXPECT_EQ(db.parallel[1].deviceId, 0x34);
    EXPECT_STREQ(db.parallel[1].name, "Twelve");
    // The built-in row for 01 F6 stays in the table, moved from position 0 to 2; the file's row
    // merely answers first. Only a repeat within the file is dropped.
    EXPECT_STREQ(db.parallel[2].name, "AMD(AM29LV320DT)");
    ASSERT_EQ(db.serial.size(), 8u);
    EXPECT_STREQ(db.serial[0].name, "Mine");
    EXPECT_EQ(db.serial[0].opChipErase, 0xC7);
    EXPECT_EQ(db.lookupSerial(0x20, 0x20, 0x15), 0u);
}

TEST(ChipDb, HeadersAndTheKeyWordMessage) {
    std::optional<std::string> message;
    // A lower-case first header: nothing from the file, no message.
    EXPECT_EQ(parsed("[flash]\r\n01, 02, 1000, 100, X\r\n", &message).parallel.size(), 92u);
    EXPECT_FALSE(message);
    // A third header: one message, the two sections kept, and its 16-field lines read as serial rows.
    const ChipDatabase db = parsed(
        "[Flash]\r\n01, 02, 1000, 100, A\r\n[ZP6650]\r\n"
        "11, 22, 33, 0, 1000, 100, 02, 03, D8, C7, 05, 01, 06, 06, 01, S1\r\n"
        "[Other]\r\n44, 55, 66, 0, 1000, 100, 02, 03, D8, C7, 05, 01, 06, 06, 01, S2\r\n",
        &message);
    ASSERT_TRUE(message);
    // The quote runs from the unknown header to the end of the text, not just to the end of its
    // line.
    EXPECT_EQ(
        *message,
        "[Other]\r\n44, 55, 66, 0, 1000, 100, 02, 03, D8, C7, 05, 01, 06, 06, 01, S2\r\n isn't key word");
    EXPECT_EQ(db.parallel.size(), 93u);
    ASSERT_EQ(db.serial.size(), 9u);
    EXPECT_STREQ(db.serial[1].name, "S2");
    // A second header that is not "[ZP6650]": the message, the parallel section runs on.
    const ChipDatabase db2 =
        parsed("[Flash]\r\n01, 02, 1000, 100, A\r\n[Zp6650]\r\n03, 04, 1000, 100, B\r\n", &message);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "[Zp6650]\r\n03, 04, 1000, 100, B\r\n isn't key word");
    EXPECT_EQ(db2.parallel.size(), 94u);
    EXPECT_EQ(db2.serial.size(), 7u);
}

// Sixty letters are cut to 47 and the name is still terminated, since the string built from it
// stops there. The text uses bare line feeds, where the other tests use CR LF.
TEST(ChipDb, NamesKeep47CharactersAndLineFeedFilesRead) {
    const std::string longName(60, 'N');
    const ChipDatabase db = parsed("[Flash]\n01, 02, 1000, 100, " + longName + "\n");
    ASSERT_EQ(db.parallel.size(), 93u);
    EXPECT_EQ(std::string(db.parallel[0].name), std::string(47, 'N'));
}

// A size no chip has would make a backup of nothing or one that never ends: the row
// is left out, naming its line, and the built-in row of those ids is found instead.
TEST(ChipDb, RowsWhoseSizeNoChipHasAreLeftOutNamingTheLine) {
    // Sizes are hexadecimal and 4000000, 64 MiB, is the largest allowed. 4000001 has sector size 1
    // so that the multiple rule cannot be what refuses it; 3FF000 leaves 1000 over when divided by
    // 2000. FFFFFFFF is no multiple of 2000 either, and its text shows that the limit is reported
    // first. A sector size of 0 has to be caught before any remainder is taken.
    struct Case {
        std::string row;
        std::string problem;
    } cases[] = {
        {"01, F6, 0, 2000, Zero", "size 0 is no chip size"},
        {"01, F6, FFFFFFFF, 2000, Huge", "size FFFFFFFF is above 64 MiB"},
        {"01, F6, 4000001, 1, Above", "size 4000001 is above 64 MiB"},
        {"01, F6, 3FF000, 2000, Odd", "size 3FF000 is not a multiple of the sector size 2000"},
        {"01, F6, 400000, 0, NoSector", "size 400000 is not a multiple of the sector size 0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const ChipDatabase db =
            parsed("[Flash]\r\n//// a comment\r\n" + c.row + "\r\n12, 34, 4000000, 10000, Big\r\n");
        EXPECT_EQ(db.refusedRows,
                  std::vector<std::string>{"Flashinf.ini line 3: " + c.problem + "; the row is left out"});
        ASSERT_EQ(db.parallel.size(), 93u);
        EXPECT_STREQ(db.parallel[0].name, "Big");  // 64 MiB is a size
        EXPECT_STREQ(db.parallel[db.lookupParallel(0x01, 0xF6)].name, "AMD(AM29LV320DT)");
    }
    // Serial rows pass the same checks, and line numbers run on across the sections. 400000 holds
    // 30000 twenty-one times, with 10000 left over.
    const ChipDatabase serial = parsed(
        "[Flash]\r\n[ZP6650]\r\n20, 20, 15, 00, 0, 10000, 02, 03, D8, C7, 05, 01, 06, 06, 01, Zero\r\n"
        "20, 20, 16, 00, 400000, 30000, 02, 03, D8, C7, 05, 01, 06, 06, 01, Odd\r\n");
    EXPECT_EQ(serial.refusedRows,
              (std::vector<std::string>{"Flashinf.ini line 3: size 0 is no chip size; the row is left out",
                                        "Flashinf.ini line 4: size 400000 is not a multiple of the sector "
                                        "size 30000; the row is left out"}));
    EXPECT_EQ(serial.serial.size(), 7u);
}

// The message goes through the installed dialogs, so a scripted set is put in place to count the
// boxes. Both loads run under it: a count of one also shows that the missing file raised none.
TEST(ChipDb, LoadShowsTheMessageOnceAndAMissingFileIsNoError) {
    ScriptedDialogs d;
    Dialogs* previous = setDialogs(&d);
    TempDir dir;
    EXPECT_EQ(LoadChipDatabase(dir.file("none.ini")).parallel.size(), 92u);
    writeFile(dir.file("Flashinf.ini"), "[Flash]\r\n[ZP6650]\r\n[X]\r\n[Y]\r\n");
    const ChipDatabase db = LoadChipDatabase(dir.file("Flashinf.ini"));
    // Put back before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // global would go on pointing at the destroyed d.
    setDialogs(previous);
    ASSERT_EQ(d.messageCount(), 1u);
    EXPECT_EQ(d.lastMessage()->caption, "Zeptool");
    // [X] and [Y] are both unknown, yet one message covers them, since the quote from [X] on takes
    // in [Y].
    EXPECT_EQ(d.lastMessage()->text, "[X]\r\n[Y]\r\n isn't key word");
    EXPECT_EQ(db.parallel.size(), 92u);
}

}  // namespace
}  // namespace zep::flash
