// The main frame's link handlers against the board: the show handler, Reset, the
// baud-rate selector and menu, the family selector and the destroy handler.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

#include "gui_fixture.h"

namespace zep::gui_e2e {
namespace {

using sim::Family;

// The link set-up pairs of a family's board.
std::string setupPairs(Family f) { return f == Family::ZP6610 ? "00 12 01 03" : "00 13 01 00"; }

// A value the board holds and the read that fetches it, per family: ZP6610 reads
// RISC register word 0x401 (address 0x1004) as 8 digits, least significant byte
// first; the 8032 families read XDATA 0x1234.
struct Probe {
    int code;
    std::uint32_t address;
    std::string text;
};
Probe plantValue(sim::VirtualBoard& board) {
    if (board.family() == Family::ZP6610) {
        board.withMemory([](sim::BoardMemory& m) {
            m.riscReg.set(0x401, 0xCAFEF00D);
            return 0;
        });
        return {0, 0x1004, "0DF0FECA"};
    }
    board.withMemory([](sim::BoardMemory& m) {
        m.xdata[0x1234] = 0xA7;
        return 0;
    });
    return {0, 0x1234, "A7"};
}

// The chip kind the family selector gives: ZP6620 1, ZP6610 2, ZP6630 3, ZP6640 4.
int chipKindOf(Family f) {
    switch (f) {
        case Family::ZP6620:
            return 1;
        case Family::ZP6610:
            return 2;
        case Family::ZP6630:
            return 3;
        case Family::ZP6640:
            return 4;
    }
    return 0;
}

bool allAt(const std::vector<sim::RxByte>& record, std::size_t from, std::uint32_t baud) {
    for (std::size_t i = from; i < record.size(); ++i) {
        const sim::RxByte& r = record[i];
        if (r.garbled || r.lost || r.boardBaud != baud || r.hostBaud != baud) return false;
    }
    return true;
}

// The frame's own caption: with a maximised child the title also names the child.
std::string captionOf(const app::TfMain& w) {
    const std::string title = w.windowTitle().toStdString();
    const std::string child = " - [Log]";
    const bool named =
        title.size() > child.size() && title.compare(title.size() - child.size(), child.size(), child) == 0;
    return named ? title.substr(0, title.size() - child.size()) : title;
}

bool anyProbe(const std::vector<sim::RxByte>& record, std::size_t from) {
    for (std::size_t i = from; i < record.size(); ++i)
        if (record[i].sent == 0x80 || record[i].sent == 0x81) return true;
    return false;
}

// ---- the show handler --------------------------------------------------------------

class ShowHandler : public GuiBoardTest, public ::testing::WithParamInterface<Family> {};

TEST_P(ShowHandler, OpensThePortTellsTheBoard115200AndSendsTheSetUpPairs) {
    start(GetParam());
    // Port selection writes speed code 0; the family change's Reset writes it again
    // (115200 needs no probe) and ends with the family's set-up pairs.
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const auto record = board->received();
    EXPECT_EQ(hexText(record), "02 00 02 00 " + setupPairs(GetParam()));
    EXPECT_TRUE(allAt(record, 0, 115200));
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->speed(), 115200u);
    EXPECT_EQ(link->portState(), link::PortState::Open);
    EXPECT_EQ(static_cast<int>(link->chipKind()), chipKindOf(GetParam()));
    EXPECT_EQ(window->cbBaudRate->currentText().toStdString(), "115200");
    EXPECT_TRUE(window->mBaudItems[1]->isChecked());
    EXPECT_TRUE(window->tmPoll->isActive());
    EXPECT_EQ(captionOf(*window), "ZepTool - " + std::to_string(sim::familyNumber(GetParam())));
    EXPECT_EQ(dialogs.messageCount(), 0u);
    // The poll timer reads the replies.
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, ShowHandler, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return familyName(info.param); });

// ---- Reset -------------------------------------------------------------------------

class ResetAt115200 : public GuiBoardTest {};

