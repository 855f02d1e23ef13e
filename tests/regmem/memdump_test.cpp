// The Memory Dump core on a fake port: Start's boxes and requests, the collection of
// replies, both grid layouts, the arrows, Save's bytes, the register load's plan and
// the DRAM workers' byte layouts.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/dialogs.h"
#include "regmem/dram_workers.h"
#include "regmem/dump_start.h"
#include "regmem/memdump.h"
#include "regmem/memload.h"
#include "support/fake_link.h"
#include "support/fake_port.h"
#include "support/tempdir.h"
#include "support/test_clock.h"

namespace zep::regmem {
namespace {

using zep::test::Bytes;
using zep::test::hexOf;
using zep::test::TempDir;

class View final : public MemDumpView {
public:
    void setStartCaption(const std::string& c) override { caption = c; }
    void setProgressRange(std::uint32_t m) override { max = m; }
    void setProgress(std::uint32_t p) override { position = p; }
    void clearGridCells() override { ++clears; }
    void showGrids(const DumpGrids& g) override {
        grids = g;
        ++draws;
    }
    void setAddressText(const std::string& t) override { address = t; }
    void setLengthText(const std::string& t) override { length = t; }
    void replyMismatch(const std::string& m) override { mismatches.push_back(m); }
    std::string caption = "Start", address, length;
    std::vector<std::string> mismatches;
    std::uint32_t max = 0, position = 0;
    int clears = 0, draws = 0;
    DumpGrids grids;
};

class MemDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldClock_ = setClock(&clk);
        oldDialogs_ = setDialogs(&dlg);
        dump.setView(&view);
    }
    void TearDown() override {
        setClock(oldClock_);
        setDialogs(oldDialogs_);
    }
    void open(link::ChipKind kind) {
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, kind));
    }
    void feed(const Bytes& b) { link.cComReceiveData(b.data(), b.size()); }
    // The command bytes sent since the last call, carriage removed.
    std::string sent() {
        const Bytes all = port.allWritten();
        port.clearRecord();
        Bytes cmd;
        const bool groups = link.chipKind() == link::ckZP6610;
        for (std::size_t i = 0; i < all.size();) {
            if (groups) {
                cmd.insert(cmd.end(), all.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           all.begin() + static_cast<std::ptrdiff_t>(i + 5));
                i += 5;
            } else {
                cmd.push_back(all[i + 1]);
                i += 2;
            }
        }
        return hexOf(cmd);
    }

    zep::test::FakePort port;
    zep::test::RecordingClock clk;
    ScriptedDialogs dlg;
    Settings settings;
    link::Link link{LendPort(port), settings};
    MemDump dump{link};
    View view;

private:
    Clock* oldClock_ = nullptr;
    Dialogs* oldDialogs_ = nullptr;
};

struct StartCase {
    const char* name;
    link::ChipKind kind;
    int type;
    const char* address;
    const char* length;
    std::uint32_t totalBytes;
    const char* lengthBox;
    const char* firstRequest;
    const char* message;  // "" for none
};

class StartBoxes : public MemDumpTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartBoxes, StartRewritesTheBoxesAndSendsTheFirstRead) {
    const StartCase& c = GetParam();
    open(c.kind);
    dump.setTypeIndex(c.type);
    ASSERT_TRUE(dump.StartRegisterDump(c.address, c.length));
    EXPECT_EQ(dump.state().totalBytes, c.totalBytes);
    EXPECT_EQ(view.length, c.lengthBox);
    EXPECT_EQ(view.caption, "Cancel");
    EXPECT_EQ(view.max, c.totalBytes - 1);
    EXPECT_EQ(sent(), c.firstRequest);
    if (*c.message) {
        ASSERT_EQ(dlg.records.size(), 1u);
        EXPECT_EQ(dlg.records[0].text, c.message);
        EXPECT_EQ(dlg.records[0].caption, "Error");
    } else {
        EXPECT_TRUE(dlg.records.empty());
    }
}

// clang-format off
const StartCase kStartCases[] = {
    {"Zp6610WordsTimesFour", link::ckZP6610, 1, "1000", "100", 400, "100", "00 00 00 0D 00 00 04 00", ""},
    {"Zp6630RoundedDownToFour", link::ckZP6630, 0, "1234", "10", 8, "8", "00 12 34", ""},
    {"AboveTheBufferIs256", link::ckZP6630, 8, "0", "10244", 256, "256", "09 00 00 00 00", ""},
    {"Zp6610AboveTheBufferIs1024", link::ckZP6610, 0, "0", "2561", 1024, "256", "00 00 00 00 00 00 00 00", ""},
    {"ZeroLengthIs256", link::ckZP6620, 0, "0", "0", 256, "256", "00 00 00", ""},
    {"EmptyBoxesAreZeroAnd256", link::ckZP6620, 1, "", "", 256, "256", "03 00", ""},
    {"NotANumberWarnsAndStartsAtZero", link::ckZP6620, 0, "xyz", "4", 4, "4", "00 00 00",
     "Warning: Invalid Address, Set the value to 0"},
    {"Zp6610EepromDeviceInTheTopByte", link::ckZP6610, 3, "12", "4", 16, "4", "00 00 00 0E 50 00 12 00", ""},
    {"Zp6610DramIsOneBlockRead", link::ckZP6610, 2, "4000", "256", 1024, "256",
     "00 00 00 09 00 00 40 00 00 00 01 00", ""},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cases, StartBoxes, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemDumpTest, ByteDumpCollectsEachReplyAndTheNextReadGoesOutOnTheTick) {
    open(link::ckZP6630);
    dump.setTypeIndex(0);
    dump.setDoubleWord(false);
    ASSERT_TRUE(dump.StartRegisterDump("10", "8"));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sent(), "00 00 " + hexOf(Bytes{static_cast<std::uint8_t>(0x10 + i)}));
        feed({0x01, static_cast<std::uint8_t>(0x41 + i)});
        // The poll step after the reply: the next request, or the end.
        ASSERT_TRUE(link.tmPollTimer());
    }
    EXPECT_FALSE(dump.running());
    EXPECT_EQ(view.caption, "Start");
    EXPECT_EQ(view.grids.hex[1][1], "41");
    EXPECT_EQ(view.grids.hex[1][8], "48");
    EXPECT_EQ(view.grids.chr[1][2], "B");
    EXPECT_EQ(sent(), "");  // nothing more once it is done
    // Further ticks do not draw again.
    const int draws = view.draws;
    ASSERT_TRUE(link.tmPollTimer());
    EXPECT_EQ(view.draws, draws);
}

