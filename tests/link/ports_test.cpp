// COM port list and selection, the speed table, speed changes, the auto-set probe,
// open failures, and sends on a port that does not take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "link_fixture.h"
#include "support/params.h"

namespace zep::link::test {
namespace {

using Trace = std::vector<std::string>;

// Five devices go in, but enumeration drops COM17, so callers get indexes 0 to 3. The flags after
// the path are, in order, USB, busy and access denied. The index is the position in the list, not
// the COM number: index 1 is COM3 on /dev/ttyUSB0.
std::vector<ComDevice> fourDevices() {
    return {{1, "/dev/ttyS0", false, false, false},
            {3, "/dev/ttyUSB0", true, false, false},
            {4, "/dev/ttyUSB1", true, true, false},
            {5, "/dev/ttyACM0", false, false, true},
            {17, "/dev/ttyUSB9", true, false, false}};
}

// Busy and denied devices stay in the list with their flag set, so they still take up an index.
// The USB mark comes from the first flag, not from the device path.
TEST_F(LinkTest, EnumerationNamesEntriesAndKeepsBusyOnes) {
    link.EnumerateComPorts(fourDevices);
    const auto& list = link.comPorts();
    ASSERT_EQ(list.size(), 4u) << "COM17 is beyond the 16 numbers";
    EXPECT_EQ(list[0].name, "COM1");
    EXPECT_EQ(list[1].name, "COM3(USB)");
    EXPECT_EQ(list[1].port, 3);
    EXPECT_EQ(list[2].name, "COM4(USB)");
    EXPECT_TRUE(list[2].busy);
    EXPECT_FALSE(list[1].busy);
    EXPECT_EQ(list[3].name, "COM5");
    EXPECT_TRUE(list[3].accessDenied);

    link.EnumerateComPorts([] { return std::vector<ComDevice>{}; });
    EXPECT_TRUE(link.comPorts().empty()) << "a new discovery replaces the list";
}

TEST_F(LinkTest, SelectingAPortRemembersItAndAppliesTheRate) {
    link.EnumerateComPorts(fourDevices);
    ASSERT_TRUE(link.SelectComPort(1));
    EXPECT_EQ(link.comIndex(), 1);
    EXPECT_EQ(settings.ComPort, 1);
    EXPECT_EQ(frame.comIndexes, (std::vector<int>{1}));
    EXPECT_EQ(port.lastOpened, "/dev/ttyUSB0");
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(link.portState(), PortState::Open);
    // The pair is register 2 followed by the speed code. Code 0 stands for 115200, which is item 1
    // of the speed table.
    EXPECT_EQ(hexOf(port.allWritten()), "02 00");
}

TEST_F(LinkTest, SelectingAPortClosesTheOldOneAndResetsTheReceiver) {
    link.EnumerateComPorts(fourDevices);
    ASSERT_TRUE(link.SelectComPort(0));
    link.setPendingReply(rkAccess);
    // Clearing the trace here makes its first entry belong to the second selection, which shows
    // that the old port is closed before anything else happens.
    trace.clear();
    ASSERT_TRUE(link.SelectComPort(1));
    EXPECT_EQ(trace.front(), "close");
    EXPECT_EQ(link.pendingReply(), rkNone);
}

TEST_F(LinkTest, SelectingANonEntryChangesNothing) {
    link.EnumerateComPorts(fourDevices);
    // Preset to 2 so that a rejected selection which still wrote the setting would show.
    settings.ComPort = 2;
    // Index 4 is one past the end, because the fifth device was dropped during enumeration.
    EXPECT_FALSE(link.SelectComPort(4));
    EXPECT_FALSE(link.SelectComPort(-1));
    EXPECT_EQ(settings.ComPort, 2);
    EXPECT_EQ(port.opens, 0);
    EXPECT_TRUE(frame.comIndexes.empty());
}

TEST_F(LinkTest, AnAccessDeniedPortNamesTheDeviceAndTheDialoutGroup) {
    link.EnumerateComPorts(fourDevices);
    // True means that the entry exists and is now selected, not that the port is open. The denied
    // device is remembered in the settings although no open was even tried.
    ASSERT_TRUE(link.SelectComPort(3));
    ASSERT_EQ(dlg.messageCount(), 1u);
    EXPECT_NE(dlg.lastMessage()->text.find("/dev/ttyACM0"), std::string::npos);
    EXPECT_NE(dlg.lastMessage()->text.find("dialout"), std::string::npos);
    EXPECT_EQ(port.opens, 0);
    EXPECT_EQ(settings.ComPort, 3);
}

TEST_F(LinkTest, PortMenuClickWithoutAnEntryIsAFatalError) {
    link.EnumerateComPorts(fourDevices);
    EXPECT_FALSE(link.PortMenuClick(7));
    ASSERT_EQ(dlg.messageCount(), 1u);
    EXPECT_EQ(dlg.lastMessage()->text, "The ComPort is not exist, Please note pelk");
    EXPECT_EQ(dlg.lastMessage()->caption, "Fatal Error");
    // A valid index after the fatal error still works, so the failed click leaves the link usable.
    EXPECT_TRUE(link.PortMenuClick(0));
    EXPECT_EQ(link.comIndex(), 0);
}

TEST_F(LinkTest, ComboChangeAlsoSendsTheLinkSetup) {
    link.EnumerateComPorts(fourDevices);
    // The kind has to be set before the selection because the setup bytes depend on it: ZP6620
    // gets 00 13 01 00, while ZP6610 gets 00 12 01 03.
    link.setChipKind(ckZP6620);
    ASSERT_TRUE(link.cbComChange(0));
    EXPECT_EQ(hexOf(port.allWritten()), "02 00 00 13 01 00");
}

// ---- ports by name ----------------------------------------------------------------

TEST_F(LinkTest, EachSelectedDeviceGetsAPortFromTheFactoryAndTheSpeedCarriesOver) {
    // Declared ahead of the link, so it is destroyed after the link that talks to it.
    FakePort usb;
    std::vector<std::string> asked;
    // Notes every device name the link asks for, then lends one of the two fakes. LendPort gives
    // back a factory, which is called at once with the device.
    Link other{[&](const std::string& device) {
                   asked.push_back(device);
                   return LendPort(device == "/dev/ttyUSB0" ? static_cast<SerialPort&>(usb) : port)(device);
               },
               settings};
    EXPECT_EQ(asked, (std::vector<std::string>{""})) << "a port before any device is chosen";
    other.EnumerateComPorts([] {
        return std::vector<ComDevice>{{1, "/dev/ttyS0", false, false, false},
                                      {3, "/dev/ttyUSB0", true, false, false}};
    });
    ASSERT_TRUE(other.SelectComPort(0));
    // Item 4 is 921600. The speed is kept by the link rather than by the port, so it has to reach
    // the second device as well.
    other.cbBaudRateChange(4);
    EXPECT_EQ(port.speed(), 921600u);
    ASSERT_TRUE(other.SelectComPort(1));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(&other.port().device(), &usb.device()) << "the link talks to the new device's port";
    // The board hears the speed code at the speed it was left at.
    ASSERT_FALSE(usb.events.empty());
    // The new port is first opened at 921600, not at 115200, because the change of device does not
    // reset the speed.
    EXPECT_EQ(usb.events.front(), "open /dev/ttyUSB0 921600");
    EXPECT_EQ(usb.speed(), 921600u);
    // Selecting the same entry again must not ask the factory for another port, so the list of
    // names below has no fourth element.
    ASSERT_TRUE(other.SelectComPort(1));
    EXPECT_EQ(asked, (std::vector<std::string>{"", "/dev/ttyS0", "/dev/ttyUSB0"}))
        << "the same device keeps its port";
}

TEST_F(LinkTest, ADeviceNoTransportServesIsToldByNameAndOpensNothing) {
    struct Case {
        const char* device;
        const char* why;
    };
    for (const Case& c :
         {Case{"ftp://board:23", "unknown kind of port (use a device path such as /dev/ttyUSB0)"},
          Case{"rfc2217://board", "not HOST:PORT (rfc2217://HOST:PORT or socket://HOST:PORT)"}}) {
        SCOPED_TRACE(c.device);
        // The dialogs are shared by both rounds, so the counts below need an empty record to start
        // from.
        dlg.records.clear();
        Link other{MakeSerialPort, settings};
        const std::string device = c.device;
        other.EnumerateComPorts([&] { return std::vector<ComDevice>{{2, device, false, false, false}}; });
        // At start-up the port state is quiet: nothing is shown.
        ASSERT_TRUE(other.SelectComPort(0));
        EXPECT_EQ(dlg.messageCount(), 0u);
        // The same failure met through a speed change is shown, with the device name and the
        // reason in the text.
        other.cbBaudRateChange(1);
        ASSERT_EQ(dlg.messageCount(), 1u);
        EXPECT_EQ(dlg.lastMessage()->text, "Unable to open " + device + ": " + c.why + ".");
        EXPECT_EQ(dlg.lastMessage()->caption, "Error");
        EXPECT_FALSE(other.port().isOpen());
        // The port object keeps the name of the device it could not serve, even though it never
        // opened.
        EXPECT_EQ(other.port().device(), device);
    }
}

TEST_F(LinkTest, PortEventsTellEachOpenCloseAndTheLoss) {
    std::vector<std::string> told;
    const Subscription sub = link.subscribe([&](const LinkEvent& e) {
        if (const auto* p = std::get_if<PortEvent>(&e)) {
            const char* kind = p->kind == PortEventKind::Opened   ? "opened "
                               : p->kind == PortEventKind::Closed ? "closed "
                                                                  : "lost ";
            told.push_back(kind + std::string(p->device) + " " + std::to_string(p->speed));
        }
    });
    // Set before the port is opened, so opening takes two steps: 115200 to tell the board the code
    // for item 3, then a close and a second open at 460800.
    link.setBaudItem(3);
    // An ASSERT inside a helper leaves just the helper. The macro makes its failure end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(openOnePort(ckZP6620));
    EXPECT_EQ(told, (std::vector<std::string>{"opened /dev/ttyFAKE0 115200", "closed /dev/ttyFAKE0 115200",
                                              "opened /dev/ttyFAKE0 460800"}));
    told.clear();
    port.readsHangUp = true;
    // A hang-up makes the poll return false and publishes Lost alone, with no Closed event beside
    // it. A subscriber that waits for Closed would miss the loss.
    EXPECT_FALSE(link.tmPollTimer());
    EXPECT_EQ(told, (std::vector<std::string>{"lost /dev/ttyFAKE0 460800"}));
}

// Covers changes to the list while publish is walking it. An added subscriber waits for the next
// call: d is added in the first round and first heard in the second. A removed one is skipped at
// once: b drops c before its turn, so c is never called.
TEST(LinkEvents, SubscribersThatComeAndGoInsideACallTakeEffectAfterIt) {
    auto list = std::make_shared<LinkSubscribers>();
    std::vector<std::string> calls;
    Subscription a, b, c, d;
    a = Subscription(list, list->add([&](const LinkEvent&) {
        calls.push_back("a");
        // The callback goes on using its captures after dropping its own subscription, so publish
        // must keep the callable alive until it returns.
        a.reset();  // drops itself
        d = Subscription(list, list->add([&](const LinkEvent&) { calls.push_back("d"); }));
    }));
    b = Subscription(list, list->add([&](const LinkEvent&) {
        calls.push_back("b");
        c.reset();  // one not yet called this round
    }));
    c = Subscription(list, list->add([&](const LinkEvent&) { calls.push_back("c"); }));
    list->publish(PrintEvent{});
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    calls.clear();
    list->publish(PrintEvent{});
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "d"}));
    EXPECT_FALSE(a.active());
    EXPECT_TRUE(d.active());
}

