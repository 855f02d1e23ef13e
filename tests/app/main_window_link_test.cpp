/*
 * Runs the main window against a fake serial port and checks that port choice, baud rate, reset
 * and the poll timer keep window, link, settings and board in step. A test builds the window
 * through the fixture, acts through a widget, a handler or the link, then compares what the
 * controls show with what the link holds and which events the port recorded. Those events pile up,
 * so they are cleared just before the step being measured. Tests that build several windows drop
 * the window before the link, because the window works on that link.
 */
#include <gtest/gtest.h>

#include "main_fixture.h"

namespace zep::app::test {
namespace {

using MainPorts = MainFixture;

// Gives the index of the single checked item, -1 for none and -2 for several, so comparing with an
// expected index also proves that nothing else is checked. With items 0 and 2 checked, found
// becomes 0 and the pass at 2 returns -2.
int checkedIndex(const std::vector<QAction*>& items) {
    int found = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->isChecked()) continue;
        if (found >= 0) return -2;  // more than one
        found = static_cast<int>(i);
    }
    return found;
}

TEST_F(MainPorts, DiscoveredPortsFillTheMenuAndTheCombo) {
    TfMain& w = start(1);
    ASSERT_EQ(w.cbCom->count(), 2);
    EXPECT_EQ(w.cbCom->itemText(0), "COM1");
    EXPECT_EQ(w.cbCom->itemText(1), "COM3(USB)");
    ASSERT_EQ(w.mPortItems.size(), 2u);
    EXPECT_EQ(w.mPortItems[0]->text(), "COM1");
    EXPECT_EQ(w.mPortItems[1]->text(), "COM3(USB)");
    EXPECT_EQ(checkedIndex(w.mPortItems), 0);
    EXPECT_EQ(port.device(), "/dev/fake1");
}

TEST_F(MainPorts, StartUpChoosesThePortIndex) {
    // A saved index outside the two devices, such as 5 or -3, falls back to 0. With another
    // instance running, a free port wins over a busy one even against the saved choice, and if
    // both are busy the result is 0.
    struct Case {
        int comPort;
        bool anotherInstance;
        bool busy0, busy1;
        int chosen;
    };
    const Case cases[] = {
        {1, false, false, false, 1}, {5, false, false, false, 0}, {-3, false, false, false, 0},
        {1, true, true, false, 1},   {0, true, true, false, 1},   {1, true, false, true, 0},
        {1, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.comPort << " " << c.anotherInstance << c.busy0 << c.busy1);
        devices[0].busy = c.busy0;
        devices[1].busy = c.busy1;
        writeIni("platform=1\nComPort=" + std::to_string(c.comPort) + "\n");
        TfMain& w = build(false, false, c.anotherInstance);
        w.show();
        EXPECT_EQ(link->comIndex(), c.chosen);
        EXPECT_EQ(w.cbCom->currentIndex(), c.chosen);
        EXPECT_EQ(settings.ComPort, c.chosen);
        window.reset();
        link.reset();
    }
}

// The saved rate item 2 is used in neither start: the USB adapter at index 1 goes to item 4,
// 115200 x 8 = 921600, and the plain port at index 0 goes to 115200.
TEST_F(MainPorts, UsbAdapterStartsAtFullSpeed) {
    writeIni("platform=1\nComPort=1\nBaudRate=2\n");
    TfMain& w = build();
    w.show();
    EXPECT_EQ(w.cbBaudRate->currentText(), "115200 x 8");
    EXPECT_EQ(port.speed(), 921600u);
    EXPECT_TRUE(w.mBaudItems[4]->isChecked());

    window.reset();
    link.reset();
    writeIni("platform=1\nComPort=0\nBaudRate=2\n");
    TfMain& w2 = build();
    w2.show();
    EXPECT_EQ(w2.cbBaudRate->currentText(), "115200");
    EXPECT_EQ(port.speed(), 115200u);
}

TEST_F(MainPorts, NoPortsAtAllStillStarts) {
    devices.clear();
    TfMain& w = start(1);
    EXPECT_EQ(w.cbCom->count(), 0);
    EXPECT_TRUE(w.mPortItems.empty());
    EXPECT_EQ(w.windowTitle(), "ZepTool - 6620");
}

TEST_F(MainPorts, BaudRateMenuSelectsTheComboItemAndAppliesIt) {
    struct Case {
        int item;
        const char* menuText;
        const char* comboText;
        std::uint32_t speed;
        const char* boardWrite;
    };
    // The order makes each click a real change: the window starts at 115200, so that item comes
    // last.
    const Case cases[] = {{4, "921600", "115200 x 8", 921600, "w 02 03"},
                          {0, "57600", "57600", 57600, "w 02 04"},
                          {3, "460800", "115200 x 4", 460800, "w 02 02"},
                          {2, "230400", "115200 x 2", 230400, "w 02 01"},
                          {1, "115200", "115200", 115200, "w 02 00"}};
    TfMain& w = start(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuText);
        port.events.clear();
        // Read before the click, because the first open must still use it.
        const std::uint32_t oldSpeed = port.speed();
        QAction* item = w.mBaudItems[static_cast<std::size_t>(c.item)];
        ASSERT_EQ(item->text(), c.menuText);
        item->trigger();
        EXPECT_EQ(w.cbBaudRate->currentText().toStdString(), c.comboText);
        EXPECT_EQ(port.speed(), c.speed);
        const std::vector<QAction*> items(w.mBaudItems.begin(), w.mBaudItems.end());
        EXPECT_EQ(checkedIndex(items), c.item);
        // The board hears the new code at the old speed, then the PC follows.
        std::vector<std::string> steps;
        // Closes are left out, so only the order of opens and writes is pinned. First case: open
        // at 115200, write w 02 03, open at 921600.
        for (const std::string& e : port.events)
            if (e != "close") steps.push_back(e);
        EXPECT_EQ(steps,
                  (std::vector<std::string>{"open /dev/fake1 " + std::to_string(oldSpeed), c.boardWrite,
                                            "open /dev/fake1 " + std::to_string(c.speed)}));
        EXPECT_EQ(settings.BaudRate, c.item);
    }
}