TEST_F(MemDumpTest, Zp6610BlockDumpFillsTheBufferFromOneBulkReply) {
    open(link::ckZP6610);
    dump.setTypeIndex(2);
    ASSERT_TRUE(dump.StartRegisterDump("4000", "2"));
    (void)sent();
    // Word framing: header 08 00 00 00, then the words highest byte first.
    feed({0x08, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55});
    ASSERT_TRUE(link.tmPollTimer());
    EXPECT_FALSE(dump.running());
    EXPECT_EQ(dump.SaveBytes(), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
}

TEST_F(MemDumpTest, CancelWithNothingReceivedStopsTheRequests) {
    open(link::ckZP6620);
    ASSERT_TRUE(dump.StartRegisterDump("0", "16"));
    (void)sent();
    dump.Cancel();
    EXPECT_EQ(view.caption, "Start");
    feed({0x01, 0x00});  // the late reply of the read under way
    ASSERT_TRUE(link.tmPollTimer());
    ASSERT_TRUE(link.tmPollTimer());
    EXPECT_EQ(sent(), "");
}

// A dump started while the reply to a request of a cancelled one is still on its way:
// that reply is dropped, not taken as the new dump's first value, and the new dump's
// first request waits for it (or, when it never comes, for half a second).
TEST_F(MemDumpTest, ANewDumpDropsTheReplyToTheRequestOfTheCancelledOne) {
    open(link::ckZP6630);
    dump.setTypeIndex(0);
    dump.setDoubleWord(false);
    for (const bool lateReplyComes : {true, false}) {
        SCOPED_TRACE(lateReplyComes ? "the late reply comes" : "the late reply is lost");
        ASSERT_TRUE(dump.StartRegisterDump("10", "4"));
        EXPECT_EQ(sent(), "00 00 10");
        dump.Cancel();
        ASSERT_TRUE(dump.StartRegisterDump("20", "4"));
        ASSERT_TRUE(link.tmPollTimer());
        EXPECT_EQ(sent(), "");  // the read of 10 is still unanswered
        if (lateReplyComes)
            feed({0x01, 0x7E});
        else
            clk.sleepMs(static_cast<std::uint32_t>(DumpExchange::kStaleReplyMs));
        ASSERT_TRUE(link.tmPollTimer());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sent(), "00 00 " + hexOf(Bytes{static_cast<std::uint8_t>(0x20 + i)}));
            feed({0x01, static_cast<std::uint8_t>(0x61 + i)});
            ASSERT_TRUE(link.tmPollTimer());
        }
        EXPECT_FALSE(dump.running());
        EXPECT_EQ(dump.SaveBytes(), (std::vector<std::uint8_t>{0x61, 0x62, 0x63, 0x64}));
    }
}

// The ZP6610 answers each EEPROM write: a load takes those answers as replies to its
// writes (and drops them) instead of leaving them on the line as stray bytes.
TEST_F(MemDumpTest, Zp6610EepromLoadTakesTheAnswerToEachWrite) {
    open(link::ckZP6610);
    LoadPlan plan;
    plan.writes = {{8, 0x5A, 0x50000010}, {8, 0x5B, 0x50000011}, {1, 0x11223344, 0x100}};
    LoadJob job(link, plan);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(job.step());
        EXPECT_EQ(link.pendingReply(), link::rkAccess) << i;
        feed({0x04, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00});
        EXPECT_EQ(link.pendingReply(), link::rkNone) << i;
    }
    EXPECT_FALSE(job.step());  // a RISC DRAM write is not answered
    EXPECT_EQ(link.pendingReply(), link::rkNone);
}

class SaveTest : public MemDumpTest {
protected:
    // A byte dump of 8 from addr on ZP6630 "8032 XDATA", answered with first, first + 1, ...
    // for the first n requests.
    void byteDump(const char* addr, int n, std::uint8_t first) {
        dump.setTypeIndex(0);
        ASSERT_TRUE(dump.StartRegisterDump(addr, "8"));
        for (int i = 0; i < n; ++i) {
            feed({0x01, static_cast<std::uint8_t>(first + i)});
            ASSERT_TRUE(link.tmPollTimer());
        }
    }
};