TEST(LinkEvents, ASubscriptionThatOutlivesItsLinkIsInert) {
    Settings settings;
    FakePort port;
    auto link = std::make_unique<Link>(LendPort(port), settings);
    Subscription sub = link->subscribe([](const LinkEvent&) {});
    EXPECT_TRUE(sub.active());
    link.reset();
    EXPECT_FALSE(sub.active());
    // Resetting after the link is gone must do nothing, since the list it was registered with no
    // longer exists.
    sub.reset();
}

// Item, speed and code are three different orders. Item 0 is 57600 with code 4, while code 0
// belongs to item 1, 115200. Outside the table the speed is 0 and the code is -1, so callers can
// tell a bad item.
TEST(SpeedTable, ItemsGiveSpeedAndCode) {
    const std::uint32_t speeds[] = {57600, 115200, 230400, 460800, 921600};
    const int codes[] = {4, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Link::PcSpeed(i), speeds[i]);
        EXPECT_EQ(Link::SpeedCode(i), codes[i]);
    }
    EXPECT_EQ(Link::PcSpeed(5), 0u);
    EXPECT_EQ(Link::SpeedCode(-1), -1);
}

TEST_F(LinkTest, ApplyingTellsTheBoardAtTheOldSpeedThenMovesThePc) {
    openOnePort(ckZP6610);
    link.cbBaudRateChange(3);  // "115200 x 4"
    // Item 3 has code 2, hence 02 02. It goes out at 115200, where the board still listens, and
    // the port moves to 460800 after the pauses. Reopening first would send the code at a speed
    // the board does not yet use.
    EXPECT_EQ(trace, (Trace{"close", "open 115200", "write 02 02", "sleep 1", "sleep 100", "close",
                            "speed 460800", "open 460800"}));
    EXPECT_EQ(settings.BaudRate, 3);
    EXPECT_EQ(frame.baudItems, (std::vector<int>{3}));
    EXPECT_EQ(link.portState(), PortState::Open);
}