TEST_F(ResetAt115200, SendsNoProbeOnlyTheSpeedCodeAndTheSetUpPairs) {
    start(Family::ZP6620);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const std::size_t mark = recorded();
    window->btnRst->click();
    ASSERT_TRUE(syncWithBoard(0x5A));
    const auto record = board->received();
    EXPECT_FALSE(anyProbe(record, mark));
    EXPECT_EQ(hexText(record, mark), "02 00 00 13 01 00 03 5A");
    EXPECT_EQ(dialogs.messageCount(), 0u);
}

TEST_F(ResetAt115200, ClearsAPendingRequestThatWillNeverBeAnswered) {
    start(Family::ZP6620);
    // A request of a space the family does not have sends nothing and waits for ever.
    link->SendRegisterRequest(false, 200, 0, 0);
    link->setPendingReply(link::rkAccess);
    window->btnRst->click();
    EXPECT_EQ(link->pendingReply(), link::rkNone);
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
}

// ---- a device that goes away -------------------------------------------------------

TEST_F(ResetAt115200, PulledCableStopsThePollAndSaysSoOnce) {
    start(Family::ZP6620);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const std::string device = board->slavePath();
    board->hangUp(200);
    ASSERT_TRUE(waitFor([&] { return dialogs.messageCount() > 0; }));
    EXPECT_EQ(dialogs.lastMessage()->text, "The COM port " + device +
                                               " has gone away (cable pulled or adapter removed). Connect it "
                                               "again and press Reset.");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(window->tmPoll->isActive());
    QTest::qWait(200);
    EXPECT_EQ(dialogs.messageCount(), 1u) << "no box per tick";
}

// ---- speed changes -----------------------------------------------------------------

struct SpeedCase {
    const char* name;
    bool viaMenu;  // the "Baud Rate" menu item instead of the combo box
    int item;
    const char* comboText;
    std::uint32_t baud;
    int code;  // written to board register 2
};
void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, c.viaMenu, c.item, c.comboText, c.baud, c.code);
}

class SpeedChange : public GuiBoardTest, public ::testing::WithParamInterface<SpeedCase> {
protected:
    void choose(const SpeedCase& c) {
        if (c.viaMenu) {
            window->mBaudItems[static_cast<std::size_t>(c.item)]->trigger();
        } else {
            window->cbBaudRate->setCurrentIndex(c.item);
            emit window->cbBaudRate->activated(c.item);
        }
    }
};

TEST_P(SpeedChange, TellsTheBoardAtTheOldSpeedThenBothSidesRunAtTheNewOne) {
    const SpeedCase& c = GetParam();
    start(Family::ZP6620);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const std::size_t mark = recorded();

    choose(c);

    ASSERT_TRUE(waitFor([&] { return board->speed() == c.baud; })) << board->speed();
    const auto record = board->received();
    char pair[8];
    std::snprintf(pair, sizeof pair, "02 %02X", c.code);
    EXPECT_EQ(hexText(record, mark), pair);
    EXPECT_TRUE(allAt(record, mark, 115200)) << "the speed code must go out at the old speed";
    EXPECT_EQ(port->speed(), c.baud);
    EXPECT_EQ(board->reg(2), c.code);
    EXPECT_EQ(window->cbBaudRate->currentText().toStdString(), c.comboText);
    for (std::size_t i = 0; i < window->mBaudItems.size(); ++i)
        EXPECT_EQ(window->mBaudItems[i]->isChecked(), static_cast<int>(i) == c.item) << "menu item " << i;
    EXPECT_EQ(link->portState(), link::PortState::Open);
    EXPECT_EQ(dialogs.messageCount(), 0u);

    // The link still works at the new speed, in both directions.
    const std::size_t before = recorded();
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
    EXPECT_TRUE(allAt(board->received(), before, c.baud));
}