TEST_F(SaveTest, ACancelledDumpSavesOnlyWhatItReceivedAndALateReplyIsNotStored) {
    open(link::ckZP6630);
    byteDump("10", 8, 0x41);  // fills slots 0..7
    ASSERT_FALSE(dump.running());
    byteDump("20", 3, 0x61);
    dump.Cancel();
    (void)sent();
    // The reply to the read that was under way when Cancel came.
    feed({0x01, 0x7E});
    ASSERT_TRUE(link.tmPollTimer());
    EXPECT_EQ(dump.dumpSlots()[3], "44");  // the earlier dump's byte, not the late reply
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(dump.receivedBytes(), 3u);
    EXPECT_EQ(dump.SaveBytes(), (std::vector<std::uint8_t>{0x61, 0x62, 0x63}));

    // What it received goes beside the file, which stays as it was.
    TempDir dir;
    { std::ofstream(dir.file("cut.bin")) << "old"; }
    ASSERT_TRUE(dump.SaveToFile(dir.file("cut.bin")));
    auto content = [&](const std::string& name) {
        std::ifstream in(dir.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(content("cut.bin.partial"), "abc");
    EXPECT_EQ(content("cut.bin"), "old");
    ASSERT_EQ(dlg.records.size(), 1u);
    EXPECT_NE(dlg.records[0].text.find("cut short: 3 of 8 bytes"), std::string::npos) << dlg.records[0].text;
    EXPECT_NE(dlg.records[0].text.find("only those are in " + dir.file("cut.bin.partial") + "; " +
                                       dir.file("cut.bin") + " was left as it was."),
              std::string::npos)
        << dlg.records[0].text;
}

TEST_F(SaveTest, SaveIsRefusedWhenTheLastDumpReceivedNothing) {
    open(link::ckZP6630);
    TempDir dir;
    const std::string file = dir.file("keep.bin");
    { std::ofstream(file) << "precious"; }
    // Before any dump, and after one that was cancelled before its first reply.
    EXPECT_FALSE(dump.SaveToFile(file));
    byteDump("10", 8, 0x41);
    byteDump("20", 0, 0x61);
    dump.Cancel();
    EXPECT_FALSE(dump.SaveToFile(file));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    ASSERT_EQ(dlg.records.size(), 2u);
    for (const auto& r : dlg.records) {
        EXPECT_EQ(r.text.rfind("Nothing to save: the last dump received no bytes.", 0), 0u) << r.text;
        EXPECT_EQ(r.caption, "Error");
    }
}

TEST_F(SaveTest, AReplyThatDoesNotFitItsRequestEndsTheDumpAndIsNotStored) {
    open(link::ckZP6630);
    byteDump("10", 1, 0x41);
    (void)sent();
    // A one-byte read answered with two bytes.
    feed({0x02, 0x11, 0x22});
    ASSERT_TRUE(link.tmPollTimer());
    ASSERT_EQ(view.mismatches.size(), 1u);
    EXPECT_NE(view.mismatches[0].find("answered with 2 bytes where the request expects 1 or 8 bytes;"),
              std::string::npos)
        << view.mismatches[0];
    EXPECT_NE(view.mismatches[0].find("The memory dump stopped after 1 of 8 bytes."), std::string::npos)
        << view.mismatches[0];
    EXPECT_FALSE(dump.running());
    EXPECT_EQ(view.caption, "Start");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(dump.SaveBytes(), (std::vector<std::uint8_t>{0x41}));
}

TEST_F(SaveTest, APortThatGoesAwayEndsTheDumpWithWhatItRead) {
    open(link::ckZP6620);
    byteDump("10", 2, 0x41);
    EXPECT_FALSE(dump.EndIfPortGone());  // the port is still there
    port.readsHangUp = true;
    EXPECT_FALSE(link.tmPollTimer());
    EXPECT_TRUE(dump.EndIfPortGone());
    EXPECT_FALSE(dump.running());
    EXPECT_EQ(view.caption, "Start");
    EXPECT_EQ(dump.SaveBytes(), (std::vector<std::uint8_t>{0x41, 0x42}));
    ASSERT_FALSE(dlg.records.empty());
    EXPECT_EQ(dlg.records.back().text,
              "The memory dump stopped after 2 of 8 bytes: the COM port /dev/ttyFAKE0 is gone. The grids and "
              "Save keep the bytes read.");
    EXPECT_FALSE(dump.EndIfPortGone());  // once
}

TEST_F(MemDumpTest, ToggleWhileRunningEndsTheDumpWithWhatItHas) {
    open(link::ckZP6620);
    dump.setTypeIndex(4);
    ASSERT_TRUE(dump.StartRegisterDump("0", "64"));
    feed({0x04, 0xAA, 0xBB, 0xCC, 0xDD});
    dump.setLittleEndian(true);
    dump.Redraw();
    EXPECT_FALSE(dump.running());
    EXPECT_EQ(view.caption, "Start");
    EXPECT_EQ(view.grids.hex[1][1], "AABBCCDD");  // value last byte most significant: DDCCBBAA, reversed
}

TEST(DumpGrids, LayoutsHeadersAndCharacters) {
    std::vector<std::string> slots(kDumpSlots);
    slots[0] = "AA", slots[1] = "BB", slots[2] = "CC", slots[3] = "DD";
    slots[16] = "41", slots[17] = "0A", slots[64] = "5A";
    DumpGrids g = DrawDumpGrids(slots, link::ckZP6630, false, true, false);
    EXPECT_EQ(g.hexColumns, 4);
    EXPECT_EQ(g.hexColumnWidth, 80);
    EXPECT_EQ(g.hex[1][1], "AABBCCDD");
    EXPECT_EQ((std::vector<std::string>{g.hex[0][1], g.hex[0][2], g.hex[0][3], g.hex[0][4]}),
              (std::vector<std::string>{" 0", " 4", " 8", " C"}));
    EXPECT_EQ(g.hex[16][0], " F0");
    EXPECT_EQ(g.chr[2][1], "A");
    EXPECT_EQ(g.chr[2][2], ".");
    EXPECT_EQ(g.chr[2][3], "");
    EXPECT_EQ(g.chr[0][16], " F");
    EXPECT_EQ(DrawDumpGrids(slots, link::ckZP6630, false, true, true).hex[1][1], "DDCCBBAA");

    g = DrawDumpGrids(slots, link::ckZP6610, false, true, false);
    EXPECT_EQ(g.hex[0][4], " 3");
    EXPECT_EQ(g.hex[2][0], " 04");
    EXPECT_EQ(g.hex[16][0], " 3C");

    g = DrawDumpGrids(slots, link::ckZP6620, false, false, false);
    EXPECT_EQ(g.hexColumns, 16);
    EXPECT_EQ(g.hexColumnWidth, 24);
    EXPECT_EQ(g.hex[1][4], "DD");
    EXPECT_EQ(g.hex[0][16], " F");
    EXPECT_EQ(g.hex[2][0], " 10");

    // ZP6610 EEPROM: the first byte of each 4-byte reply, 16 to a row.
    g = DrawDumpGrids(slots, link::ckZP6610, true, true, false);
    EXPECT_EQ(g.hexColumns, 16);
    EXPECT_EQ(g.hex[1][1], "AA");
    EXPECT_EQ(g.hex[1][5], "41");
    EXPECT_EQ(g.hex[2][1], "5A");
    EXPECT_EQ(g.chr[2][1], "Z");
}

TEST_F(MemDumpTest, ArrowsAndTypeChange) {
    EXPECT_EQ(dump.UpDownClick("00000100", false), "00000000");
    EXPECT_EQ(dump.UpDownClick("00000180", false), "00000080");
    EXPECT_EQ(dump.UpDownClick("", true), "00000000");
    EXPECT_EQ(dump.UpDownClick("ff", true), "000001FF");
    EXPECT_EQ(dump.UpDownClick("FFFFFFF0", true), "FFFFFF00");
    EXPECT_EQ(dump.currentAddress(), 0xFFFFFF00u);
    EXPECT_EQ(dump.rgDumpTypeClick(), "00000000");
    EXPECT_EQ(dump.currentAddress(), 0u);
}

TEST_F(MemDumpTest, SavingAZp6610EepromDumpOf64RepliesWrites64Bytes) {
    open(link::ckZP6610);
    dump.setTypeIndex(3);
    ASSERT_TRUE(dump.StartRegisterDump("0", "64"));
    for (int i = 0; i < 64; ++i) {
        // The EEPROM answers a+3, a+2, a+1, a: the byte asked for last.
        feed({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(i)});
        ASSERT_TRUE(link.tmPollTimer());
    }
    EXPECT_FALSE(dump.running());
    const std::vector<std::uint8_t> bytes = dump.SaveBytes();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[63], 63);

    TempDir dir;
    const std::string file = dir.file("e.bin");
    { std::ofstream(file) << "old content"; }
    EXPECT_TRUE(dump.SaveToFile(file));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).size(), 64u);
    EXPECT_FALSE(dump.SaveToFile(dir.file("no/such/folder.bin")));
    ASSERT_FALSE(dlg.records.empty());
    EXPECT_EQ(dlg.records.back().text, "Error: Can't Open File " + dir.file("no/such/folder.bin"));
}