TEST_F(LinkTest, AnItemBeyondTheTableFallsBackTo115200) {
    openOnePort(ckZP6620);
    link.cbBaudRateChange(9);
    // Item 9 is replaced by item 1 in the link itself, so the item, the code sent and the PC speed
    // agree.
    EXPECT_EQ(link.baudItem(), 1);
    EXPECT_EQ(hexOf(port.allWritten()), "02 00");
    EXPECT_EQ(port.speed(), 115200u);
}

// One way of failing to open: the port state beforehand, whether a quiet reset is under way, and
// whether the user gets a message. The quiet reset wins over the state, so Open with quietReset
// set shows nothing.
struct OpenFailureCase {
    const char* name;
    PortState state;
    bool quietReset;
    bool message;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as the struct.
void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, c.state, c.quietReset, c.message);
}

class OpenFailure : public LinkTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailure, IsReportedOnlyInFailedAndOpenStates) {
    link.EnumerateComPorts(fourDevices);
    // The results are used up one per open, so this fails the first open that SelectComPort makes.
    port.openResults = {PortError::NotFound};
    link.setPortState(GetParam().state);
    if (GetParam().quietReset) link.setQuietReset(true);
    link.SelectComPort(0);
    EXPECT_FALSE(port.isOpen());
    // No speed code may be sent when the open failed.
    EXPECT_TRUE(port.writes.empty());
    if (GetParam().message) {
        ASSERT_EQ(dlg.messageCount(), 1u);
        EXPECT_EQ(dlg.lastMessage()->text, "Unable to open COM port, please check your port settings!");
        EXPECT_EQ(dlg.lastMessage()->caption, "Error");
        EXPECT_EQ(dlg.lastMessage()->flags & mb::IconMask, mb::IconError);
    } else {
        EXPECT_EQ(dlg.messageCount(), 0u);
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(States, OpenFailure,
                         ::testing::Values(OpenFailureCase{"QuietReset", PortState::Open, true, false},
                                           OpenFailureCase{"Quiet", PortState::Quiet, false, false},
                                           OpenFailureCase{"Failed", PortState::Failed, false, true},
                                           OpenFailureCase{"Open", PortState::Open, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, SecondOpenAtTheNewSpeedFailingIsReportedToo) {
    openOnePort(ckZP6620);
    // The first open, at the old speed, succeeds and carries the speed code. The second, at
    // 921600, fails, so the board has been told of a speed the PC never reached.
    port.openResults = {PortError::None, PortError::Io};
    link.cbBaudRateChange(4);
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(dlg.messageCount(), 1u);
    EXPECT_EQ(dlg.lastMessage()->text, "Unable to open COM port, please check your port settings!");
}

// ---- auto-set --------------------------------------------------------------------

TEST_F(LinkTest, AutoSetAt115200SucceedsWithoutProbing) {
    openOnePort(ckZP6620);
    // At item 1 the call returns true without asking the board, so true here does not prove that a
    // board is answering.
    EXPECT_TRUE(link.AutoSetBaudRate());
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(LinkTest, AutoSetProbesTheBoardAtTheCurrentSpeed) {
    openOnePort(ckZP6610);
    // Moves the link's item off 115200, without which the call would return before probing.
    link.setBaudItem(3);
    // One answer for each register read: register 0 must read 0, then register 1 must give back
    // the 3 and then the 0 written to it. A read request is the register number plus 0x80, so 80
    // and 81 in the trace are the reads.
    port.answers = {{0x00}, {0x03}, {0x00}};
    EXPECT_TRUE(link.AutoSetBaudRate());
    EXPECT_EQ(trace,
              (Trace{"write 00", "sleep 100", "write 00", "sleep 100", "write 80", "sleep 10", "write 01 03",
                     "sleep 1", "write 81", "sleep 10", "write 01 00", "sleep 1", "write 81", "sleep 10"}));
}

TEST_F(LinkTest, AutoSetThatFailsMovesBothSidesFrom115200AndChecksAgain) {
    openOnePort(ckZP6610);
    link.cbBaudRateChange(3);
    port.clearRecord();
    frame.baudItems.clear();
    // The first read already fails, so the probe ends after 80 and register 1 is not tried at the
    // old speed.
    port.answers = {{0x55}};  // register 0 does not read 0: the board is not at 460800
    port.answers.push_back({0x03});
    port.answers.push_back({0x03});
    port.answers.push_back({0x03});
    EXPECT_TRUE(link.AutoSetBaudRate());

    std::vector<std::string> wire;
    // The speed is joined to each write because the bytes alone would not show which side had
    // moved. The code 02 02 must be at 115200 and the checks after it at 460800.
    for (const auto& w : port.writes) wire.push_back(hexOf(w.bytes) + " @" + std::to_string(w.speed));
    EXPECT_EQ(wire, (std::vector<std::string>{"00 @460800", "00 @460800", "80 @460800", "02 02 @115200",
                                              "00 00 @460800", "01 03 @460800", "81 @460800", "81 @460800",
                                              "81 @460800"}));
    EXPECT_EQ(link.baudItem(), 3);
    // The window is told of the fall back to item 1 as well as of the return to item 3, so its
    // speed box follows the recovery.
    EXPECT_EQ(frame.baudItems, (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(port.speed(), 460800u);
}

// Probes at the wrong speed reach the board as garbage and may leave half a
// register pair in its receiver, which it forgets only after a quiet line: the
// speed code at 115200 must come at least 200 ms after the last of them.
TEST_F(LinkTest, AutoSetRecoveryKeepsTheLineQuietFor200msBeforeTheSpeedCode) {
    struct Case {
        ChipKind chipKind;
        int baudItem;
        Bytes probeAnswers;  // the first wrong one ends the probing
    };
    // The probe expects 0, 3 and 0. The rows break it at the first, second and third read in turn,
    // so the quiet time is checked from every point where probing can stop. The last row breaks
    // the third read again, at 57600.
    const Case cases[] = {
        {ckZP6610, 3, {0x55}},
        {ckZP6620, 4, {0x00, 0x07}},
        {ckZP6630, 2, {0x00, 0x03, 0x01}},
        {ckZP6640, 0, {0x00, 0x03, 0x05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("chip kind " + std::to_string(static_cast<int>(c.chipKind)) + ", item " +
                     std::to_string(c.baudItem));
        openOnePort(c.chipKind);
        link.setBaudItem(c.baudItem);
        port.answers.clear();
        port.reads.clear();
        for (std::uint8_t a : c.probeAnswers) port.answers.push_back({a});
        // The three reads of the recheck after the recovery, which all have to give 3.
        for (int i = 0; i < 3; ++i) port.answers.push_back({0x03});
        port.clearRecord();
        ASSERT_TRUE(link.AutoSetBaudRate());

        // Opening at 115200 divides the trace: the writes before it are probes, and the first
        // write after it is the speed code.
        const auto reopen = std::find(trace.begin(), trace.end(), "open 115200");
        ASSERT_NE(reopen, trace.end());
        const auto isWrite = [](const std::string& e) { return e.rfind("write ", 0) == 0; };
        const auto speedCode = std::find_if(reopen, trace.end(), isWrite);
        ASSERT_NE(speedCode, trace.end());
        EXPECT_EQ(speedCode->substr(0, 9), "write 02 ");
        // Searches backwards from the reopening, so it finds the last probe byte sent.
        const auto lastGarbage = std::find_if(std::make_reverse_iterator(reopen), trace.rend(), isWrite);
        ASSERT_NE(lastGarbage, trace.rend());
        int quietMs = 0;
        // The base of a reverse iterator points one past the element found, so the sum starts just
        // after the last probe and takes in the sleeps on both sides of the reopening.
        for (auto it = lastGarbage.base(); it != speedCode; ++it)
            if (it->rfind("sleep ", 0) == 0) quietMs += std::stoi(it->substr(6));
        EXPECT_GE(quietMs, 200);
        // Back to 115200, so that the next round's openOnePort starts from the speed it is meant
        // to open at.
        link.setBaudItem(1);
    }
}

TEST_F(LinkTest, AutoSetFailsWhenTheRecheckGetsNoAnswer) {
    openOnePort(ckZP6610);
    link.setBaudItem(4);
    port.answers = {{0x00}, {0x07}, {0x03}, {0x03}};  // step 1 fails, then only two of three checks answer
    EXPECT_FALSE(link.AutoSetBaudRate());
    // The port itself opened, so its state stays Open. False from the auto-set is about the
    // board's answers, not about the port.
    EXPECT_EQ(link.portState(), PortState::Open);
}

TEST_F(LinkTest, ResetAt115200SendsNoProbe) {
    openOnePort(ckZP6610);
    EXPECT_TRUE(link.ResetLink());
    // Three pairs: the speed code, then registers 0 and 1 with the values for ZP6610. An 80 or 81
    // among them would be a probe.
    EXPECT_EQ(hexOf(port.allWritten()), "02 00 00 12 01 03");
    EXPECT_EQ(dlg.messageCount(), 0u);
}

TEST_F(LinkTest, ResetReportsAFailedAutoSetAndStillResynchronises) {
    openOnePort(ckZP6620);
    link.setBaudItem(2);
    // A reply left pending from before the reset would claim bytes that arrive after it, so the
    // reset must drop it even when the auto-set fails.
    link.setPendingReply(rkScript);
    EXPECT_FALSE(link.ResetLink());  // no answers at all
    ASSERT_EQ(dlg.messageCount(), 1u);
    EXPECT_EQ(dlg.lastMessage()->text, "Error: BaudRate AutoSet Fail!!!");
    EXPECT_EQ(dlg.lastMessage()->caption, "");
    EXPECT_EQ(link.pendingReply(), rkNone);
    const Bytes all = port.allWritten();
    // Only the last four bytes are compared, since the probes and the recovery come before them.
    // They are the setup pairs for ZP6620, sent in spite of the failure.
    EXPECT_EQ(hexOf(Bytes(all.end() - 4, all.end())), "00 13 01 00");
}

// ---- sends on a port that does not take them ---------------------------------------

TEST_F(LinkTest, SendsOnAClosedPortGiveUpAndRecordNothing) {
    link.setChipKind(ckZP6630);
    const std::uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_FALSE(link.WriteRaw(b, 4));
    EXPECT_FALSE(link.SendRawPaced(b, 4));
    EXPECT_FALSE(link.SendTransparent(b, 4));
    EXPECT_FALSE(link.SendCommand(b, 4));
    EXPECT_TRUE(note.records.empty());
    // Leaves room for the ordinary pauses of the four sends and no more. With a DelayLen of 3 that
    // is 4 + 2 * 3 = 10 ms in total.
    EXPECT_LE(clk.sleptMs, 4u + 2u * static_cast<unsigned>(settings.DelayLen))
        << "no retrying of a dead port";
    EXPECT_EQ(link.ReadBoardRegister(1), -1);
}

TEST_F(LinkTest, APortThatStopsAcceptingIsGivenUpAfterABoundedWait) {
    openOnePort(ckZP6620);
    // A stalled port takes no bytes but reports no error, so the link waits a while before giving
    // up. The writesFail case further down is a port that refuses the write outright.
    port.writesStall = true;
    const std::uint8_t b[2] = {1, 2};
    EXPECT_FALSE(link.WriteRaw(b, 2));
    EXPECT_GE(clk.sleptMs, 100u);
    EXPECT_LE(clk.sleptMs, 5000u);
    port.writesStall = false;
    port.writesFail = true;
    EXPECT_FALSE(link.WriteBoardRegister(0, 0x13));
    EXPECT_TRUE(note.records.empty());
}

TEST_F(LinkTest, ReadBoardRegisterWithoutAnAnswerIsMinusOne) {
    openOnePort(ckZP6620);
    EXPECT_EQ(link.ReadBoardRegister(1), -1);
    // The first byte is the answer and the 99 behind it is not used. The two 81 bytes below are
    // one request per call: a read that meets silence is not repeated.
    port.answers = {{0x03, 0x99}};
    EXPECT_EQ(link.ReadBoardRegister(1), 3);
    EXPECT_EQ(hexOf(port.allWritten()), "81 81");
}

TEST_F(LinkTest, ReadBoardRegisterFindsItsAnswerBehindTheFirmwaresPrints) {
    openOnePort(ckZP6620);
    // The firmware prints all the time: the prints it had queued come first, the
    // answer 03 stands between two of them; what came before the read (garbled by a
    // speed change, say) is never taken for it.
    port.reads = {{0x03, 0x48, 0x90}};
    // B0, the text length, then the text: 12 characters here and 11 in the next, newline included.
    // The lengths must be right, because the bare 03 is recognised as the answer by standing where
    // a new print would begin.
    const Bytes print1 = {0xB0, 0x0C, '[', 'S', 'R', 'V', ']', ' ', 'f', 'o', 'c', 'u', 's', '\n'};
    const Bytes print2 = {0xB0, 0x0B, '[', 'N', 'A', 'V', ']', ' ', 't', 'r', 'a', 'y', '\n'};
    Bytes after = print1;
    after.insert(after.end(), print2.begin(), print2.end());
    after.push_back(0x03);
    after.insert(after.end(), print1.begin(), print1.end());
    port.answers = {after};
    EXPECT_EQ(link.ReadBoardRegister(1), 3);
    // The read took bytes from the stream that the receiver never saw, so the receiver has to find
    // its place again before it can be relied on.
    EXPECT_FALSE(link.inStep()) << "the prints read off are the receiver's loss";
}

// The line went quiet in the middle of a print (the board held up on a busy machine),
// so the bytes after the request begin with the rest of a log line: its first
// character is not the answer. The register is asked again from the next boundary.
TEST_F(LinkTest, ReadBoardRegisterTakesNoCharacterOfAPrintCutByAStallForTheAnswer) {
    for (ChipKind kind : {ckZP6620, ckZP6640}) {
        SCOPED_TRACE(static_cast<int>(kind));
        openOnePort(kind);
        port.clearRecord();
        const bool word = link.framing() == Framing::Word;
        const auto print = [&](const std::string& text) {
            Bytes p = {0xB0, static_cast<std::uint8_t>(text.size())};
            if (word) p.insert(p.end(), {0x00, 0x00});
            p.insert(p.end(), text.begin(), text.end());
            return p;
        };
        // The firmware was printing "[SRV] track jump 61\n" when the read began.
        const Bytes line = print("[SRV] track jump 61\n");
        // The text has 20 characters and the last 10 are held back, so the bytes after the request
        // begin with the k of track. Taking the first byte as the answer would return 0x6B.
        port.reads = {Bytes(line.begin(), line.end() - 10)};
        Bytes cut(line.end() - 10, line.end());
        for (const Bytes& p : {print("[SRV] focus 621\n"), print("[NAV] tray 6301\n")})
            cut.insert(cut.end(), p.begin(), p.end());
        cut.push_back(0x03);
        // The 03 behind the two whole prints answers the first request, and the second entry
        // answers the repeat, which is why 81 is expected twice.
        port.answers = {cut, {0x03}};
        EXPECT_EQ(link.ReadBoardRegister(1), 3);
        EXPECT_EQ(hexOf(port.allWritten()), "81 81");
    }
}

// A board held up on a busy machine answers a while after the request, with nothing
// on the line before: the read waits for it.
TEST_F(LinkTest, ReadBoardRegisterWaitsForAnAnswerThatComesLate) {
    openOnePort(ckZP6640);
    port.reads = std::deque<Bytes>(8, Bytes{});  // each an empty read: the line quiet
    port.answers = {{0x03}};
    EXPECT_EQ(link.ReadBoardRegister(1), 3);
    // A single 81 shows that the read went on waiting through the empty reads instead of sending
    // the request again.
    EXPECT_EQ(hexOf(port.allWritten()), "81");
}

TEST_F(LinkTest, ReadBoardRegisterDropsWhatArrivedBeforeTheRead) {
    openOnePort(ckZP6620);
    // The print is split over two chunks, so dropping just the first would leave llo in front of
    // the answer.
    port.reads = {{0xB0, 0x05, 'h', 'e'}, {'l', 'l', 'o'}};  // a firmware print already queued
    port.answers = {{0x03}};
    EXPECT_EQ(link.ReadBoardRegister(1), 3);
    EXPECT_EQ(note.records.size(), 2u);  // the dropped bytes still show as received traffic
}

TEST_F(LinkTest, ChipKindSetsTheFraming) {
    EXPECT_EQ(static_cast<int>(link.chipKind()), 2);
    EXPECT_EQ(link.framing(), Framing::Word);
    for (int kind : {1, 3, 4}) {
        EXPECT_TRUE(link.setChipKindNumber(kind));
        EXPECT_EQ(link.framing(), Framing::Byte);
    }
    // An unknown number returns false and keeps the kind from the loop's last round, which is the
    // 4 expected below.
    EXPECT_FALSE(link.setChipKindNumber(7));
    EXPECT_EQ(static_cast<int>(link.chipKind()), 4) << "an unknown kind is ignored";
}

}  // namespace
}  // namespace zep::link::test
