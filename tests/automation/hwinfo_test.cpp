// The hardware information rows: HWConfig.cfg, the answer text, and Update and
// Update All against a scripted port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/hwinfo.h"
#include "link/link.h"
#include "platform/portfactory.h"
#include "support/fake_link.h"
#include "support/fake_port.h"
#include "support/test_clock.h"

namespace zep::automation {
namespace {

using zep::test::Bytes;
using zep::test::hexOf;

// Only the first length bytes belong to the command, so a short command shows none of the unused
// rest of the array.
std::string commandText(const HwRowCommand& c) {
    return hexOf(Bytes(c.bytes.begin(), c.bytes.begin() + c.length));
}

struct ConfigCase {
    const char* label;
    const char* text;
    int rowCount;
    std::vector<std::string> names;
    std::vector<std::string> commands;
    // Rows whose data had too many items, counted from 1: the entry for Name00 is 1, although its
    // array index is 0.
    std::vector<int> cutRows;
};

class Config : public ::testing::TestWithParam<ConfigCase> {};

// Rows are collected up to rowCount and compared as whole lists, so a missing, extra or misplaced
// row fails.
TEST_P(Config, GivesTheRowsAndTheirCommands) {
    const ConfigCase& c = GetParam();
    const HwConfig cfg = ParseHwConfig(c.text);
    EXPECT_EQ(cfg.rowCount, c.rowCount);
    std::vector<std::string> names, commands;
    for (int i = 0; i < cfg.rowCount; ++i) {
        names.push_back(cfg.names[static_cast<std::size_t>(i)]);
        commands.push_back(commandText(cfg.commands[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(cfg.cutRows, c.cutRows);
    // Rows past the count keep the command every row starts with.
    if (cfg.rowCount < kHwRows) {
        EXPECT_EQ(commandText(cfg.commands[static_cast<std::size_t>(cfg.rowCount)]),
                  "00 20 76 00 00 00 00 F7");
    }
}

// Each command is 00 20 followed by at most six data items, eight bytes in all. An item is read
// from its first two characters: "123" gives 12, "FFx" gives FF, and "zz", which is not hex, gives
// 00. The first row lacking a name or data ends the list even if complete rows follow. The label
// becomes part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, Config,
    ::testing::Values(
        ConfigCase{"OneRow",
                   "[HW_Information]\nName00=Version\nData00=76,00,00,00,00,F7\n",
                   1,
                   {"Version"},
                   {"00 20 76 00 00 00 00 F7"},
                   {}},
        ConfigCase{"ItemsTrimmedAndShort",
                   "[HW_Information]\nName00=A\nData00=1\nName01=B\nData01=1, 2 ,3\n",
                   2,
                   {"A", "B"},
                   {"00 20 01", "00 20 01 02 03"},
                   {}},
        ConfigCase{"EmptyDataEndsTheRows",
                   "[HW_Information]\nName00=A\nData00=1\nName01=B\nData01=2\nName02=C\nData02=\nName03=D\n"
                   "Data03=4\n",
                   2,
                   {"A", "B"},
                   {"00 20 01", "00 20 02"},
                   {}},
        ConfigCase{
            "MissingNameEndsTheRows", "[HW_Information]\nData00=1\nName01=B\nData01=2\n", 0, {}, {}, {}},
        ConfigCase{"OnlyTheFirstTwoCharactersCount",
                   "[HW_Information]\nName00=A\nData00=123,FFx,zz\n",
                   1,
                   {"A"},
                   {"00 20 12 FF 00"},
                   {}},
        ConfigCase{"MoreThanSixItemsAreCut",
                   "[HW_Information]\nName00=A\nData00=1,2,3,4,5,6,7,8\n",
                   1,
                   {"A"},
                   {"00 20 01 02 03 04 05 06"},
                   {1}},
        ConfigCase{"OtherSectionIgnored", "[Other]\nName00=A\nData00=1\n", 0, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.label); });

TEST(ConfigRows, IndexesAreTwoLowerCaseHexDigitsAndStopAtTwenty) {
    std::string text = "[HW_Information]\n";
    for (int i = 0; i < 22; ++i) {
        char key[32];
        // The key is in hex but the name in decimal, so i = 10 writes Name0a=R10 and i = 19 writes
        // Data13=13. The entries for 20 and 21 are there to be ignored.
        std::snprintf(key, sizeof key, "Name%02x=R%d\nData%02x=%x\n", i, i, i, i);
        text += key;
    }
    const HwConfig cfg = ParseHwConfig(text);
    EXPECT_EQ(cfg.rowCount, 20);
    EXPECT_EQ(cfg.names[10], "R10");  // Name0a
    EXPECT_EQ(commandText(cfg.commands[19]), "00 20 13");
    const HwConfig pc = DefaultHwConfig();
    EXPECT_EQ(pc.rowCount, 1);
    EXPECT_EQ(pc.names[0], "PC");
    EXPECT_EQ(commandText(pc.commands[0]), "00 20 76 00 00 00 08 F7");
    const std::uint8_t answer[4] = {0x12, 0x0A, 0xFF, 0x00};
    // The separator follows the last byte too.
    EXPECT_EQ(HwAnswerText(answer), "12, 0a, ff, 00, ");
}

// The fixture is itself the view that HwInfo reports to. View calls and the main reset go into the
// one events list, so a test checks their order relative to each other as well as their content.
class HwRun : public ::testing::Test, private HwView {
protected:
    void SetUp() override {
        // setClock hands back the clock it replaces. TearDown must put that one back, because the
        // recording clock is a member and goes away with the fixture.
        previous_ = setClock(&clock);
        hw.setView(this);
        hw.setMainReset([this] { events.push_back("reset"); });
        hw.setConfig(ParseHwConfig(
            "[HW_Information]\nName00=A\nData00=01\nName01=B\nData01=02,F7\nName02=C\nData02=03,00,F7\n"));
    }
    void TearDown() override { setClock(previous_); }
    void open(link::ChipKind kind) {
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, kind));
    }
    void showAnswer(int row, const std::string& text) override {
        events.push_back(std::to_string(row) + " " + text);
    }
    void hideAnswer(int row) override { events.push_back("hide " + std::to_string(row)); }
    void clearAll() override { events.push_back("clear"); }
    // Queues one reply on the port and polls once, which makes the link take it and pass it on.
    void answer(const Bytes& b) {
        port.reads.push_back(b);
        ASSERT_TRUE(link.tmPollTimer());
    }
    // Clears the record after reading it, so each call shows just what was written since the one
    // before.
    std::string sent() {
        const std::string s = hexOf(port.allWritten());
        port.clearRecord();
        return s;
    }

    // The order of these members matters: the link borrows the port and hw is built on the link,
    // so both must be constructed first and destroyed last.
    zep::test::FakePort port;
    zep::test::RecordingClock clock;
    Settings settings;
    link::Link link{zep::LendPort(port), settings};
    HwInfo hw{link};
    std::vector<std::string> events;

private:
    Clock* previous_ = nullptr;
};

TEST_F(HwRun, UpdateAllGoesFromTheLastRowToTheFirstThenResets) {
    // The three rows are asked from 3 down to 1, and each answer triggers the next command. The
    // reset comes once, after the last answer.
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6610));
    ASSERT_TRUE(hw.updateAll());
    EXPECT_EQ(sent(), "00 20 03 00 F7");
    // Neither refused call writes anything: the next sent() shows row 2's command alone.
    EXPECT_FALSE(hw.updateAll());  // runs already
    EXPECT_EQ(hw.update(1), HwInfo::UpdateResult::Busy);
    answer({0x12, 0x0A, 0xFF, 0x00});
    EXPECT_EQ(sent(), "00 20 02 F7");
    answer({0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(sent(), "00 20 01");
    answer({0xA0, 0xB0, 0xC0, 0xD0});
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(events, (std::vector<std::string>{"clear", "3 12, 0a, ff, 00, ", "2 01, 02, 03, 04, ",
                                                "1 a0, b0, c0, d0, ", "reset"}));
    EXPECT_FALSE(hw.updateAllRunning());
    // Rows count from 1, so 0 means that no answer is awaited.
    EXPECT_EQ(hw.hwInfoRow(), 0);
}

TEST_F(HwRun, UpdateSendsOneRowOnZp6610Only) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6620));
    // The refusal comes before the view is touched; the events checked at the end begin with the
    // "hide 2" of the next call.
    EXPECT_EQ(hw.update(2), HwInfo::UpdateResult::NotZp6610);
    EXPECT_EQ(sent(), "");
    link.setChipKind(link::ckZP6610);
    EXPECT_EQ(hw.update(2), HwInfo::UpdateResult::Sent);
    EXPECT_EQ(sent(), "00 20 02 F7");
    // A later Update replaces the row awaited.
    EXPECT_EQ(hw.update(1), HwInfo::UpdateResult::Sent);
    EXPECT_EQ(sent(), "00 20 01");
    // The single answer goes to row 1, the latest one asked for. Row 2 stays hidden, and the reset
    // follows a single Update too.
    answer({0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(events, (std::vector<std::string>{"hide 2", "hide 1", "1 00, 00, 00, 01, ", "reset"}));
}

TEST_F(HwRun, AnotherReplyKindCancelsTheRowAndUpdateAllIsFreeAgain) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6610));
    ASSERT_TRUE(hw.updateAll());
    // Makes the link expect another kind of reply while row 3 is still awaited. The bytes that
    // arrive must not be shown as a row; the run is dropped with one reset and can be started
    // again.
    link.setPendingReply(link::rkAccess);
    answer({0x04, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(hw.hwInfoRow(), 0);
    EXPECT_FALSE(hw.updateAllRunning());
    EXPECT_EQ(events, (std::vector<std::string>{"clear", "reset"}));
    (void)sent();
    EXPECT_TRUE(hw.updateAll());
    EXPECT_EQ(sent(), "00 20 03 00 F7");
}

TEST_F(HwRun, UpdateAllDoesNothingWithoutRows) {
    ASSERT_NO_FATAL_FAILURE(open(link::ckZP6610));
    // Empty text gives no rows. updateAll then returns false before it clears the view, and with
    // no run started there is no reset either.
    hw.setConfig(ParseHwConfig(""));
    EXPECT_FALSE(hw.updateAll());
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace zep::automation