// How far each read of a register-read dump moves the address, type by type, as digits:
// the word family and the DWORD spaces by 4; the ZP6610 DRAM is one block request and
// its EEPROM counts addresses of its own (0).
struct StepCase {
    const char* name;
    link::ChipKind kind;
    const char* steps;
};

class DumpSteps : public MemDumpTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(DumpSteps, EachReadMovesTheAddressByTheWidthOfItsType) {
    const StepCase& c = GetParam();
    open(c.kind);
    for (int type = 0; c.steps[type] != '\0'; ++type) {
        SCOPED_TRACE(type);
        dump.setTypeIndex(type);
        ASSERT_TRUE(dump.StartRegisterDump("100", "8"));
        // The cancelled type's read is never answered: its first read goes out after
        // the wait for that reply.
        clk.sleepMs(static_cast<std::uint32_t>(DumpExchange::kStaleReplyMs));
        ASSERT_TRUE(link.tmPollTimer());
        EXPECT_EQ(dump.currentAddress(), 0x100u + static_cast<std::uint32_t>(c.steps[type] - '0'));
        dump.Cancel();
    }
}

const StepCase kStepCases[] = {
    {"Zp6610", link::ckZP6610, "4400"},
    {"Zp6620", link::ckZP6620, "11114414"},
    {"Zp6630", link::ckZP6630, "111111114"},
    {"Zp6640", link::ckZP6640, "111111114"},
};
INSTANTIATE_TEST_SUITE_P(Families, DumpSteps, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where Start sends each type of each family's list, without and with "Fast Dump":
// R register reads, B the big DRAM worker, F the fast DRAM worker, X refused.
TEST(StartPath, EveryTypeOfEveryFamily) {
    struct Case {
        link::ChipKind kind;
        std::string withoutFast, withFast;
    } cases[] = {
        {link::ckZP6610, "RRRR", "RRBR"},
        {link::ckZP6620, "RRXXRRRR", "RRXXRRRR"},
        {link::ckZP6630, "RRRRRRRRR", "RRRFFFFFF"},
        {link::ckZP6640, "RRRRRRRRR", "RRRFFFFFF"},
    };
    auto letter = [](StartPath path) {
        switch (path) {
            case StartPath::RegisterRead:
                return 'R';
            case StartPath::BigDramWorker:
                return 'B';
            case StartPath::FastDramWorker:
                return 'F';
            case StartPath::Refused:
                return 'X';
        }
        return '?';
    };
    auto letters = [&](link::ChipKind kind, std::size_t types, bool fast) {
        std::string s;
        for (std::size_t i = 0; i < types; ++i) s += letter(ChooseStartPath(kind, static_cast<int>(i), fast));
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(letters(c.kind, c.withoutFast.size(), false), c.withoutFast);
        EXPECT_EQ(letters(c.kind, c.withFast.size(), true), c.withFast);
    }
}

TEST(StartPath, TheFirstCaseThatApplies) {
    EXPECT_EQ(ChooseStartPath(link::ckZP6610, 2, true), StartPath::BigDramWorker);
    EXPECT_EQ(ChooseStartPath(link::ckZP6610, 2, false), StartPath::RegisterRead);
    EXPECT_EQ(ChooseStartPath(link::ckZP6620, 3, true), StartPath::Refused);
    EXPECT_EQ(ChooseStartPath(link::ckZP6640, 3, true), StartPath::FastDramWorker);
    EXPECT_EQ(ChooseStartPath(link::ckZP6630, 2, true), StartPath::RegisterRead);
    // While a register-read dump runs the button says "Cancel": no fast dump then.
    EXPECT_EQ(ChooseStartPath(link::ckZP6630, 7, true, true), StartPath::RegisterRead);
    EXPECT_EQ(ChooseStartPath(link::ckZP6640, 3, true, true), StartPath::RegisterRead);
    EXPECT_EQ(ChooseStartPath(link::ckZP6640, 3, true, false), StartPath::FastDramWorker);
}

// Start's plan: the job each worker is handed, what is said first, and a file asked
// for only when a worker will write one.
TEST(StartPlan, HandsEachWorkerItsJob) {
    struct Case {
        link::ChipKind kind;
        int type;
        bool fast;
        std::optional<std::uint32_t> address;
        StartPath path;
        const char* message;
        std::uint32_t jobAddress;
        std::uint32_t jobKind;  // the fast worker's
    };
    const Case cases[] = {
        {link::ckZP6610, 2, true, 0x00123450u, StartPath::BigDramWorker, "", 0x00123450u, 0},
        {link::ckZP6610, 2, true, std::nullopt, StartPath::BigDramWorker,
         "Warning: Invalid Address, Set the value to 0", 0, 0},
        {link::ckZP6630, 3, true, 0x8000u, StartPath::FastDramWorker, "", 0x8000u, 0},
        {link::ckZP6640, 8, true, 0x8000u, StartPath::FastDramWorker, "", 0x8000u, 5},
        {link::ckZP6630, 8, true, std::nullopt, StartPath::FastDramWorker,
         "Warning: Invalid Address, Set the value to 0", 0, 5},
        {link::ckZP6620, 2, false, 0x10u, StartPath::Refused, "Tips: Please Select Other Items", 0, 0},
        {link::ckZP6630, 8, false, std::nullopt, StartPath::RegisterRead, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " type " + std::to_string(c.type));
        int asked = 0;
        const DumpStart s = PlanDumpStart(c.kind, c.type, c.fast, c.address, 4096, [&] {
            ++asked;
            return std::string("dump.bin");
        });
        EXPECT_EQ(s.path, c.path);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(s.caption, c.message[0] == '\0' ? "" : "Error");
        const bool worker = c.path == StartPath::BigDramWorker || c.path == StartPath::FastDramWorker;
        EXPECT_EQ(asked, worker ? 1 : 0);
        if (c.path == StartPath::BigDramWorker) {
            EXPECT_EQ(s.bigDump.address, c.jobAddress);
            EXPECT_EQ(s.bigDump.length, 4096u);
            EXPECT_EQ(s.bigDump.fileName, "dump.bin");
        }
        if (c.path == StartPath::FastDramWorker) {
            EXPECT_EQ(s.fast.address, c.jobAddress);
            EXPECT_EQ(s.fast.length, 4096u);
            EXPECT_EQ(s.fast.kind, c.jobKind);
            EXPECT_EQ(s.fast.transferMode, 0);
            EXPECT_EQ(s.fast.fileName, "dump.bin");
        }
    }
}

TEST(StartPlan, StartsNoWorkerForAPathWithoutOne) {
    zep::test::FakePort port;
    Settings settings;
    link::Link link(LendPort(port), settings);
    DramWorker worker(link);
    for (const StartPath path : {StartPath::RegisterRead, StartPath::Refused}) {
        DumpStart s;
        s.path = path;
        EXPECT_FALSE(StartDumpWorker(worker, s, {}));
        EXPECT_FALSE(worker.running());
    }
}

// Runs a DRAM worker on the fake port to its end and hands back its result.
class WorkerTest : public MemDumpTest {
protected:
    DramResult runToEnd(const std::function<bool(DramWorker&, DramCallbacks)>& start,
                        const std::function<void(DramWorker&, std::uint64_t progress)>& watch = {}) {
        DramWorker worker(link);
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> progress{0};
        DramResult result;
        DramCallbacks cb;
        cb.progress = [&](std::uint64_t p) { progress.store(p); };
        cb.finished = [&](const DramResult& r) {
            result = r;
            done.store(true);
        };
        EXPECT_TRUE(start(worker, cb));
        while (!done.load()) {
            if (watch) watch(worker, progress.load());
            std::this_thread::yield();
        }
        worker.join();
        return result;
    }
    // 2^32 - 1 words is 16 GiB: under a limit of 1 GiB more than the process has now,
    // holding the dump in memory (or reserving room for it) cannot succeed. Exits 0
    // when the dump ran and kept its bytes.
    [[noreturn]] void dumpUnderALimit() {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (1u << 30);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_AS, &rl) != 0) std::exit(3);
        int code = 5;
        {
            open(link::ckZP6610);
            TempDir dir;
            _struDumpInfo info;
            info.length = 0xFFFFFFFFu;
            info.fileName = dir.file("big.bin");
            // A quiet tick, then the block read's answer: a 16-bit length, since 16 GiB
            // does not fit in one.
            port.reads.insert(port.reads.end(),
                              {Bytes{}, Bytes{0xC0, 0xFF, 0xFC, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}});
            const DramResult r =
                runToEnd([&](DramWorker& w, DramCallbacks cb) { return w.startBigDump(info, cb); },
                         [](DramWorker& w, std::uint64_t got) {
                             if (got >= 6) w.stop();
                         });
            // Cut short: the bytes are in the .partial beside the file.
            std::ifstream in(info.fileName + ".partial", std::ios::binary);
            const std::string file(std::istreambuf_iterator<char>(in), {});
            code = r.bytes == 6 && file == std::string("\x44\x33\x22\x11\x00\x00\x66\x55", 8) ? 0 : 4;
        }
        std::exit(code);
    }
};

