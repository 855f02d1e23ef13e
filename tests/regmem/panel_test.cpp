// The Register Access panel: single accesses with their replies, and the auto
// refresh table's cycle, log, files and states.
#include <filesystem>
#include <fstream>

#include "panel_fixture.h"
#include "support/reply_lengths.h"

namespace zep::regmem::test {
namespace {

using link::ckZP6610;
using link::ckZP6620;
using link::ckZP6630;

// Builds the expected log column: blanks up to 24 characters, and no cut for longer text. A header
// such as "ADSP DRAM (COMM) : 00001234" has 27 characters and passes through unchanged.
std::string field(const std::string& s) { return s + std::string(s.size() < 24 ? 24 - s.size() : 0, ' '); }

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// loaded on the next line. Binary mode keeps the line ends exactly as the test spells them.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// ---- single accesses ----------------------------------------------------------------

TEST_F(PanelTest, EmptyBoxesAreRefusedWithTheirMessages) {
    start(ckZP6620);
    panel.setAddrText("");
    EXPECT_EQ(panel.btnReadClick(), Sent::Nothing);
    EXPECT_EQ(lastMessage(), "Please assign the address!");
    panel.setAddrText("10");
    EXPECT_EQ(panel.btnWriteClick(), Sent::Nothing);
    EXPECT_EQ(lastMessage(), "Please assign the data!");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
    // Neither refusal may reach the port, so the check covers both clicks at once.
    EXPECT_EQ(sent(), "");
}

// A bit has no request of its own, so a write takes two steps: read the byte, change one bit, send
// the byte back. For "20.3" with data 1 the reply 00 becomes 00 | (1 << 3) = 08, which goes out
// behind the write code 83.
TEST_F(PanelTest, BitWriteReadsTheByteThenWritesItBack) {
    start(ckZP6630);
    setType(1);
    panel.setAddrText("20.3");
    panel.setDataText("1");
    EXPECT_EQ(panel.btnWriteClick(), Sent::Reply);
    EXPECT_EQ(sent(), "03 20");
    answer({0x00});
    EXPECT_EQ(sent(), "83 20 08");
    EXPECT_FALSE(access.state().pendingBitWrite);
    // A bit read shows 1 or 0 in red.
    panel.setDataText("");
    EXPECT_EQ(panel.btnReadClick(), Sent::Reply);
    EXPECT_EQ(sent(), "03 20");
    // Bit 3 of 08 is set, so the box shows 1 and not the byte.
    answer({0x08});
    EXPECT_EQ(panel.dataText(), "1");
    EXPECT_TRUE(panel.dataRed());
}

TEST_F(PanelTest, ByteInWordOfTheSharedMemory) {
    start(ckZP6610);
    // The base is set by hand so that the test needs no map. Without a known base an address such
    // as "2.1" is refused before anything is sent.
    access.state().shareMemoryBaseKnown = true;
    access.state().shareMemoryBase = 0x1000;
    setType(1);
    panel.setAddrText("2.1");
    EXPECT_EQ(panel.btnReadClick(), Sent::Reply);
    // The request carries a word number, the byte address divided by four: base 0x1000 plus 0x40
    // for block 2 is 0x1040, and 0x1040 / 4 is 0x410.
    EXPECT_EQ(sent(), "00 00 00 0D 00 00 04 10");
    answer({0x11, 0x22, 0x33, 0x44});
    // Bytes count from the end of the reply as it arrives: byte 1 is the fourth, 44, and byte 2
    // the third, 33.
    EXPECT_EQ(panel.dataText(), "44");
    // Byte 2 of the block is character pair 5-6 of the word; the new word goes back.
    panel.setAddrText("2.2");
    panel.setDataText("AB");
    EXPECT_EQ(panel.btnWriteClick(), Sent::Reply);
    EXPECT_EQ(sent(), "00 00 00 0D 00 00 04 10");
    answer({0x11, 0x22, 0x33, 0x44});
    // The word goes back in the order it came, with 33 replaced by AB. The other three bytes are
    // taken from the reply, which is why the write has to read first.
    EXPECT_EQ(sent(), "00 00 00 0C 00 00 04 10 11 22 AB 44");
    EXPECT_FALSE(panel.dataRed());
}

// Loading a map on ZP6610 sends a read at once, and its answer is kept as the base for later
// "block.byte" addresses. Until that answer is in, the state marks the base as requested and the
// next reply is taken for it.
TEST_F(PanelTest, MapLoadOnZP6610ReadsTheShareMemoryBase) {
    start(ckZP6610);
    panel.loadMap(std::string(ZEP_SIM_MAPS) + "/map.txt");
    EXPECT_EQ(sent(), "00 00 00 0D 00 04 80 10");
    answer({0x00, 0x30, 0x00, 0x00});
    EXPECT_TRUE(access.state().shareMemoryBaseKnown);
    // The base takes the first reply byte as its highest: 00 30 00 00 gives 0x00300000. A plain
    // read shows its word the other way round, 11 22 33 44 as 44332211.
    EXPECT_EQ(access.state().shareMemoryBase, 0x00300000u);
    // Picking a variable with "RISC DRAM" selected fills the box and reads it.
    setType(1);
    // The shorter text sends nothing and leaves no entry in the recent names, as the last check of
    // this test shows.
    EXPECT_EQ(panel.cbVNameChange("_bIRKey"), Sent::Nothing);
    EXPECT_EQ(panel.cbVNameChange("_bIRKey0"), Sent::Reply);
    EXPECT_EQ(panel.addrText(), "00120044");
    // 0x00120044 / 4 is 0x00048011, the word number in the request.
    EXPECT_EQ(sent(), "00 00 00 0D 00 04 80 11");
    EXPECT_EQ(panel.map().recentNames(), std::vector<std::string>{"_bIRKey0"});
}

// Some types switch off Read or Write: type 2 on ZP6610 the first, type 11 on ZP6620 the second.
// Applying another family's profile has to lift that, or the new family would start with a dead
// button.
TEST_F(PanelTest, AFamilyChangeEnablesReadAndWriteAgain) {
    start(ckZP6610);
    setType(2);  // "SPEED TEST"
    EXPECT_FALSE(panel.readEnabled());
    start(ckZP6620);
    EXPECT_TRUE(panel.readEnabled());
    setType(11);  // "PPSEL LO"
    EXPECT_FALSE(panel.writeEnabled());
    start(ckZP6630);
    EXPECT_TRUE(panel.writeEnabled());
}

TEST_F(PanelTest, TheScriptButtonsSelectAndTickLittleEndian) {
    // Auto Test and Remote Controller.
    for (void (RegPanel::*click)() : {&RegPanel::ATBtnClick, &RegPanel::btn_IRClick}) {
        // Each button starts from the opposite state, type 1 with little endian off, so the second
        // round cannot pass on what the first one left behind.
        start(ckZP6630);
        setType(1);
        panel.setLittleEndian(false);
        (panel.*click)();
        EXPECT_EQ(panel.typeIndex(), 0);
        EXPECT_TRUE(panel.littleEndian());
        EXPECT_TRUE(panel.regTypeVisible());
    }
}

// A Read whose reply has a length the space cannot be answered with shows no value:
// the "Error" box says why and the data box keeps its text.
class ReplyLengthPanel : public PanelTest,
                         public ::testing::WithParamInterface<zep::test::ReplyLengthCase> {};

// Runs one row of the shared length table: a read is sent, the board answers with the row's
// length, and the panel either shows the value in red or reports the mismatch. The row itself says
// which of the two is due and which text the value has.
TEST_P(ReplyLengthPanel, AReplyThatDoesNotFitIsReportedInTheErrorBox) {
    const zep::test::ReplyLengthCase& c = GetParam();
    start(c.chip);
    setType(c.code);
    panel.setAddrText("0");
    panel.setDataText("");
    (void)link.tmPollTimer();  // a quiet tick: the receiver knows where packets start
    ASSERT_EQ(panel.btnReadClick(), Sent::Reply);
    // Boxes raised before the answer are dropped, so the counts below speak of the reply alone.
    dialogs.records.clear();
    answer(c.payload());
    (void)link.tmPollTimer();  // the line rests after it, which confirms a length that is not sure
    if (c.fits()) {
        EXPECT_EQ(panel.dataText(), c.shown);
        EXPECT_TRUE(panel.dataRed());
        EXPECT_TRUE(dialogs.records.empty()) << lastMessage();
    } else {
        EXPECT_EQ(panel.dataText(), "");
        ASSERT_EQ(dialogs.records.size(), 1u);
        EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
        // The count is spelled in the singular for one byte, and the text after it depends on the
        // request, so the check compares the beginning only.
        const std::string answered = "The board answered with " + std::to_string(c.length) +
                                     (c.length == 1 ? " byte" : " bytes") + " where the request expects ";
        EXPECT_EQ(lastMessage().rfind(answered, 0), 0u) << lastMessage();
        EXPECT_NE(lastMessage().find("the reply is not shown"), std::string::npos) << lastMessage();
    }
}

// Each table row becomes a test with its own name and a fresh panel, so a failure names the chip
// and length case and leaves no state for the next one.
INSTANTIATE_TEST_SUITE_P(Table, ReplyLengthPanel, ::testing::ValuesIn(zep::test::ReplyLengthCases()),
                         [](const auto& info) { return zep::test::ReplyLengthCaseName(info.param); });

// A reply refused for its length was the answer the marks waited for: they go with
// it, and the next read shows its own value.
TEST_F(PanelTest, ARefusedReplyDropsTheMarksItWasFor) {
    // The five rows cover the marks that a request can leave behind: bit read, bit write, byte
    // read, byte write and the request for the shared-memory base. The bit rows get two bytes and
    // the ZP6610 rows one, lengths that their requests do not take.
    struct {
        const char* what;
        link::ChipKind chip;
        int type;
        const char* addr;
        const char* data;  // nullptr: a Read
        Bytes refused;     // a length the request is not answered with
    } cases[] = {
        {"bit read", ckZP6630, 1, "20.3", nullptr, {0x5A, 0x5A}},
        {"bit write", ckZP6630, 1, "20.3", "1", {0x5A, 0x5A}},
        {"byte read", ckZP6610, 1, "2.1", nullptr, {0x5A}},
        {"byte write", ckZP6610, 1, "2.1", "AB", {0x5A}},
        {"share memory base", ckZP6610, -1, nullptr, nullptr, {0x5A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.chip);
        (void)link.tmPollTimer();
        // The byte rows need a known base to get as far as sending. The same value also shows
        // later that a refused base reply leaves the old base in place.
        access.state().shareMemoryBaseKnown = true;
        access.state().shareMemoryBase = 0x1000;
        // Type -1 marks the row without an access of its own: loading the map is what sends its
        // request.
        if (c.type < 0) {
            panel.loadMap(std::string(ZEP_SIM_MAPS) + "/map.txt");
            ASSERT_TRUE(access.state().shareMemoryBaseRequested);
        } else {
            setType(c.type);
            panel.setAddrText(c.addr);
            if (c.data) panel.setDataText(c.data);
            ASSERT_EQ(c.data ? panel.btnWriteClick() : panel.btnReadClick(), Sent::Reply);
        }
        (void)sent();
        // Counted from here because the dialogs keep their records over all rounds of the loop;
        // the refusal must add exactly one box.
        const std::size_t before = dialogs.messageCount();
        answer(c.refused);
        EXPECT_EQ(dialogs.messageCount(), before + 1);
        EXPECT_FALSE(access.state().pendingBitRead);
        EXPECT_FALSE(access.state().pendingBitWrite);
        EXPECT_FALSE(access.state().pendingByteAccess);
        EXPECT_FALSE(access.state().shareMemoryBaseRequested);
        EXPECT_EQ(access.state().shareMemoryBase, 0x1000u);
        // An unrelated read of the first space after the receiver found its place again.
        (void)link.tmPollTimer();
        setType(0);
        panel.setAddrText("10");
        ASSERT_EQ(panel.btnReadClick(), Sent::Reply);
        (void)sent();
        const bool word = c.chip == ckZP6610;
        // The answer has the length this plain read expects. Had a mark survived, the reply would
        // be taken for the earlier access: a pending bit write, for instance, would send a byte
        // back, and a pending bit read would show one digit.
        answer(word ? Bytes{0x11, 0x22, 0x33, 0x44} : Bytes{0x5A});
        EXPECT_EQ(sent(), "");  // no bit or word written back
        EXPECT_EQ(panel.dataText(), word ? "44332211" : "5A");
    }
}

// The refresh's refusal drops them as well: here the shared-memory base's read,
// still out when a row's reply is refused.
TEST_F(PanelTest, ARefusedRowReplyDropsTheMarksToo) {
    start(ckZP6610);
    (void)link.tmPollTimer();
    // The map load's request for the base stays unanswered on purpose, so its mark is still set
    // when the row below is sent.
    panel.loadMap(std::string(ZEP_SIM_MAPS) + "/map.txt");
    ASSERT_TRUE(access.state().shareMemoryBaseRequested);
    setType(0);
    panel.setAddrText("10");
    AutoRefresh& r = panel.refresh();
    r.btnAddClick();
    r.chkARfshClick(true);
    r.btnRefreshClick();
    r.refTimerTimer();
    ASSERT_TRUE(r.awaitingReply());
    // One byte cannot answer a word read, so the refresh stops. The reply might have belonged to
    // either request, and therefore the mark for the base goes as well.
    answer({0x5A});
    EXPECT_FALSE(r.running());
    EXPECT_FALSE(access.state().shareMemoryBaseRequested);
    // Read is disabled while "Auto Refresh" is checked, so the box is cleared before the single
    // access.
    r.chkARfshClick(false);
    (void)link.tmPollTimer();
    ASSERT_EQ(panel.btnReadClick(), Sent::Reply);
    answer({0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(panel.dataText(), "44332211");
    // Had the mark stayed, 11 22 33 44 would have been taken as the base. The value shows in the
    // data box and the base is still unknown.
    EXPECT_FALSE(access.state().shareMemoryBaseKnown);
}

// The bit read takes its byte as the plain read of "8032 IDATA" takes it: the same
// lengths fit, and the bit comes from the byte the value holds.
TEST_F(PanelTest, TheBitReadFitsTheLengthsThePlainReadFits) {
    // Tries the lengths 1 to 9 on both chips, each first with the plain address "20" and then with
    // "20.3". The test holds no list of fitting lengths; it asks that both reads judge each length
    // alike.
    for (link::ChipKind chip : {ckZP6630, link::ckZP6640}) {
        for (std::size_t n = 1; n <= 9; ++n) {
            SCOPED_TRACE(std::to_string(static_cast<int>(chip)) + " length " + std::to_string(n));
            start(chip);
            setType(1);
            // The byte 08 last: bit 3 of the value whichever length fits.
            Bytes payload(n, 0x00);
            payload.back() = 0x08;
            // Index 0 holds the result of the plain read and index 1 that of the bit read, in the
            // order of the address list below.
            bool fits[2] = {};
            int i = 0;
            for (const char* addr : {"20", "20.3"}) {
                (void)link.tmPollTimer();
                panel.setAddrText(addr);
                // The box is emptied before each read, so the "1" checked further down can only
                // come from the bit read's own reply.
                panel.setDataText("");
                panel.clearLastShown();
                ASSERT_EQ(panel.btnReadClick(), Sent::Reply);
                answer(payload);
                fits[i++] = !panel.lastMismatch().has_value();
            }
            EXPECT_EQ(fits[1], fits[0]);
            if (fits[1]) {
                EXPECT_EQ(panel.dataText(), "1");
            }
        }
    }
}

// The lengths a mismatch names: a run of three or more as a range.
TEST(ReplyMismatchText, NamesTheExpectedLengthsWithRunsAsRanges) {
    using link::LengthBit;
    // Two neighbouring lengths stay a pair, "4 or 5", while three or more become a range: 2, 3, 4
    // and 8 read "2 to 4 or 8". The full set has a short form too, "1 to 31".
    const struct {
        link::ReplyLengths expected;
        const char* names;
    } cases[] = {
        {link::kAnyLength, "expects 1 to 31 bytes;"},
        {LengthBit(1), "expects 1 byte;"},
        {LengthBit(4), "expects 4 bytes;"},
        {LengthBit(1) | LengthBit(8), "expects 1 or 8 bytes;"},
        {LengthBit(4) | LengthBit(5), "expects 4 or 5 bytes;"},
        {LengthBit(2) | LengthBit(3) | LengthBit(4) | LengthBit(8), "expects 2 to 4 or 8 bytes;"},
        {LengthBit(1) | LengthBit(3) | LengthBit(4) | LengthBit(5) | LengthBit(31),
         "expects 1 or 3 to 5 or 31 bytes;"},
    };
    for (const auto& c : cases) {
        // The answered count stays at 2 in every row, even where the set holds 2; the function
        // words the text and does not decide whether a length fits.
        const std::string text = ReplyMismatchText(2, c.expected);
        EXPECT_EQ(text.rfind("The board answered with 2 bytes where the request ", 0), 0u) << text;
        // The semicolon in each expected text closes the list, so a text that names further
        // lengths after the right ones does not match.
        EXPECT_NE(text.find(c.names), std::string::npos) << text;
    }
    EXPECT_EQ(ReplyMismatchText(1, LengthBit(4)).rfind("The board answered with 1 byte where", 0), 0u);
}

// ---- the auto refresh table ----------------------------------------------------------

class RefreshTest : public PanelTest {
protected:
    // Adds a row the way the window does, through the boxes and the Add button. Data that is not
    // empty makes it a write row, and empty data a read row.
    void addRow(int type, const std::string& addr, const std::string& data = {}) {
        // The type goes first: its click also puts the register type back to "N", so a register
        // type chosen before addRow does not reach the row.
        setType(type);
        panel.setAddrText(addr);
        panel.setDataText(data);
        r().setWriteOption(!data.empty());
        r().btnAddClick();
    }
    AutoRefresh& r() { return panel.refresh(); }
};

// A pick on the 8032 families selects the symbol's space and fills the box: the name
// goes with the box, also while "Auto Refresh" is checked, and a register type chosen
// for "8032 XDATA" stays while the pick leaves the space as it was.
TEST_F(RefreshTest, APickOnThe8032FamiliesKeepsItsNameAndTheRegisterType) {
    // A bit variable such as _fgMainBusy moves the panel to type 1 and fills in "0020.0", while an
    // XDATA variable moves it to type 0 with "0402". The start type varies, so both a changed and
    // an unchanged space are covered.
    struct {
        link::ChipKind chip;
        int typeBefore;
        const char* name;
        const char* addr;  // the box and the new row's Addr
        int typeAfter;
    } cases[] = {
        {ckZP6630, 0, "_bIRKey0", "0402", 0},       {ckZP6630, 1, "_bIRKey0", "0402", 0},
        {ckZP6630, 0, "_fgMainBusy", "0020.0", 1},  {link::ckZP6640, 0, "_bIRKey0", "0402", 0},
        {link::ckZP6640, 1, "_bIRKey0", "0402", 0}, {link::ckZP6640, 1, "_fgMainBusy", "0020.0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.chip)) + " " + c.name + " from " +
                     std::to_string(c.typeBefore));
        start(c.chip);
        panel.loadMap(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
        setType(c.typeBefore);
        // A foreign address stands in the box first, so the expected one can only come from the
        // pick.
        panel.setAddrText("1234");
        r().chkARfshClick(true);
        (void)panel.cbVNameChange(c.name);
        EXPECT_EQ(panel.typeIndex(), c.typeAfter);
        EXPECT_EQ(panel.addrText(), c.addr);
        EXPECT_TRUE(panel.nameApplies());
        r().btnAddClick();
        ASSERT_EQ(r().rowCount(), 1);
        EXPECT_EQ(r().rows()[0].addr, c.addr);
        // The row takes the name only while nameApplies holds, which is why that is checked before
        // Add.
        EXPECT_EQ(r().rows()[0].name, c.name);
        r().chkARfshClick(false);
    }
    // Without the box: "F3" on "8032 XDATA" reads the XDATA variable with code 72 and
    // stays chosen; a pick that changes the space to XDATA puts it back to "N".
    start(ckZP6630);
    panel.loadMap(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    setType(0);
    // Set after setType, whose click would put it back to "N". The same order is needed in the
    // second half below.
    panel.setRegType(1);
    (void)sent();
    EXPECT_EQ(panel.cbVNameChange("_bIRKey0"), Sent::Reply);
    EXPECT_EQ(sent(), "48 01 02 00");
    EXPECT_EQ(panel.regType(), 1);
    setType(1);
    panel.setRegType(1);
    EXPECT_EQ(panel.cbVNameChange("_bIRKey0"), Sent::Reply);
    // The pick left type 1 for XDATA, so the register type fell back to "N" and the plain read
    // code 00 goes out with the address 0402.
    EXPECT_EQ(sent(), "00 04 02");
    EXPECT_EQ(panel.regType(), 0);
    EXPECT_TRUE(panel.regTypeVisible());
}

// Follows the handshake of a refresh: a tick sends one row's read and switches the timer off, and
// the reply fills the row and switches it on again. A pass is counted, and its line logged, when
// the last row is answered.
TEST_F(RefreshTest, ReadRowsWaitForTheirRepliesAndEachPassIsLogged) {
    start(ckZP6620);
    addRow(0, "10");
    addRow(0, "20");
    r().chkARfshClick(true);
    r().btnRefreshClick();
    ASSERT_TRUE(r().running());
    r().refTimerTimer();
    EXPECT_EQ(sent(), "00 00 10");
    // With the timer off no second read can go out while this one waits, so a reply can belong to
    // one row only.
    EXPECT_FALSE(r().timerOn());
    answer({0xAA});
    EXPECT_TRUE(r().timerOn());
    r().refTimerTimer();
    EXPECT_EQ(sent(), "00 00 20");
    answer({0xBB});
    EXPECT_EQ(r().passes(), 1);
    r().refTimerTimer();
    EXPECT_EQ(sent(), "00 00 10");
    // Stop while row 1 waits: its field is empty again, and the log closes.
    r().btnRfStopClick();
    EXPECT_FALSE(r().logOpen());
    // Four lines: an empty one, the headers, the finished pass with AA and BB, and the line of the
    // pass that Stop broke off. That last line has one blank field, because row 1 was cleared when
    // its new read went out.
    EXPECT_EQ(logText(), "\r\n" + field("8032 XDATA : 10") + field("8032 XDATA : 20") + "\r\n" + field("AA") +
                             field("BB") + "\r\n" + field("") + "\r\n");
    // A late reply is not taken for the next row.
    answer({0xCC});
    // The reply to the stopped read comes after Stop and is dropped; row 1 stays empty and does
    // not take CC.
    EXPECT_EQ(r().rows()[0].data, "");
}

TEST_F(RefreshTest, StopRightAfterAPassWritesAnExtraBlankField) {
    start(ckZP6630);
    addRow(6, "00001234");
    r().chkARfshClick(true);
    r().btnRefreshClick();
    r().refTimerTimer();
    // Code 17 is followed by the address in four bytes, highest first.
    EXPECT_EQ(sent(), "17 00 00 12 34");
    // The four bytes are shown with the last one highest: 01 02 03 04 becomes 04030201.
    answer({0x01, 0x02, 0x03, 0x04});
    r().btnRfStopClick();
    // The 27-character header field gets no blanks.
    EXPECT_EQ(logText(), "\r\nADSP DRAM (COMM) : 00001234\r\n" + field("04030201") + "\r\n" +
                             field("04030201") + field("") + "\r\n");
}

// With no rows in the table, an address box of four values separated by commas is enough to start:
// each tick sends them behind the code 8C. No reply is awaited, so two ticks in a row send two
// requests.
TEST_F(RefreshTest, CommaFormAloneWritesAtEveryTick) {
    start(ckZP6620);
    panel.setAddrText("1");
    r().chkARfshClick(true);
    r().btnRefreshClick();
    EXPECT_FALSE(r().running());  // empty table, plain address
    panel.setAddrText("1,2,3,4");
    r().btnRefreshClick();
    ASSERT_TRUE(r().running());
    r().refTimerTimer();
    r().refTimerTimer();
    EXPECT_EQ(sent(), "8C 01 02 03 04 8C 01 02 03 04");
    r().btnRfStopClick();
    // There are no rows to name, so the header line is empty and Stop leaves one line with a
    // single blank field.
    EXPECT_EQ(logText(), "\r\n\r\n" + field("") + "\r\n");
}

// Mixes the two kinds of row: the bit read holds the timer until its reply is in, while the plain
// write is done as soon as it is sent. The cursor then stands one past the last row, at 3, and the
// next tick begins again with row 1.
TEST_F(RefreshTest, WriteRowsGoOnAtOnceAndBitRowsWait) {
    start(ckZP6630);
    addRow(1, "20.3");      // bit read
    addRow(0, "40", "5A");  // plain write: no reply
    r().chkARfshClick(true);
    r().btnRefreshClick();
    r().refTimerTimer();
    EXPECT_EQ(sent(), "03 20");
    answer({0x08});
    EXPECT_EQ(r().rows()[0].data, "1");
    r().refTimerTimer();
    EXPECT_EQ(sent(), "80 00 40 5A");
    EXPECT_TRUE(r().timerOn());
    EXPECT_EQ(r().cursor(), 3);
    r().refTimerTimer();
    EXPECT_EQ(sent(), "03 20");
    r().btnRfStopClick();
    // The pass ended on a write: no pass line.
    const std::string log = logText();
    // The three line ends are those of the empty first line, the header line and the line Stop
    // writes. A pass line would make it four.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

// These writes are treated like reads as far as waiting goes, but their answer is thrown away. The
// plain read in row 2 shows that the order of requests and replies is still right afterwards.
TEST_F(RefreshTest, AnAnsweredWriteRowWaitsForItsAnswerAndDropsIt) {
    // ZP6610 "SPEED TEST" and "EEPROM" writes are answered by the board.
    struct {
        int type;
        const char* addr;
        const char* data;
        // In the first row the data goes out lowest byte first, 12345678 as 78 56 34 12. In the
        // second the last word carries 50 00 10 from the address and the data byte AB.
        const char* request;
    } cases[] = {
        {2, "8", "12345678", "00 00 00 0A 00 00 00 08 78 56 34 12"},
        {8, "50001000", "AB", "00 00 00 0F 50 00 10 AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        start(ckZP6610);
        addRow(c.type, c.addr, c.data);
        addRow(0, "10");  // "RISC  REG"
        r().chkARfshClick(true);
        r().btnRefreshClick();
        ASSERT_TRUE(r().running());
        (void)sent();
        r().refTimerTimer();
        EXPECT_EQ(sent(), c.request);
        EXPECT_TRUE(r().awaitingReply());
        // No read goes out while the answer is due: it would take the answer for its own.
        r().refTimerTimer();
        EXPECT_EQ(sent(), "");
        answer({0x99, 0x88, 0x77, 0x66});
        // Had the answer been stored, the next pass would write 66778899 and no longer the data
        // the user entered.
        EXPECT_EQ(r().rows()[0].data, c.data);  // the answer is not written next time
        EXPECT_EQ(r().cursor(), 2);
        r().refTimerTimer();
        EXPECT_EQ(sent(), "00 00 00 00 00 00 00 04");  // the word at byte address 10
        answer({0x11, 0x22, 0x33, 0x44});
        EXPECT_EQ(r().rows()[1].data, "44332211");
        // The pass counts once the read in row 2 is answered, and the tick after it repeats the
        // write with its first data.
        EXPECT_EQ(r().passes(), 1);
        r().refTimerTimer();
        EXPECT_EQ(sent(), c.request);
        r().chkARfshClick(false);
    }
}

// A row is checked when its turn comes and not when it is added or the refresh starts. The refusal
// names the row, sends nothing and gives the Start button back, as the box is still checked.
TEST_F(RefreshTest, RowsTheSingleAccessWouldRefuseStopTheRefresh) {
    start(ckZP6620);
    addRow(0, "3.10", "1");  // dotted, but not "DRAM (BYTE)"
    r().chkARfshClick(true);
    r().btnRefreshClick();
    r().refTimerTimer();
    EXPECT_FALSE(r().running());
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(lastMessage(),
              "Row 1: the address \"3.10\" cannot be accessed in this memory space; the refresh stops.");
    EXPECT_TRUE(r().buttons().start);
}

// An impossible write is no reason to stop: the tick uses up the row without sending, the timer
// stays on and the cursor moves to row 2. Two passes are run to show that the note is not
// repeated.
TEST_F(RefreshTest, AWriteRowWithoutAWriteFormSendsNothingAndThePassGoesOn) {
    start(ckZP6620);
    addRow(11, "10", "5");  // "PPSEL LO" has no write form
    addRow(0, "20");
    r().chkARfshClick(true);
    r().btnRefreshClick();
    (void)sent();
    const std::size_t before = dialogs.messageCount();
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        r().refTimerTimer();
        EXPECT_EQ(sent(), "");
        ASSERT_TRUE(r().running());
        EXPECT_TRUE(r().timerOn());
        // Nothing was sent, so there is no reply to wait for, and the next tick can take row 2 at
        // once.
        EXPECT_EQ(r().cursor(), 2);
        r().refTimerTimer();
        EXPECT_EQ(sent(), "00 00 20");
        answer({0x5A});
        EXPECT_EQ(r().passes(), pass);
    }
    r().btnRfStopClick();
    EXPECT_EQ(dialogs.messageCount(), before);
    // Said once in the log, before the first pass line.
    EXPECT_EQ(logText(),
              "\r\n" + field("PPSEL LO : 10") + field("8032 XDATA : 20") + "\r\n" +
                  "Row 1: space \"PPSEL LO\" has no write form on this chip family; the row is not "
                  "written.\r\n" +
                  field("5") + field("5A") + "\r\n" + field("5") + field("5A") + "\r\n" + field("5") +
                  field("5A") + field("") + "\r\n");
}

// Picking a variable reads it only where "Read" could, as the address step: a row
// waiting for its reply keeps it.
TEST_F(RefreshTest, APickWhileARowWaitsLeavesTheReplyToTheRow) {
    // In each case the row waits for its reply when the variable is picked. The pick may fill the
    // address box but must not send, because the next reply would then have two requests to
    // answer.
    struct {
        link::ChipKind chip;
        const char* map;
        int type;  // of the row and the pick
        const char* name;
        const char* addr;  // the box after the pick
        // The row's address 10 is a byte address. On ZP6610 the request holds the word number,
        // 0x10 / 4 = 4.
        const char* rowRead;
        Bytes reply;
        const char* rowData;
    } cases[] = {
        {ckZP6620, "zepfw.M51", 0, "_bIRKey0", "00000402", "00 00 10", {0x77}, "77"},
        {ckZP6630, "zepfw.M51", 0, "_bIRKey0", "0402", "00 00 10", {0x77}, "77"},
        {ckZP6610,
         "map.txt",
         1,
         "_bIRKey0",
         "00120044",
         "00 00 00 0D 00 00 00 04",
         {0x77, 0, 0, 0},
         "00000077"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" on ") + std::to_string(static_cast<int>(c.chip)));
        start(c.chip);
        panel.loadMap(std::string(ZEP_SIM_MAPS) + "/" + c.map);
        (void)link.tmPollTimer();
        addRow(c.type, "10");
        r().chkARfshClick(true);
        r().btnRefreshClick();
        (void)sent();
        r().refTimerTimer();
        EXPECT_EQ(sent(), c.rowRead);
        ASSERT_TRUE(r().awaitingReply());
        // Emptied so that the check after the reply can tell whether the value went to the row or
        // to the box.
        panel.setDataText("");
        EXPECT_EQ(panel.cbVNameChange(c.name), Sent::Nothing);
        EXPECT_EQ(panel.addrText(), c.addr);
        EXPECT_EQ(sent(), "");
        answer(c.reply);
        EXPECT_EQ(r().rows()[0].data, c.rowData);
        EXPECT_EQ(panel.dataText(), "");
        r().chkARfshClick(false);
    }
}

// One wrong length ends the refresh for good, with a single box and an empty row. Going on would
// repeat the same box at each pass.
TEST_F(RefreshTest, AReplyThatIsNotTheRowsAnswerStopsTheRefreshOnce) {
    start(ckZP6620);
    addRow(0, "10");
    r().chkARfshClick(true);
    r().btnRefreshClick();
    r().refTimerTimer();
    answer({0x01, 0x02, 0x03});  // three bytes for a one-byte XDATA read
    EXPECT_FALSE(r().running());
    EXPECT_EQ(dialogs.messageCount(), 1u);
    EXPECT_EQ(r().rows()[0].data, "");
}

TEST_F(RefreshTest, ButtonsInTheThreeStates) {
    start(ckZP6620);
    addRow(0, "10");
    // While "Auto Refresh" is not checked all the table's buttons are off and Read belongs to the
    // single access; checking the box turns this round.
    EXPECT_EQ(r().buttons(), RefreshButtons{});
    EXPECT_TRUE(panel.readEnabled());
    r().chkARfshClick(true);
    EXPECT_FALSE(panel.readEnabled());
    RefreshButtons ready;
    ready.add = ready.clearAll = ready.clearData = ready.clearFile = ready.start = ready.load = ready.save =
        ready.speed = true;
    // The table has one row, so a click on row 2 selects nothing and Remove and Insert stay off.
    // The click on row 1 below switches them on.
    r().sgARegMouseDown(2, 1);
    EXPECT_EQ(r().buttons(), ready);
    r().sgARegMouseDown(1, 0);
    ready.remove = ready.insert = true;
    EXPECT_EQ(r().buttons(), ready);
    r().btnRefreshClick();
    RefreshButtons running;
    // While it runs, only what leaves the set of rows alone is allowed: Stop, the two Clear
    // buttons and the speed. Clear All, Load, Add, Insert and Remove would change the rows under
    // the cursor.
    running.stop = running.clearData = running.clearFile = running.speed = true;
    EXPECT_EQ(r().buttons(), running);
    r().chkARfshClick(false);
    // Clearing the box stops a running refresh by itself, without a click on Stop.
    EXPECT_FALSE(r().running());
    EXPECT_EQ(r().buttons(), RefreshButtons{});
    EXPECT_TRUE(panel.readEnabled());
}

// The register type is stored per row, apart from the visible columns, so inserting and removing
// must move it along with its row.
TEST_F(RefreshTest, AddInsertRemoveAndTheRowLimit) {
    start(ckZP6630);
    setType(0);
    panel.setRegType(2);
    addRow(0, "10");
    EXPECT_EQ(r().registerType(1), 0);  // rgTypeClick put cbRegType back to "N"
    panel.setRegType(2);
    // Add is clicked directly here; addRow would select the type again and lose the register type
    // just set.
    r().btnAddClick();
    EXPECT_EQ(r().registerType(2), 2);
    r().chkARfshClick(true);
    r().sgARegMouseDown(1, 0);
    panel.setAddrText("99");
    r().btnInsertClick();
    EXPECT_EQ(r().rows()[0].addr, "99");
    EXPECT_EQ(r().rows()[2].no, "3");
    // The inserted row pushes the others down by one: the register type 2 of the former row 2 is
    // now found at row 3, and the numbers in the first column are written anew.
    EXPECT_EQ(r().registerType(3), 2);
    r().sgARegMouseDown(2, 0);
    r().btnRemoveClick();
    EXPECT_EQ(r().rowCount(), 2);
    EXPECT_EQ(r().rows()[1].no, "2");
    while (r().rowCount() < 30) r().btnAddClick();
    // The table holds 30 rows at most, and this is the 31st. Insert is held to the same limit,
    // with a line end after its message that Add does not have.
    r().btnAddClick();
    EXPECT_EQ(lastMessage(), "Too many rows at the same time!!!");
    r().sgARegMouseDown(1, 0);
    r().btnInsertClick();
    EXPECT_EQ(lastMessage(), "Too many rows at the same time!!!\n");
    EXPECT_EQ(r().rowCount(), 30);
}

TEST_F(RefreshTest, SaveAndLoadWithNames) {
    start(ckZP6630);
    r().chkARfshClick(true);
    ASSERT_TRUE(r().saveTo(dir.file("empty.tab")));
    // Asked for "empty.tab", the save writes "empty.txt": the extension is replaced. A table
    // without rows still gives one line, six empty fields and a 0.
    std::ifstream f(dir.file("empty.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), ", , , , , , 0\r\n");

    // Load needs a map; names take their address from it.
    r().btnRfLoadClick();
    EXPECT_EQ(lastMessage(), "Please open .M51 file first!");
    writeFile(dir.file("fw.M51"), "SYMBOL TABLE OF MODULE\r\n  X:0400H         PUBLIC        cnt\r\n");
    panel.loadMap(dir.file("fw.M51"));
    // The lines mix what a load meets: a comment, a line with too few fields, both kinds of line
    // end, a name the map does not have and a last line without an end. Of the four full lines
    // three become rows.
    writeFile(dir.file("t.txt"),
              "//// saved table\r\n3, R, 8032 XDATA, 1234, , cnt, 1\r\n4, W, 8032 IDATA, 20, 5, , 0\n"
              "short, line\r\n9, R, 8032 XDATA, 1, , nope, 0\r\n1, R, 8032 XDATA, 2, , , 0");
    r().loadFrom(dir.file("t.txt"));
    ASSERT_EQ(r().rowCount(), 3);
    EXPECT_EQ(r().rows()[0].no, "3");
    // The file says 1234, but the row names cnt, and the map's address 0400 wins. The row number 3
    // is kept as the file has it.
    EXPECT_EQ(r().rows()[0].addr, "0400");
    EXPECT_EQ(r().registerType(1), 1);
    EXPECT_EQ(r().rows()[1].data, "5");
    EXPECT_EQ(lastMessage(), "Can't find variable nope");
    EXPECT_EQ(r().gridLines(), 3);

    // More than 30 rows: the first 30 are kept, and it is said.
    std::string many;
    for (int i = 1; i <= 31; ++i) many += std::to_string(i) + ", R, 8032 XDATA, 10, , , 0\r\n";
    writeFile(dir.file("many.txt"), many);
    r().loadFrom(dir.file("many.txt"));
    EXPECT_EQ(r().rowCount(), 30);
    EXPECT_EQ(lastMessage(), "Too many rows at the same time!!!");

    r().loadFrom(dir.file("missing.txt"));
    EXPECT_EQ(lastMessage(), "Fail to read file " + dir.file("missing.txt"));
}

// A file may hold what the panel itself would not let a user add. Each case puts such a line
// between two good ones: the load stops there with a message, row 1 stays and row 3 is not read.
TEST_F(RefreshTest, LoadRefusesARowAddWouldNotMakeAndKeepsTheRowsBeforeIt) {
    start(ckZP6630);
    writeFile(dir.file("fw.M51"), "SYMBOL TABLE OF MODULE\r\n  X:0400H         PUBLIC        cnt\r\n");
    panel.loadMap(dir.file("fw.M51"));
    const std::string first = "1, R, 8032 XDATA, 10, , , 0\r\n";
    const std::string last = "3, R, 8032 XDATA, 30, , , 0\r\n";
    struct {
        const char* row;      // the second line of the file
        const char* message;  // nullptr: taken
    } cases[] = {
        {"2, r, 8032 XDATA, 20, 5A, , 0",
         "Row 2: the R/W \"r\" is neither \"R\" nor \"W\"; the load stops here."},
        {"2, Read, 8032 XDATA, 20, , , 0",
         "Row 2: the R/W \"Read\" is neither \"R\" nor \"W\"; the load stops here."},
        {"2, , 8032 XDATA, 20, 5A, , 0",
         "Row 2: the R/W \"\" is neither \"R\" nor \"W\"; the load stops here."},
        {"2, W, 8032 XDATA, 20, , , 0",
         "Row 2: the Data \"\" of a write row is not 1 to 8 hexadecimal digits; the load stops here."},
        {"2, W, 8032 XDATA, 20, 5G, , 0",
         "Row 2: the Data \"5G\" of a write row is not 1 to 8 hexadecimal digits; the load stops here."},
        {"2, W, 8032 XDATA, 20, 123456789, , 0",
         "Row 2: the Data \"123456789\" of a write row is not 1 to 8 hexadecimal digits; the load stops "
         "here."},
        {"2, R, 8032 XDATA, 20, , , 3",
         "Row 2: the register type \"3\" is not 0, 1 or 2 (\"N\", \"F3\", \"F2\"); the load stops here."},
        {"2, W, 8032 XDATA, 20, 5A, , 255",
         "Row 2: the register type \"255\" is not 0, 1 or 2 (\"N\", \"F3\", \"F2\"); the load stops here."},
        {"2, W, 8032 XDATA, 20, 5a, , 2", nullptr},
        {"2, W, 8032 XDATA, 20, DEADBEEF, , 0", nullptr},
        {"2, R, 8032 XDATA, 20, 77, , 1", nullptr},  // a read's Data is its last value
        {"2, W, 8032 IDATA, 20, 5A, , 7", nullptr},  // only "8032 XDATA" rows have the register type
    };
    r().chkARfshClick(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        writeFile(dir.file("t.txt"), first + c.row + "\r\n" + last);
        // The messages are counted per case, as the records grow over the whole loop. A line that
        // is taken must add none.
        const std::size_t before = dialogs.messageCount();
        r().loadFrom(dir.file("t.txt"));
        if (!c.message) {
            EXPECT_EQ(dialogs.messageCount(), before);
            EXPECT_EQ(r().rowCount(), 3);
            continue;
        }
        ASSERT_EQ(dialogs.messageCount(), before + 1);
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
        ASSERT_EQ(r().rowCount(), 1);
        EXPECT_EQ(r().rows()[0].addr, "10");
        // The refused row is never sent: the pass reads row 1 alone.
        r().btnRefreshClick();
        ASSERT_TRUE(r().running());
        (void)sent();
        r().refTimerTimer();
        answer({0x01});
        r().refTimerTimer();
        // Two ticks send the same read twice: the table ends after row 1, so each pass consists of
        // that row.
        EXPECT_EQ(sent(), "00 00 10 00 00 10");
        r().btnRfStopClick();
    }
    // The register types that are taken reach the rows.
    writeFile(dir.file("t.txt"), "1, R, 8032 XDATA, 10, , , 2\r\n2, W, 8032 XDATA, 20, 5A, , 1x\r\n");
    r().loadFrom(dir.file("t.txt"));
    ASSERT_EQ(r().rowCount(), 2);
    EXPECT_EQ(r().registerType(1), 2);
    // The digits at the start count and the rest is passed over, so "1x" gives register type 1.
    EXPECT_EQ(r().registerType(2), 1);
}

TEST_F(PanelTest, AMapLoadThatLeftOutLongLinesSaysHowManyOnce) {
    start(ckZP6630);
    const std::string head = "SYMBOL TABLE OF MODULE\r\n  X:0400H PUBLIC cnt\r\n";
    // The text before the name has 17 characters, so with 250 more the line has 267. The cut after
    // 254 falls inside the name, and half a name would be a wrong symbol.
    const std::string split = "  X:0410H PUBLIC " + std::string(250, 'n') + "\r\n";  // cut inside the name
    // This line is too long as well, but its name ends at character 21. The cut takes only blanks
    // and the x, so the symbol is kept and not counted.
    const std::string kept = "  X:0420H PUBLIC tail " + std::string(250, ' ') + "x\r\n";
    struct {
        std::string text;
        const char* note;  // nullptr: no box
    } cases[] = {
        {head + kept, nullptr},
        {head + split + kept,
         "1 symbol line of the map is longer than 254 characters, and the cut split its name or value: that "
         "symbol was left out of the variable list."},
        {head + split + split + kept + split,
         "3 symbol lines of the map are longer than 254 characters, and the cut split their name or value: "
         "those symbols were left out of the variable list."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note ? c.note : "none");
        writeFile(dir.file("fw.M51"), c.text);
        const std::size_t before = dialogs.messageCount();
        panel.loadMap(dir.file("fw.M51"));
        // Both symbols must be found in each case: a line left out does not end the reading of the
        // lines after it.
        EXPECT_TRUE(panel.FindSymbol("cnt"));
        EXPECT_TRUE(panel.FindSymbol("tail"));
        ASSERT_EQ(dialogs.messageCount(), before + (c.note ? 1 : 0));
        if (c.note) {
            EXPECT_EQ(lastMessage(), c.note);
            EXPECT_EQ(dialogs.lastMessage()->caption, "");
            EXPECT_EQ(dialogs.lastMessage()->flags, mb::Ok | mb::IconWarning);
        }
    }
    // A listener hears the note instead of the box.
    std::vector<std::string> heard;
    // The listener holds a reference to a local list, which is enough because the last map load of
    // this test follows right below.
    panel.setMapNoteListener([&](const std::string& note) { heard.push_back(note); });
    const std::size_t before = dialogs.messageCount();
    panel.loadMap(dir.file("fw.M51"));
    EXPECT_EQ(dialogs.messageCount(), before);
    // The file still holds the text of the last case, hence that case's note with its three lines.
    EXPECT_EQ(heard, std::vector<std::string>{cases[2].note});
}

// Loading accepts a type name of another family, and the check comes at Start. The row is
// therefore in the table, but the refresh does not run and the message names both row and type.
TEST_F(RefreshTest, ATypeTheListDoesNotHaveKeepsTheRefreshFromStarting) {
    start(ckZP6620);
    writeFile(dir.file("fw.M51"), "SYMBOL TABLE OF MODULE\r\n  X:0400H         PUBLIC        cnt\r\n");
    panel.loadMap(dir.file("fw.M51"));
    writeFile(dir.file("t.txt"), "1, R, ADSP Reg, 10, , , 0\r\n");
    r().chkARfshClick(true);
    r().loadFrom(dir.file("t.txt"));
    r().btnRefreshClick();
    EXPECT_FALSE(r().running());
    EXPECT_EQ(
        lastMessage(),
        "Row 1: the Type \"ADSP Reg\" is not in the \"Type\" list of this chip family; the refresh does not "
        "start.");
}

TEST_F(RefreshTest, ANewRowNamesTheVariableOnlyWhileTheBoxShowsIt) {
    start(ckZP6620);
    panel.loadMap(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    (void)panel.cbVNameChange("_bIRKey0");
    r().btnAddClick();
    EXPECT_EQ(r().rows()[0].name, "_bIRKey0");
    EXPECT_EQ(r().rows()[0].addr, "00000402");
    // Typed over, the box no longer shows the variable: a row with its name would
    // take the variable's address again at the next load.
    panel.setAddrText("0010");
    // The box now holds 0010, which is not the address of the picked variable, so the row gets an
    // empty name and keeps its typed address.
    r().btnAddClick();
    EXPECT_EQ(r().rows()[1].name, "");
}

// Some addresses are refused with a message of their own. The refresh must stop without adding its
// general "cannot be accessed" text, so each case allows exactly one box and no bytes on the line.
TEST_F(RefreshTest, ARowRefusedWithItsOwnMessageShowsThatMessageAlone) {
    struct {
        link::ChipKind chip;
        const char* map;  // loaded first, or nullptr
        const char* addr;
        const char* message;
    } cases[] = {
        {ckZP6610, nullptr, "2.1", "Please open map.txt firstly !"},
        {ckZP6610, "map.txt", "2.1", "Please select 'RISC DRAM'"},  // the base read not answered yet
        {ckZP6630, nullptr, "20.9", "The bit number after \".\" must be 0 to 7."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr + std::string(c.map ? " with a map" : ""));
        start(c.chip);
        // The map load sends the request for the base, which this test leaves unanswered; the map
        // is there, but the base is not known yet.
        if (c.map) panel.loadMap(std::string(ZEP_SIM_MAPS) + "/" + c.map);
        addRow(1, c.addr);
        r().chkARfshClick(true);
        r().btnRefreshClick();
        ASSERT_TRUE(r().running());
        (void)sent();
        const std::size_t before = dialogs.messageCount();
        r().refTimerTimer();
        EXPECT_FALSE(r().running());
        EXPECT_EQ(dialogs.messageCount(), before + 1);
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(sent(), "");
        r().chkARfshClick(false);
    }
}

TEST_F(RefreshTest, StopWhileARowWaitsDropsItsMarks) {
    struct {
        link::ChipKind chip;
        const char* row;  // a bit read, a byte-in-word read
        std::vector<std::uint8_t> reply;
        const char* shown;  // by the plain read after Stop
    } cases[] = {
        {ckZP6630, "20.3", {0x5A}, "5A"},
        {ckZP6610, "2.1", {0x11, 0x22, 0x33, 0x44}, "44332211"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        start(c.chip);
        // Needed for "2.1", which is refused without a base and would leave no mark to drop. The
        // bit row does not use it.
        access.state().shareMemoryBaseKnown = true;
        access.state().shareMemoryBase = 0x1000;
        addRow(1, c.row);
        r().chkARfshClick(true);
        r().btnRefreshClick();
        r().refTimerTimer();
        ASSERT_TRUE(r().awaitingReply());
        // One of the two marks is set, depending on the row: a bit read on ZP6630, a byte access
        // on ZP6610.
        EXPECT_TRUE(access.state().pendingBitRead || access.state().pendingByteAccess);
        r().btnRfStopClick();
        EXPECT_FALSE(access.state().pendingBitRead);
        EXPECT_FALSE(access.state().pendingByteAccess);
        // The next single access's reply is its own value, not the row's bit or byte.
        r().chkARfshClick(false);
        setType(0);
        panel.setAddrText("10");
        ASSERT_EQ(panel.btnReadClick(), Sent::Reply);
        // With a mark left over the box would show a part of the value: bit 3 of 5A, which is 1,
        // or 44 out of the word.
        answer(c.reply);
        EXPECT_EQ(panel.dataText(), c.shown);
    }
}

// The cases run on one panel, so the 250 of the first must survive the five refused texts after
// it. The text itself is kept as typed in each case, and "0100" is read as decimal 100.
TEST_F(RefreshTest, ARefreshTimeThatIsNotAPositiveNumberIsIgnored) {
    start(ckZP6620);
    r().chkARfshClick(true);
    struct {
        const char* text;
        int interval;  // afterwards
    } cases[] = {
        {"250", 250}, {"0", 250},     {"0000", 250}, {"", 250},
        {"1a", 250},  {"12345", 250}, {"0100", 100}, {"4000", 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        r().eShowTimeChange(c.text);
        EXPECT_EQ(r().interval(), c.interval);
        EXPECT_EQ(r().showTimeText(), c.text);
    }
}

TEST_F(RefreshTest, AFailedSaveLeavesTheOldFile) {
    start(ckZP6620);
    addRow(0, "10");
    r().chkARfshClick(true);
    const std::string path = dir.file("t.txt");
    // The save goes through a file named like the target with ".tmp" added, which is gone again
    // after a success. The old file is thus replaced only by a complete new one.
    ASSERT_TRUE(r().saveTo(path));
    const std::string old = "1, R, 8032 XDATA, 10, , , 0\r\n";
    auto text = [&] {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(text(), old);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // The new text cannot be written beside the file: the old file stays whole.
    addRow(0, "20");
    // A directory with the name of the temporary file makes the write fail on purpose. It is
    // removed further down, after which the same save succeeds.
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_FALSE(r().saveTo(path));
    EXPECT_EQ(lastMessage(), "Fail to write file " + path);
    EXPECT_EQ(text(), old);
    std::filesystem::remove(path + ".tmp");
    ASSERT_TRUE(r().saveTo(path));
    EXPECT_EQ(text(), old + "2, R, 8032 XDATA, 20, , , 0\r\n");
}

TEST_F(RefreshTest, AMapLoadReResolvesTheRowsOnThe8032FamiliesWhileTheBoxIsChecked) {
    // In the new map cnt moves from 0400 to 0500, flag from 0020.3 to 0021.4, and gone is missing.
    // The fourth row of the table has no name and must keep its 77 throughout.
    writeFile(dir.file("old.M51"),
              "SYMBOL TABLE OF MODULE\r\n  X:0400H  PUBLIC  cnt\r\n  X:0410H  PUBLIC  gone\r\n"
              "  B:0020H.3  SYMBOL  flag\r\n");
    writeFile(dir.file("new.M51"),
              "SYMBOL TABLE OF MODULE\r\n  X:0500H  PUBLIC  cnt\r\n  B:0021H.4  SYMBOL  flag\r\n");
    writeFile(dir.file("t.txt"),
              "1, R, 8032 XDATA, 0, , cnt, 0\r\n2, R, 8032 XDATA, 0, , gone, 0\r\n"
              "3, R, 8032 IDATA, 0, , flag, 0\r\n4, R, 8032 XDATA, 77, , , 0\r\n");
    struct {
        link::ChipKind chip;
        bool checked;
        std::vector<std::string> addrs;  // after the new map
    } cases[] = {
        {ckZP6630, true, {"0500", "0410", "0021.4", "77"}},
        {link::ckZP6640, true, {"0500", "0410", "0021.4", "77"}},
        {ckZP6630, false, {"0400", "0410", "0020.3", "77"}},
        {ckZP6620, true, {"00000400", "00000410", "00000020", "77"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.chip)) + (c.checked ? " checked" : ""));
        start(c.chip);
        panel.loadMap(dir.file("old.M51"));
        // The load takes the addresses from the old map, whatever the box says: the file itself
        // has 0 for the named rows.
        r().loadFrom(dir.file("t.txt"));
        ASSERT_EQ(r().rowCount(), 4);
        r().chkARfshClick(c.checked);
        const std::size_t before = dialogs.messageCount();
        panel.loadMap(dir.file("new.M51"));
        std::vector<std::string> addrs;
        for (const RefreshRow& row : r().rows()) addrs.push_back(row.addr);
        EXPECT_EQ(addrs, c.addrs);
        // The missing name is said once, and the rows after it are still resolved.
        const bool resolves = c.checked && c.chip != ckZP6620;
        EXPECT_EQ(dialogs.messageCount(), before + (resolves ? 1 : 0));
        if (resolves) {
            EXPECT_EQ(lastMessage(), "Can't find variable gone");
        }
        r().chkARfshClick(false);
    }
}

TEST(RefreshFile, LinesFieldsAndLineEnds) {
    // Three line ends are mixed here: a bare carriage return, the pair and a bare line feed. An
    // eighth field is ignored, "3, R" is too short and dropped, and the six commas of the last
    // line give seven fields, six of them empty.
    const auto rows = ParseRefreshText("1, R, A, B, C, D, 7, extra\r2,W,x,y,z,n,0\r\n3, R\n4,,,,,,");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][6], "7");
    EXPECT_EQ(rows[1][5], "n");
    EXPECT_EQ(rows[2][0], "4");
    EXPECT_EQ(rows[2][6], "");
    EXPECT_EQ(LogField("abc").size(), 24u);
    // A text longer than the column keeps its full length, so no part of a value is lost in the
    // log.
    EXPECT_EQ(LogField(std::string(30, 'x')).size(), 30u);
}

}  // namespace
}  // namespace zep::regmem::test