INSTANTIATE_TEST_SUITE_P(Items, SpeedChange,
                         ::testing::Values(SpeedCase{"combo_x4", false, 3, "115200 x 4", 460800, 2},
                                           SpeedCase{"menu_460800", true, 3, "115200 x 4", 460800, 2},
                                           SpeedCase{"menu_921600", true, 4, "115200 x 8", 921600, 3},
                                           SpeedCase{"combo_x2", false, 2, "115200 x 2", 230400, 1},
                                           SpeedCase{"combo_57600", false, 0, "57600", 57600, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

class FastLink : public GuiBoardTest {
protected:
    void startAt460800(sim::BoardOptions options = {}) {
        start(Family::ZP6620, -1, options);
        ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
        window->cbBaudRate->setCurrentIndex(3);
        emit window->cbBaudRate->activated(3);
        ASSERT_TRUE(waitFor([&] { return board->speed() == 460800u; }));
    }
};

TEST_F(FastLink, ResetProbesTheBoardAtTheFasterSpeedAndKeepsIt) {
    startAt460800();
    const std::size_t mark = recorded();
    window->btnRst->click();
    ASSERT_TRUE(syncWithBoard(0x33));
    // Two single zeros, read register 0, write 1 := 3, read it, write 1 := 0, read
    // it; then the speed code again and the set-up pairs.
    EXPECT_EQ(recordFrom(mark), "00 00 80 01 03 81 01 00 81 02 02 00 13 01 00 03 33");
    EXPECT_TRUE(allAt(board->received(), mark, 460800));
    EXPECT_EQ(dialogs.messageCount(), 0u);
    EXPECT_EQ(window->cbBaudRate->currentIndex(), 3);
    EXPECT_EQ(board->speed(), 460800u);
}

TEST_F(FastLink, ResetFindsABoardThatFellBackTo115200AndMovesItUpAgain) {
    // The failed probe reaches the board as garbage, which can leave it holding half
    // a register pair; the pairs sent at 115200 right after only land where they
    // belong on a firmware that forgets a half pair within a few milliseconds.
    sim::BoardOptions options;
    options.pieceTimeoutMs = 5;
    startAt460800(options);
    // The board returns to its default speed behind the tool's back.
    link->WriteBoardRegister(2, 0);
    ASSERT_TRUE(waitFor([&] { return board->speed() == 115200u; }));
    window->btnRst->click();
    EXPECT_EQ(dialogs.messageCount(), 0u) << (dialogs.lastMessage() ? dialogs.lastMessage()->text : "");
    EXPECT_EQ(board->speed(), 460800u);
    EXPECT_EQ(port->speed(), 460800u);
    EXPECT_EQ(window->cbBaudRate->currentIndex(), 3);
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
}

TEST_F(FastLink, TheDestroyHandlerLeavesTheBoardAt115200) {
    startAt460800();
    window->FormDestroy();
    ASSERT_TRUE(waitFor([&] { return board->speed() == 115200u; }));
    EXPECT_EQ(board->reg(2), 0);
    EXPECT_FALSE(port->isOpen());
}

TEST_F(FastLink, TheButtonOfTheActiveToolWindowChangesNothing) {
    startAt460800();
    const QSize size = window->size();
    const std::size_t mark = recorded();
    window->btnLog->click();
    ASSERT_TRUE(syncWithBoard(0x29));
    EXPECT_EQ(recordFrom(mark), "03 29");
    EXPECT_EQ(board->speed(), 460800u);
    EXPECT_EQ(window->cbBaudRate->currentIndex(), 3);
    EXPECT_EQ(window->size(), size);
}

TEST_F(FastLink, AToolButtonBringsTheLinkBackTo115200) {
    startAt460800();
    // A stand-in for the Register Access window, in front of the Log window.
    QMdiSubWindow* reg = window->addToolWindow(app::toolReg, new QWidget);
    window->mdiArea()->setActiveSubWindow(reg);
    const std::size_t mark = recorded();
    window->btnLog->click();
    ASSERT_TRUE(waitFor([&] { return board->speed() == 115200u; }));
    EXPECT_EQ(recordFrom(mark), "02 00");
    EXPECT_TRUE(allAt(board->received(), mark, 460800)) << "the speed code must go out at the old speed";
    EXPECT_EQ(window->cbBaudRate->currentIndex(), 1);
    EXPECT_EQ(window->activeTool(), app::toolLog);
    EXPECT_EQ(window->size(), QSize(window->widthForTool(630), 500));
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
}

// ---- the family selector -----------------------------------------------------------

class FamilyChange : public GuiBoardTest, public ::testing::WithParamInterface<Family> {};

TEST_P(FamilyChange, SwitchesFramingAndCarriageToTheChosenFamily) {
    const Family family = GetParam();
    // The program starts on another family than the board's.
    const int other = family == Family::ZP6620 ? 0 : 1;
    start(family, other);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const std::size_t mark = recorded();

    const int index = selectorIndex(family);
    window->chipFamily->setCurrentIndex(index);
    emit window->chipFamily->activated(index);
    ASSERT_TRUE(syncWithBoard(0x44));

    // Reset at 115200: the speed code and the new family's set-up pairs.
    EXPECT_EQ(recordFrom(mark), "02 00 " + setupPairs(family) + " 03 44");
    EXPECT_EQ(settings.platform, index);
    EXPECT_EQ(static_cast<int>(link->chipKind()), chipKindOf(family));
    EXPECT_EQ(captionOf(*window), "ZepTool - " + std::to_string(sim::familyNumber(family)));
    EXPECT_EQ(window->eDelayLen != nullptr, family == Family::ZP6630 || family == Family::ZP6640);

    // Requests go out in the family's carriage and replies are cut in its framing.
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("[SRV] focus ok 7\n")));
    ASSERT_TRUE(waitFor([&] { return !memoLines().empty(); }));
    EXPECT_EQ(memoLines().back(), "[SRV] focus ok 7");
    EXPECT_EQ(board->stats().unknownCommandBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, FamilyChange, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return familyName(info.param); });

// ---- what the window tells a user -----------------------------------------------

class Hints : public GuiBoardTest {
protected:
    std::string status() const { return window->lbStatus->text().toStdString(); }
    int hintLines() const {
        int n = 0;
        for (const std::string& l : memoLines()) n += l.find("seems to be") != std::string::npos;
        return n;
    }
    void printLines(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(board->injectPrint(
                sim::PrintPacket::line("[SRV] focus ok, pass " + std::to_string(i) + "\n")));
    }
};

TEST_F(Hints, TheStatusLineShowsPortSpeedFamilyAndWhetherTheBoardAnswered) {
    start(Family::ZP6620);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const std::string head = "COM1 (" + board->slavePath() + ") | 115200 baud | ZP6620 | ";
    EXPECT_EQ(status(), head + "nothing asked yet");
    const Probe probe = plantValue(*board);
    EXPECT_EQ(readThroughLink(probe.code, probe.address), probe.text);
    EXPECT_TRUE(waitFor([&] { return status() == head + "the board answered"; })) << status();
    // A space the family does not have: nothing is sent and nothing answers.
    link->SendRegisterRequest(false, 200, 0, 0);
    link->setPendingReply(link::rkAccess);
    EXPECT_TRUE(waitFor([&] { return status() == head + "no answer yet"; })) << status();
}

TEST_F(Hints, ABoardOfAnotherFamilyIsNamedOnceInTheLogAndTheFamilyStays) {
    // The tool on ZP6610, its default; the board a ZP6620.
    start(Family::ZP6620, 0);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    printLines(8);
    ASSERT_TRUE(waitFor([&] { return hintLines() > 0; })) << memoLines().size();
    for (const std::string& l : memoLines()) {
        if (l.find("seems to be") == std::string::npos) continue;
        EXPECT_EQ(l,
                  "The board seems to be a ZP6620, ZP6630 or ZP6640, not a ZP6610: its packets are "
                  "byte-framed. Choose its family.");
    }
    printLines(8);
    ASSERT_TRUE(syncWithBoard(0x21));
    QTest::qWait(200);
    EXPECT_EQ(hintLines(), 1);
    EXPECT_EQ(link->chipKind(), link::ckZP6610) << "the tool never switches by itself";

    // The right family: the board's lines come whole and nothing more is said.
    window->chipFamily->setCurrentIndex(1);
    emit window->chipFamily->activated(1);
    printLines(8);
    ASSERT_TRUE(
        waitFor([&] { return !memoLines().empty() && memoLines().back() == "[SRV] focus ok, pass 7"; }));
    EXPECT_EQ(hintLines(), 1);
}

}  // namespace
}  // namespace zep::gui_e2e