TEST_F(WorkerTest, AFastLoadWhoseFileCannotBeOpenedSaysSoAndSendsNothing) {
    open(link::ckZP6630);
    TempDir dir;
    FastDramJob job;
    job.transferMode = 1;
    job.length = 256;
    job.fileName = dir.file("gone.bin");
    const DramResult r = runToEnd([&](DramWorker& w, DramCallbacks cb) { return w.startFast(job, cb); });
    EXPECT_FALSE(r.complete);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Error: Can't Open File " + dir.file("gone.bin"));
    EXPECT_EQ(r.messages[0].caption, "Error");
    EXPECT_TRUE(port.allWritten().empty());
}

// The load sends the smaller of the file and the length: a 30-byte file with the
// length 256 goes in chunks of 12, 12 and 6 (the last in file order), and the end
// says how much the file gave; a length below the file's size sends that many.
TEST_F(WorkerTest, AFastLoadSendsTheSmallerOfTheFileAndTheLength) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 30; ++i) content += static_cast<char>(0x41 + i);
    const std::string name = dir.file("short.bin");
    std::ofstream(name, std::ios::binary) << content;
    const struct {
        std::uint32_t length;
        Bytes acks;
        std::vector<std::string> chunks;  // the 0x46 requests' data, as sent
        const char* message;              // "" when none
    } cases[] = {
        {256,
         {0x45, 12, 12, 6},
         {"44 43 42 41 48 47 46 45 4C 4B 4A 49", "50 4F 4E 4D 54 53 52 51 58 57 56 55",
          "59 5A 5B 5C 5D 5E 00 00 00 00 00 00"},
         " gave 30 of the 256 bytes asked for: 30 bytes were loaded."},
        {8, {0x45, 8}, {"41 42 43 44 45 46 47 48 00 00 00 00"}, ""},
    };
    open(link::ckZP6630);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FastDramJob job;
        job.transferMode = 1;
        job.address = 0x2000;
        job.length = c.length;
        job.fileName = name;
        for (const std::uint8_t a : c.acks) port.reads.push_back({a});
        const DramResult r = runToEnd([&](DramWorker& w, DramCallbacks cb) { return w.startFast(job, cb); });
        EXPECT_TRUE(r.complete);
        const std::uint32_t total = std::min<std::uint32_t>(c.length, 30);
        EXPECT_EQ(r.bytes, total);
        // The start request announces the total; then one 0x46 request a chunk.
        std::string want = "45 00 00 20 00 00 00 00 " + hexOf(Bytes{static_cast<std::uint8_t>(total)});
        for (const std::string& chunk : c.chunks) want += " 46 " + chunk;
        EXPECT_EQ(sent(), want);
        if (*c.message == '\0') {
            EXPECT_TRUE(r.messages.empty());
        } else {
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.messages[0].text, "The file " + name + c.message);
            EXPECT_EQ(r.messages[0].caption, "Zeptool");
        }
        port.reads.clear();
    }
}