TEST_F(MainPorts, ComboChangeOfComPortSelectsAndSendsTheSetUpPairs) {
    TfMain& w = start(1);
    int scriptStops = 0;
    w.setScriptTimerStop([&] { ++scriptStops; });
    port.events.clear();
    w.cbCom->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for user choices, so the signal is
    // sent by hand.
    emit w.cbCom->activated(1);
    EXPECT_EQ(link->comIndex(), 1);
    EXPECT_EQ(settings.ComPort, 1);
    EXPECT_EQ(checkedIndex(w.mPortItems), 1);
    EXPECT_EQ(port.device(), "/dev/fake3");
    EXPECT_EQ(port.only("w 0"), (std::vector<std::string>{"w 02 00", "w 00 13", "w 01 00"}));
    EXPECT_EQ(scriptStops, 1);

    // A "Port" menu click selects without the set-up pairs.
    port.events.clear();
    w.mPortItems[0]->trigger();
    EXPECT_EQ(link->comIndex(), 0);
    EXPECT_EQ(w.cbCom->currentIndex(), 0);
    EXPECT_EQ(port.only("w 0"), (std::vector<std::string>{"w 02 00"}));
}

TEST_F(MainPorts, LinkSelectionMovesTheControlsWithoutRunningTheirHandlers) {
    TfMain& w = start(1);
    int scriptStops = 0;
    w.setScriptTimerStop([&] { ++scriptStops; });
    port.events.clear();
    ASSERT_TRUE(link->SelectComPort(1));
    EXPECT_EQ(w.cbCom->currentIndex(), 1);
    EXPECT_EQ(checkedIndex(w.mPortItems), 1);
    // Had the combo handler run, it would have sent the set-up pairs and stopped the script timer.
    EXPECT_TRUE(port.only("w 00").empty());
    EXPECT_EQ(scriptStops, 0);
}

// ---- Reset ---------------------------------------------------------------------------

using MainReset = MainFixture;

TEST_F(MainReset, ResetAt115200SendsNoProbeAndTheFamilysSetUpPairs) {
    struct Case {
        int family;
        std::vector<std::string> writes;
    };
    const Case cases[] = {{0, {"w 02 00", "w 00 12", "w 01 03"}}, {1, {"w 02 00", "w 00 13", "w 01 00"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        TfMain& w = start(c.family);
        int scriptStops = 0;
        w.setScriptTimerStop([&] { ++scriptStops; });
        port.events.clear();
        w.btnRst->click();
        // The whole list is compared, so a probe write would show up as an extra entry.
        EXPECT_EQ(port.only("w"), c.writes);
        EXPECT_EQ(scriptStops, 1);
        EXPECT_EQ(dialogs.messageCount(), 0u);
        window.reset();
        link.reset();
    }
}

TEST_F(MainReset, SilentBoardAtAnotherSpeedReportsTheAutoSetFailure) {
    TfMain& w = start(1);
    // Away from 115200 the reset has to search for the board's speed, and this fake gives no
    // answer.
    w.mBaudRateClick(3);
    port.events.clear();
    w.btnRstClick();
    ASSERT_GE(dialogs.messageCount(), 1u);
    EXPECT_EQ(dialogs.records.front().text, "Error: BaudRate AutoSet Fail!!!");
    EXPECT_EQ(dialogs.records.front().caption, "");
    EXPECT_EQ(dialogs.records.front().flags, mb::Ok);
    EXPECT_FALSE(port.only("w 80").empty());  // it did probe
}

// ---- Poll timer ----------------------------------------------------------------------

using MainPoll = MainFixture;

TEST_F(MainPoll, TimerRunsSingleShotEvery50msAndStopsWhenThePortFailed) {
    TfMain& w = start(1);
    EXPECT_TRUE(w.tmPoll->isActive());
    EXPECT_TRUE(w.tmPoll->isSingleShot());
    EXPECT_EQ(w.tmPoll->interval(), 50);

    // Stopped first, so that an active timer afterwards can only come from the handler re-arming
    // it.
    w.tmPoll->stop();
    port.incoming = {0x12, 0x34};
    w.tmPollTimer();
    EXPECT_TRUE(port.incoming.empty());
    EXPECT_TRUE(w.tmPoll->isActive());

    w.tmPoll->stop();
    // A failed port ends the chain of single shots: the handler returns without re-arming.
    link->setPortState(link::PortState::Failed);
    w.tmPollTimer();
    EXPECT_FALSE(w.tmPoll->isActive());
    // A later successful open brings the poll back.
    w.mBaudRateClick(2);
    EXPECT_TRUE(w.tmPoll->isActive());
}

TEST_F(MainPoll, SuspendedPollStaysOffUntilResumed) {
    TfMain& w = start(1);
    w.suspendPoll();
    EXPECT_FALSE(w.tmPoll->isActive());
    // Neither a late tick nor the reopening by a rate change may restart the timer while it is
    // suspended.
    w.tmPollTimer();
    w.mBaudRateClick(2);
    EXPECT_FALSE(w.tmPoll->isActive());
    w.resumePoll();
    EXPECT_TRUE(w.tmPoll->isActive());
}

}  // namespace
}  // namespace zep::app::test