// A chunk the board does not acknowledge is sent again after 100 ms, up to eleven
// attempts in all; the time-outs and the pauses cost nothing on the test clock.
TEST_F(WorkerTest, AnUnacknowledgedChunkIsSentAgainUpToElevenTimes) {
    TempDir dir;
    Bytes data;
    for (int i = 0; i < 36; ++i) data.push_back(static_cast<std::uint8_t>(i * 11 + 1));
    const std::string name = dir.file("r.bin");
    std::ofstream(name, std::ios::binary) << std::string(data.begin(), data.end());
    const std::string second = hexOf(LoadChunkRequest(data.data() + 12, 12));
    const struct {
        int notTaken;  // attempts at the second chunk that bring no acknowledgement
        bool complete;
    } cases[] = {{3, true}, {10, true}, {11, false}};
    open(link::ckZP6630);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notTaken);
        FastDramJob job;
        job.transferMode = 1;
        job.length = 36;
        job.fileName = name;
        job.ackWaitMs = 100;  // on the fake port each time-out is one read that brings nothing
        port.reads.assign({{0x45}, {12}});
        for (int i = 0; i < c.notTaken; ++i) port.reads.push_back({});
        port.reads.insert(port.reads.end(), {{12}, {12}});
        // Its own clock, to tell the pauses from the carriage's 1 ms after each piece.
        std::vector<std::string> waits;
        zep::test::RecordingClock clock(&waits);
        Clock* const fixtures = setClock(&clock);
        const DramResult r = runToEnd([&](DramWorker& w, DramCallbacks cb) { return w.startFast(job, cb); });
        setClock(fixtures);
        EXPECT_EQ(r.complete, c.complete);
        const int attempts = std::min(c.notTaken + 1, 11);
        // The pauses between the attempts, on the clock.
        EXPECT_EQ(std::count(waits.begin(), waits.end(), "sleep 100"), attempts - 1);
        const std::string wire = sent();
        int sends = 0;
        for (std::size_t at = 0; (at = wire.find(second, at)) != std::string::npos; ++at) ++sends;
        EXPECT_EQ(sends, attempts);
        if (c.complete) {
            EXPECT_TRUE(r.messages.empty());
            EXPECT_EQ(r.bytes, 36u);
        } else {
            ASSERT_FALSE(r.messages.empty());
            EXPECT_EQ(r.messages[0].text, "Transmit Fail!!");
            EXPECT_EQ(r.bytes, 12u);
        }
    }
}

// The streamed dump ends without all its bytes: the old file stays and the message
// says so; with some received, they are in the file's .partial beside it.
struct FastDumpEndCase {
    const char* name;
    Bytes stream;         // what the board sends before it goes quiet
    bool hangUp;          // the port reports a hang-up instead
    const char* message;  // after "Cannot read message "; <file> stands for the file's name
    const char* file;
    const char* partial;  // what <file>.partial holds ("": there is none)
};

class FastDumpEnds : public WorkerTest, public ::testing::WithParamInterface<FastDumpEndCase> {};

TEST_P(FastDumpEnds, TheMessageSaysWhatTheFileHolds) {
    const FastDumpEndCase& c = GetParam();
    open(link::ckZP6640);
    TempDir dir;
    FastDramJob job;
    job.kind = 4;
    job.length = 100;
    job.fileName = dir.file("d.bin");
    std::ofstream(job.fileName, std::ios::binary) << "old";
    // A quiet tick first: the line is between packets when the stream is asked for.
    if (!c.stream.empty()) port.reads.insert(port.reads.end(), {Bytes{}, c.stream});
    port.readsHangUp = c.hangUp;
    const DramResult r = runToEnd([&](DramWorker& w, DramCallbacks cb) { return w.startFast(job, cb); });
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.bytes, c.stream.size());
    std::string want = std::string("Cannot read message ") + c.message;
    for (std::size_t f; (f = want.find("<file>")) != std::string::npos;) want.replace(f, 6, job.fileName);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, want);
    EXPECT_EQ(r.messages[0].caption, "Zeptool");
    std::ifstream in(job.fileName, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
    EXPECT_FALSE(std::ifstream(job.fileName + ".zepdump.tmp").good());
    std::ifstream partial(job.fileName + ".partial", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(partial), {}), c.partial);
}

const FastDumpEndCase kFastDumpEnds[] = {
    {"SilenceBeforeAnyByte", {}, false, "0 !! The file <file> was left as it was.", "old", ""},
    {"HangUpBeforeAnyByte",
     {},
     true,
     "0 !! The port failed (device hung up); the file <file> was left as it was.",
     "old",
     ""},
    {"SilenceAfterThreeBytes",
     {0x61, 0x62, 0x63},
     false,
     "3 !! The bytes read are in <file>.partial, and the file <file> was left as it was.",
     "old",
     "abc"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FastDumpEnds, ::testing::ValuesIn(kFastDumpEnds),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEP_SANITIZED 1
#endif
#endif

// Cancel after 1030 of 1200 bytes: the .partial holds the whole words reversed and
// the unfinished one whole, and the message says how many of its bytes are fill.
TEST_F(WorkerTest, Zp6610CancelInsideAWordKeepsItWholeAndSaysHowMuchIsFill) {
    open(link::ckZP6610);
    TempDir dir;
    _struDumpInfo info;
    info.address = 0x4000;
    info.length = 300;
    info.fileName = dir.file("c.bin");
    Bytes answer{0xC0, 0x04, 0xB0, 0x00};  // a reply announcing 1200 bytes
    for (int i = 0; i < 1030; ++i) answer.push_back(static_cast<std::uint8_t>(i));
    port.reads.insert(port.reads.end(), {Bytes{}, answer});
    const DramResult r = runToEnd([&](DramWorker& w, DramCallbacks cb) { return w.startBigDump(info, cb); },
                                  [](DramWorker& w, std::uint64_t got) {
                                      if (got >= 1030) w.stop();
                                  });
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.bytes, 1030u);
    std::ifstream in(info.fileName + ".partial", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(file.size(), 1032u);
    EXPECT_EQ(hexOf(Bytes(file.begin(), file.begin() + 4)), "03 02 01 00");
    EXPECT_EQ(hexOf(Bytes(file.end() - 4, file.end())), "00 00 05 04");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(
        r.messages[0].text,
        "Dram dump 1030 bytes to file!! The dump was cancelled after 1030 of 1200 bytes; they are in " +
            info.fileName + ".partial, and the file " + info.fileName +
            " was left as it was. The last word came with 2 of its 4 bytes: they stand where the whole "
            "word would have put them, and the 2 bytes before them in the file's last 4 are zero fill.");
}

TEST_F(WorkerTest, Zp6610DumpOfTheLongestLengthHoldsNoMoreThanAPieceInMemory) {
#ifdef ZEP_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(dumpUnderALimit(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(DramLayouts, BigDumpReversesWholeGroupsAndPutsAnUnfinishedOneWhereAWholeOneGoes) {
    std::vector<std::uint8_t> received;
    for (int i = 0; i < 1030; ++i) received.push_back(static_cast<std::uint8_t>(i));
    const std::vector<std::uint8_t> file = BigDumpFileBytes(received);
    ASSERT_EQ(file.size(), 1032u);
    EXPECT_EQ(hexOf(Bytes(file.begin(), file.begin() + 8)), "03 02 01 00 07 06 05 04");
    EXPECT_EQ(file[1027], 0x00);  // byte 1024 of the stream
    // Stream bytes 1028 and 1029 (04, 05) where a whole word would put them, the
    // missing two as zero fill.
    EXPECT_EQ(hexOf(Bytes(file.end() - 4, file.end())), "00 00 05 04");
    const struct {
        std::size_t received;
        const char* last;
        std::size_t fill;
    } tails[] = {{1, "00 00 00 0A", 3}, {3, "00 0C 0B 0A", 1}, {4, "0D 0C 0B 0A", 0}, {0, "", 0}};
    for (const auto& t : tails) {
        SCOPED_TRACE(t.received);
        std::vector<std::uint8_t> in;
        for (std::size_t i = 0; i < t.received; ++i) in.push_back(static_cast<std::uint8_t>(0x0A + i));
        EXPECT_EQ(hexOf(BigDumpFileBytes(in)), t.last);
        EXPECT_EQ(BigDumpFillBytes(t.received), t.fill);
    }
}

TEST(DramLayouts, LoadChunksWholeReversedInFoursShortInFileOrder) {
    const std::uint8_t b[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(hexOf(LoadChunkRequest(b, 12)), "46 04 03 02 01 08 07 06 05 0C 0B 0A 09");
    EXPECT_EQ(hexOf(LoadChunkRequest(b, 6)), "46 01 02 03 04 05 06 00 00 00 00 00 00");
}

// The stream reader gives the numbers of the text reader, whatever the buffer
// boundaries: a file with tokens longer than 31 characters and CR LF line ends,
// long enough to cross the reader's buffer many times.
TEST(HexReader, AFileIsReadAsAStream) {
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += (i % 7 == 0 ? std::string(33, 'f') : std::to_string(i % 256)) + (i % 5 == 0 ? "\r\n" : " ");
    TempDir dir;
    std::ofstream(dir.file("a.hex"), std::ios::binary) << text;
    EXPECT_EQ(CountHexTokens(dir.file("a.hex")), ReadHexTokens(text, SIZE_MAX).size());
    const std::vector<std::uint32_t> values = ReadHexTokens(text, SIZE_MAX);
    const LoadPlan plan =
        PlanRegisterLoad(link::ckZP6630, 0, "0", std::to_string(values.size()), dir.file("a.hex"));
    ASSERT_EQ(plan.writes.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(plan.writes[i].data, values[i] & 0xFF) << i;
        ASSERT_EQ(plan.writes[i].address, i) << i;
    }
    EXPECT_EQ(CountHexTokens(dir.file("none.hex")), std::nullopt);
}

TEST(DramLayouts, TheBlockReadsAnswerIsAReplyOfItsLength) {
    struct Case {
        std::uint8_t header[4];
        std::uint64_t byteCount;
        bool answer;
    };
    const Case cases[] = {
        {{0x40, 0x00, 0x00, 0x00}, 64, true},    // one-byte length
        {{0x44, 0x00, 0x00, 0x00}, 64, false},   // another length
        {{0xC0, 0x10, 0x00, 0x00}, 4096, true},  // 16-bit length
        {{0x80, 0xF0, 0x00, 0x00}, 240, true},   // 8-bit length after the flag
        {{0xC0, 0x0F, 0xFC, 0x00}, 4096, false},
        {{0xB0, 0x40, 0x00, 0x00}, 64, false},      // a text print of that length
        {{0xE0, 0x10, 0x00, 0x00}, 4096, false},    // a bytes print
        {{0xC0, 0xFF, 0xFC, 0x00}, 1 << 20, true},  // a length 16 bits cannot carry
        {{0x7C, 0x00, 0x00, 0x00}, 1 << 20, false},
        {{0x00, 0x00, 0x00, 0x00}, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsBlockReadAnswer(c.header, c.byteCount), c.answer)
            << hexOf(Bytes(c.header, c.header + 4)) << " for " << c.byteCount;
}

TEST(HexReader, TokensDigitsAndTheEnd) {
    EXPECT_EQ(ReadHexTokens("5a 0x1F\tzz-12\n\n  FF", 10),
              (std::vector<std::uint32_t>{0x5A, 0x1F, 0x12, 0xFF}));
    EXPECT_EQ(ReadHexTokens("1 2 3", 2).size(), 2u);
    EXPECT_TRUE(ReadHexTokens("", 5).empty());
    // A token longer than 31 characters is read in pieces of 31.
    EXPECT_EQ(ReadHexTokens(std::string(31, 'g') + "AB", 5), (std::vector<std::uint32_t>{0, 0xAB}));
}

struct PlanCase {
    const char* name;
    link::ChipKind kind;
    int type;
    const char* file;  // name in the temp folder
    std::string content;
    const char* count;
    std::vector<std::string> writes;  // "code data address"
    bool shortage;
    const char* start = "100";
    const char* message = "";  // the one message shown ("" : not looked at; "@" stands for the file)
    bool create = true;        // the file exists
    const char* caption = "Error";
};

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, TheFileBecomesTheWritesOfItsFamilysRules) {
    const PlanCase& c = GetParam();
    ScriptedDialogs dlg;
    Dialogs* old = setDialogs(&dlg);
    TempDir dir;
    const std::string path = dir.file(c.file);
    if (c.create) std::ofstream(path, std::ios::binary) << c.content;
    const LoadPlan plan = PlanRegisterLoad(c.kind, c.type, c.start, c.count, path);
    setDialogs(old);
    if (*c.message) {
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
        ASSERT_EQ(dlg.records.size(), 1u);
        EXPECT_EQ(dlg.records[0].text, expected);
        EXPECT_EQ(dlg.records[0].caption, c.caption);
    }
    EXPECT_EQ(plan.ok, !plan.writes.empty());
    std::vector<std::string> writes;
    char b[64];
    for (const LoadWrite& w : plan.writes) {
        std::snprintf(b, sizeof b, "%d %X %X", w.code, w.data, w.address);
        writes.push_back(b);
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(!plan.shortage.empty(), c.shortage) << plan.shortage;
}

// clang-format off
const PlanCase kPlans[] = {
    {"Zp6620DwordFirstByteMostSignificant", link::ckZP6620, 7, "a.bin", "\x11\x22\x33\x44\x55\x66\x77\x88", "8",
     {"7 11223344 100", "7 55667788 104"}, false},
    {"ByteSpaceEveryByteAtItsAddress", link::ckZP6630, 0, "a.BIN", "\x01\x02\x03", "3",
     {"0 1 100", "0 2 101", "0 3 102"}, false},
    {"ShortFileStopsWhereItEnds", link::ckZP6640, 7, "a.bin", "\x01\x02", "5", {"7 1 100", "7 2 101"}, true},
    {"HexBytesAreNotSignExtended", link::ckZP6620, 7, "a.hex", "80 ff 1", "3",
     {"7 80 100", "7 FF 101", "7 1 102"}, false},
    {"Zp6610WordsAtWordAddresses", link::ckZP6610, 1, "a.bin", std::string("\x00\x00\x00\x2A\x01\x02\x03\x04", 8), "2",
     {"1 2A 400", "1 1020304 404"}, false},
    // A partial last word is not loaded: the file ends before the third write.
    {"Zp6610PartialLastWordStopsBeforeIt", link::ckZP6610, 1, "a.bin", std::string("\x00\x00\x00\x2A\x01\x02\x03\x04\x05\x06", 10), "3",
     {"1 2A 400", "1 1020304 404"}, true},
    {"Zp6610DramWritesThroughRiscDram", link::ckZP6610, 2, "a.bin", std::string("\x00\x00\x00\x2A", 4), "1",
     {"1 2A 400"}, false},
    {"Zp6610EepromOneByteEach", link::ckZP6610, 3, "a.bin", "\x41\x42", "2", {"8 0 50010041", "8 0 50010142"}, false},
    {"Zp6620TypesBelowFourDoNothing", link::ckZP6620, 0, "a.bin", "\x41", "1", {}, false},
    {"OtherEndingsDoNothing", link::ckZP6630, 7, "a.txt", "\x41", "1", {}, false},
    {"HexOnZp6610IsRefused", link::ckZP6610, 1, "a.hex", "41", "1", {}, false, "100",
     "The .Hex data format is NOT available on ZP6610 !", true, ""},
    {"StartThatIsNotHexIsRefused", link::ckZP6620, 7, "a.bin", "\x41", "1", {}, false, "12G4",
     "Error: Invalid Address \"12G4\", nothing loaded"},
    {"EmptyStartIsZero", link::ckZP6640, 0, "a.bin", "\x41", "1", {"0 41 0"}, false, ""},
    {"FileThatCannotBeOpened", link::ckZP6630, 7, "gone.bin", "", "4", {}, false, "100",
     "Error: Can't Open File @", false},
    // A load that would send nothing says so and does not start.
    {"EmptyBinLoadsNothing", link::ckZP6620, 7, "e.bin", "", "4", {}, false, "100",
     "The file @ holds no bytes: nothing was loaded."},
    {"EmptyHexLoadsNothing", link::ckZP6630, 0, "e.hex", "", "4", {}, false, "100",
     "The file @ holds no numbers: nothing was loaded."},
    {"BlankHexLoadsNothing", link::ckZP6640, 7, "e.hex", " \n\t\r\n", "4", {}, false, "100",
     "The file @ holds no numbers: nothing was loaded."},
    {"LengthZeroLoadsNothing", link::ckZP6630, 0, "a.bin", "\x41", "0", {}, false, "100",
     "The length is 0: nothing was loaded from @."},
    {"HexLengthZeroLoadsNothing", link::ckZP6630, 0, "a.hex", "41 42", "0", {}, false, "100",
     "The length is 0: nothing was loaded from @."},
    {"Zp6610FileShorterThanAWordLoadsNothing", link::ckZP6610, 1, "a.bin", "\x01\x02\x03", "1", {}, false, "100",
     "The file @ ends after 3 bytes: the load stopped after 0 of 1 writes."},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cases, Plans, ::testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::regmem
