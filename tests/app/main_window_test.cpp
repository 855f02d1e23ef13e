/*
 * Checks the main window from first show to closing: family profiles and the button row, the delay
 * edit, tool buttons and window sizes, menu toggles, and how settings travel between the ini file,
 * the window and the flash window. Tests of the start-up write an ini file, build the window,
 * attach hosts or hooks, and only then show it, since showing applies the settings and the first
 * family profile. Others click or call handlers and compare widgets, settings, port events and
 * recorded dialogs. FormDestroy ends a run by saving, setting the board back to 115200 and closing
 * the port.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <fstream>
#include <sstream>

#include <tuple>

#include "main_fixture.h"
#include "support/params.h"

namespace zep::app::test {
namespace {

// Reads in binary so that contents compare exactly. A file that cannot be opened gives an empty
// string, which makes the searches for saved keys fail instead of passing.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Right edge of the baud rate combo, the point from which the delay edit and the button row are
// laid out.
int baudRight(const TfMain& w) { return w.cbBaudRate->x() + w.cbBaudRate->width(); }

// ---- Family change -------------------------------------------------------------

using MainFamily = MainFixture;

TEST_F(MainFamily, EachFamilySetsCaptionChipKindDelayEditAndRow) {
    // The order alternates between families with and without the delay edit, so it is created and
    // removed twice. The chip kind does not follow the family index: 0 gives 2 and 1 gives 1.
    struct Case {
        int index;
        const char* caption;
        int chipKind;
        bool delayEdit;
    };
    const Case cases[] = {{2, "ZepTool - 6630", 3, true},
                          {0, "ZepTool - 6610", 2, false},
                          {3, "ZepTool - 6640", 4, true},
                          {1, "ZepTool - 6620", 1, false}};
    TfMain& w = start(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        chooseFamily(c.index);
        EXPECT_EQ(w.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(static_cast<int>(link->chipKind()), c.chipKind);
        EXPECT_EQ(settings.platform, c.index);
        // Looked up afresh after each change, because the edit exists only for some families and
        // an older pointer would be stale.
        auto* edit = w.toolPanel()->findChild<QLineEdit*>("eDelayLen");
        auto* label = w.toolPanel()->findChild<QLabel*>("lbDelayMs");
        ASSERT_EQ(edit != nullptr, c.delayEdit);
        ASSERT_EQ(label != nullptr, c.delayEdit);
        if (c.delayEdit) {
            EXPECT_EQ(edit->geometry(), QRect(baudRight(w) + 3, w.cbBaudRate->y(), 32, 21));
            EXPECT_EQ(label->geometry(), QRect(baudRight(w) + 38, w.cbBaudRate->y() + 4, 16, 21));
            EXPECT_EQ(label->text(), "ms");
            EXPECT_TRUE(edit->isVisible());
        }
        // The edit and its label take 54 pixels and a gap of 8 follows, so Bevel1 starts 62 past
        // the combo with the edit and 8 without.
        EXPECT_EQ(w.Bevel1->x(), baudRight(w) + (c.delayEdit ? 54 : 0) + 8);
    }
}

TEST_F(MainFamily, LeavingZP6630RemovesTheEditAndMovesTheRowLeft) {
    TfMain& w = start(2, true);
    const std::vector<QWidget*> row = {w.Bevel1, w.btnRst, w.Bevel5, w.btnFlash,     w.btnReg, w.btnMemDump,
                                       w.btnLog, w.btnHW,  w.Bevel2, w.SpeedButton5, w.btnQuit};
    std::vector<int> before;
    for (QWidget* c : row) before.push_back(c->x());
    chooseFamily(1);
    EXPECT_EQ(w.toolPanel()->findChild<QLineEdit*>("eDelayLen"), nullptr);
    EXPECT_EQ(w.toolPanel()->findChild<QLabel*>("lbDelayMs"), nullptr);
    // The member is nulled as well, so code testing it does not reach a deleted edit.
    EXPECT_EQ(w.eDelayLen, nullptr);
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i]->x(), before[i] - 54) << i;
}

TEST_F(MainFamily, RowFollowsTheWidthsInBothModes) {
    for (bool engineering : {false, true}) {
        SCOPED_TRACE(engineering);
        TfMain& w = start(1, engineering);
        // Not QRect::right(), which is x + width - 1 and would put each gap off by one.
        const auto right = [](QWidget* c) { return c->x() + c->width(); };
        EXPECT_EQ(w.btnRst->x(), right(w.Bevel1) + 6);
        EXPECT_EQ(w.Bevel5->x(), right(w.btnRst) + 3);
        EXPECT_EQ(w.btnFlash->x(), right(w.Bevel5) + 6);
        EXPECT_EQ(w.btnReg->x(), right(w.btnFlash) + 1);
        // Each position is measured from the left neighbour that is shown, so hidden buttons leave
        // no hole: in normal mode btnLog follows btnReg directly and btnQuit follows Bevel2.
        if (engineering) {
            EXPECT_EQ(w.btnMemDump->x(), right(w.btnReg) + 1);
            EXPECT_EQ(w.btnLog->x(), right(w.btnMemDump) + 1);
            EXPECT_EQ(w.btnHW->x(), right(w.btnLog) + 1);
            EXPECT_EQ(w.Bevel2->x(), right(w.btnHW) + 3);
            EXPECT_EQ(w.SpeedButton5->x(), right(w.Bevel2) + 6);
            EXPECT_EQ(w.btnQuit->x(), right(w.SpeedButton5) + 1);
        } else {
            EXPECT_EQ(w.btnLog->x(), right(w.btnReg) + 1);
            EXPECT_EQ(w.Bevel2->x(), right(w.btnLog) + 3);
            EXPECT_EQ(w.btnQuit->x(), right(w.Bevel2) + 6);
        }
        EXPECT_EQ(w.btnMemDump->isVisible(), engineering);
        EXPECT_EQ(w.btnHW->isVisible(), engineering);
        EXPECT_EQ(w.SpeedButton5->isVisible(), engineering);
        window.reset();
        link.reset();
    }
}

TEST_F(MainFamily, ProfileHooksSeeTheFamilyModeAndFonts) {
    build(true, true);
    std::vector<std::string> captions;
    // The hook has to be in place before show(), which applies the start family; the later choice
    // runs it again, giving two captions.
    window->addProfileHook([&](const FamilyProfile& p, bool engineering, bool large) {
        EXPECT_TRUE(engineering);
        EXPECT_TRUE(large);
        captions.push_back(p.caption);
    });
    window->show();
    chooseFamily(3);
    EXPECT_EQ(captions, (std::vector<std::string>{"ZepTool - 6610", "ZepTool - 6640"}));
}

TEST_F(MainFamily, DelayLenEditShowsTypesAndRejects) {
    writeIni("platform=2\nDelayLen=7\n");
    TfMain& w = build();
    w.show();
    ASSERT_NE(w.eDelayLen, nullptr);
    EXPECT_EQ(w.eDelayLen->text(), "7");
    // setText runs the same check as typing does: blanks and leading zeros go, 15 is stored and
    // the edit is rewritten to match.
    w.eDelayLen->setText(" 0015 ");
    EXPECT_EQ(settings.DelayLen, 15);
    EXPECT_EQ(w.eDelayLen->text(), "15");
    // Typing appends, so the text becomes 15x. It does not parse: the setting stays 15 and one
    // message is recorded.
    QTest::keyClicks(w.eDelayLen, "x");
    EXPECT_EQ(settings.DelayLen, 15);
    ASSERT_EQ(dialogs.messageCount(), 1u);
    EXPECT_EQ(dialogs.lastMessage()->text, "'15x' is not a valid integer value");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
    w.FormDestroy();
    EXPECT_EQ(w.eDelayLen, nullptr);
    EXPECT_NE(readText(ini).find("DelayLen=15"), std::string::npos);
}

TEST_F(MainFamily, TheDelayLenEditNeverShowsAnotherValueThanTheOneUsed) {
    writeIni("platform=2\nDelayLen=7\n");
    TfMain& w = build();
    w.show();
    ASSERT_NE(w.eDelayLen, nullptr);
    struct Case {
        const char* typed;
        const char* shownWhileTyping;
        int delay;
    };
    // Typed over a selected text: each case starts from "7".
    const Case cases[] = {{"-5", "7", 7}, {"2000", "200", 200}, {"12", "12", 12}, {"", "", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        settings.DelayLen = 7;
        {
            const QSignalBlocker block(w.eDelayLen);
            w.eDelayLen->setText("7");
        }
        dialogs.records.clear();
        w.eDelayLen->selectAll();
        // The selection is deleted by its own key press, because keyClicks with an empty text
        // sends nothing and the last case would keep its 7.
        QTest::keyClick(w.eDelayLen, Qt::Key_Backspace);
        QTest::keyClicks(w.eDelayLen, c.typed);
        EXPECT_EQ(w.eDelayLen->text().toStdString(), c.shownWhileTyping);
        EXPECT_EQ(settings.DelayLen, c.delay);
        // Leaving the edit shows the value in use.
        emit w.eDelayLen->editingFinished();
        EXPECT_EQ(w.eDelayLen->text().toStdString(), std::to_string(c.delay));
    }
}

// ---- Tool buttons ------------------------------------------------------------------

struct SizeCase {
    int family;
    bool engineering;
    bool large;
    // Index into tools[] and buttons[], which share one order: 0 Flash, 1 MemDump, 2 Reg, 3 Log, 4
    // HW.
    int tool;
    int width, height;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase; otherwise a failure prints the raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.family, c.engineering, c.large, c.tool, c.width, c.height);
}
// "ZP6630_Reg_Large": the family, the tool and the modes.
std::string sizeCaseName(const ::testing::TestParamInfo<SizeCase>& info) {
    // Test names must be unique and hold only letters, digits and underscores. Two rows differing
    // only in the expected size would get the same name. The arrays are indexed directly, so a new
    // family or tool needs its entry here first.
    static const char* const families[] = {"ZP6610", "ZP6620", "ZP6630", "ZP6640"};
    static const char* const tools[] = {"Flash", "MemDump", "Reg", "Log", "HW"};
    const SizeCase& c = info.param;
    return std::string(families[c.family]) + "_" + tools[c.tool] + (c.engineering ? "_Engineering" : "") +
           (c.large ? "_Large" : "");
}

class MainToolSize : public MainFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MainToolSize, ToolButtonSizesTheWindowFromTheTable) {
    const SizeCase c = GetParam();
    TfMain& w = start(c.family, c.engineering, c.large);
    TSpeedButton* buttons[] = {w.btnFlash, w.btnMemDump, w.btnReg, w.btnLog, w.btnHW};
    if (c.tool == 0) w.btnReg->click();  // Flash Upgrade is active from the start
    buttons[c.tool]->click();
    EXPECT_EQ(w.activeTool(), c.tool);
    EXPECT_EQ(w.size(), QSize(c.width, c.height));
}

// In these rows the height of MemDump, Reg and Log does not depend on the fonts, while large fonts
// take Flash from 430 to 530 and HW from 460 to 590. Reg is wider for families 2 and 3: 700
// against 630 with normal fonts and 850 against 760 with large ones.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MainToolSize,
    ::testing::Values(SizeCase{2, false, true, 2, 850, 470}, SizeCase{3, false, false, 2, 700, 470},
                      SizeCase{0, false, false, 2, 630, 470}, SizeCase{1, true, true, 2, 760, 470},
                      SizeCase{0, true, false, 1, 710, 550}, SizeCase{2, true, true, 1, 885, 550},
                      SizeCase{1, false, false, 3, 630, 500}, SizeCase{3, false, true, 3, 780, 500},
                      SizeCase{0, true, false, 4, 586, 460}, SizeCase{2, true, true, 4, 786, 590},
                      SizeCase{2, false, false, 0, 600, 430}, SizeCase{1, false, true, 0, 740, 530}),
    sizeCaseName);

using MainTools = MainFixture;

TEST_F(MainTools, StartSizeAndFamilyChangeKeepTheActiveTool) {
    TfMain& w = start(1);
    EXPECT_EQ(w.activeTool(), 0);
    EXPECT_EQ(w.size(), QSize(600, 430));
    w.btnReg->click();
    EXPECT_EQ(w.size(), QSize(630, 470));
    // The tool stays, but its size is taken again for the new family, which widens Reg from 630 to
    // 700.
    chooseFamily(2);
    EXPECT_EQ(w.activeTool(), 2);
    EXPECT_EQ(w.size(), QSize(700, 470));
}

TEST_F(MainTools, ActiveUnminimisedWindowChangesNothing) {
    TfMain& w = start(1);
    auto* reg = new QWidget;
    auto* log = new QWidget;
    QMdiSubWindow* regSub = w.addToolWindow(toolReg, reg);
    QMdiSubWindow* logSub = w.addToolWindow(toolLog, log);
    w.mdiArea()->setActiveSubWindow(logSub);

    w.mBaudRateClick(3);
    w.btnRegClick();
    EXPECT_EQ(w.mdiArea()->currentSubWindow(), regSub);
    EXPECT_EQ(w.cbBaudRate->currentIndex(), 1);
    EXPECT_EQ(port.speed(), 115200u);
    EXPECT_EQ(w.size(), QSize(630, 470));

    w.mBaudRateClick(3);
    // A size that is in no row of the table above, so that an unwanted resize would show.
    w.resize(605, 405);
    // An unchanged count proves that the port was not even reopened at the same speed.
    const std::size_t events = port.events.size();
    w.btnRegClick();
    EXPECT_EQ(w.size(), QSize(605, 405));
    EXPECT_EQ(w.cbBaudRate->currentIndex(), 3);
    EXPECT_EQ(port.speed(), 460800u);
    EXPECT_EQ(port.events.size(), events);

    // Minimised, it comes back maximised and the rest happens.
    regSub->showMinimized();
    w.btnRegClick();
    EXPECT_TRUE(regSub->isMaximized());
    EXPECT_EQ(w.size(), QSize(630, 470));
    EXPECT_EQ(w.cbBaudRate->currentIndex(), 1);
}

TEST_F(MainTools, ToolButtonEnablesItsWindowExceptFlashUpgrade) {
    TfMain& w = start(1, true);
    QMdiSubWindow* dump = w.addToolWindow(toolMemDump, new QWidget);
    QMdiSubWindow* flash = w.addToolWindow(toolFlash, new QWidget);
    dump->setEnabled(false);
    flash->setEnabled(false);
    w.btnMemDumpClick();
    w.btnFlashClick();
    EXPECT_TRUE(dump->isEnabled());
    EXPECT_FALSE(flash->isEnabled());
}

TEST_F(MainTools, FlashButtonGoesToFullSpeedOnUsbAdapterAndAlwaysReappliesTheRate) {
    TfMain& w = start(1);
    // A click on Reg would drop this rate to 115200; Flash Upgrade keeps item 2 and writes its
    // code w 02 01 once more.
    w.mBaudRateClick(2);
    port.events.clear();
    w.btnFlashClick();  // COM1 is no USB adapter: the rate stays, but is applied again
    EXPECT_EQ(w.cbBaudRate->currentIndex(), 2);
    EXPECT_EQ(port.only("w 02"), (std::vector<std::string>{"w 02 01"}));

    w.cbCom->setCurrentIndex(1);
    emit w.cbCom->activated(1);
    // Down to 115200 first, so that the rise to item 4 can only come from the flash button.
    w.mBaudRateClick(1);
    w.btnFlashClick();
    EXPECT_EQ(w.cbBaudRate->currentText(), "115200 x 8");
    EXPECT_EQ(port.speed(), 921600u);
}

TEST_F(MainTools, TileHorizontalStacksTheChildren) {
    TfMain& w = start(1, true);
    QMdiSubWindow* a = w.addToolWindow(toolReg, new QWidget);
    QMdiSubWindow* b = w.addToolWindow(toolLog, new QWidget, true);
    w.SpeedButton5->click();
    const QSize area = w.mdiArea()->viewport()->size();
    // Each window gets the full width and half the height, by integer division: a height of 401
    // gives two windows of 200 and leaves one row of pixels free.
    EXPECT_EQ(a->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    EXPECT_EQ(b->geometry(), QRect(0, area.height() / 2, area.width(), area.height() / 2));
}

// ---- Controls and menus ------------------------------------------------------------

using MainControls = MainFixture;

// Separators become a dash, so the expected lists pin their place as well.
QStringList actionTexts(QMenu* menu) {
    QStringList t;
    for (QAction* a : menu->actions()) t << (a->isSeparator() ? QString("-") : a->text());
    return t;
}

TEST_F(MainControls, SelectorsHintsAndMenus) {
    TfMain& w = start(1);
    QStringList family, baud;
    for (int i = 0; i < w.chipFamily->count(); ++i) family << w.chipFamily->itemText(i);
    for (int i = 0; i < w.cbBaudRate->count(); ++i) baud << w.cbBaudRate->itemText(i);
    EXPECT_EQ(family, QStringList({"ZP6610", "ZP6620", "ZP6630", "ZP6640"}));
    EXPECT_EQ(baud, QStringList({"57600", "115200", "115200 x 2", "115200 x 4", "115200 x 8"}));
    EXPECT_EQ(w.cbBaudRate->toolTip(), "Baud Rate");
    EXPECT_EQ(w.chipFamily->palette().color(QPalette::Text), QColor(128, 0, 128));

    const std::pair<TSpeedButton*, const char*> hints[] = {{w.btnRst, "Reset"},
                                                           {w.btnFlash, "Flash upgrade"},
                                                           {w.btnReg, "R/W register"},
                                                           {w.btnMemDump, "Memory Dump"},
                                                           {w.btnLog, "Log"},
                                                           {w.btnHW, "RS232 hardware Infor"},
                                                           {w.SpeedButton5, "Tile Horizontal"},
                                                           {w.btnQuit, "Quit"}};
    for (const auto& [button, hint] : hints) EXPECT_EQ(button->toolTip(), hint);

    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"Port", "Baud Rate", "Window", "Help"}));
    EXPECT_EQ(actionTexts(w.mBaudRate), QStringList({"57600", "115200", "230400", "460800", "921600"}));
    // Toggles are named after what the next click does, so Enable means the option is now off.
    EXPECT_EQ(actionTexts(w.mWindow),
              QStringList({"Cascade", "Enable Bridge", "Enable Partial Erase", "Enable Serial Flash", "-",
                           "Flash Upgrade", "Log", "Note"}));
    EXPECT_EQ(actionTexts(w.mHelp), QStringList({"About"}));
}

// Icon-only buttons are found by their names: the caption of the menu item that does
// the same, else the hint. The COM list shows the device behind each number, and the
// status line what the tool talks to.
TEST_F(MainControls, EveryButtonHasATooltipAndANameAndTheComListShowsItsDevices) {
    TfMain& w = start(0, true);
    const std::tuple<TSpeedButton*, const char*, const char*> buttons[] = {
        {w.btnRst, "Reset", "Reset"},
        {w.btnFlash, "Flash upgrade", "Flash Upgrade"},
        {w.btnReg, "R/W register", "R/W register"},
        {w.btnMemDump, "Memory Dump", "Memory Dump"},
        {w.btnLog, "Log", "Log"},
        {w.btnHW, "RS232 hardware Infor", "RS232 hardware Infor"},
        {w.SpeedButton5, "Tile Horizontal", "Tile Horizontal"},
        {w.btnQuit, "Quit", "Quit"}};
    for (const auto& [button, tip, name] : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(button->toolTip(), tip);
        EXPECT_EQ(button->accessibleName(), name);
    }
    for (QWidget* c : {static_cast<QWidget*>(w.chipFamily), static_cast<QWidget*>(w.cbCom),
                       static_cast<QWidget*>(w.cbBaudRate)})
        EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();

    ASSERT_EQ(w.cbCom->count(), 2);
    EXPECT_EQ(w.cbCom->itemData(0, Qt::ToolTipRole).toString(), "/dev/fake1");
    EXPECT_EQ(w.cbCom->itemData(1, Qt::ToolTipRole).toString(), "/dev/fake3");
    EXPECT_EQ(w.cbCom->toolTip(), "/dev/fake1");
    EXPECT_EQ(w.mPortItems[1]->toolTip(), "/dev/fake3");

    EXPECT_EQ(w.lbStatus->text(), "COM1 (/dev/fake1) | 115200 baud | ZP6610 | nothing asked yet");
    w.mPortClick(1);
    w.mBaudRateClick(3);
    chooseFamily(2);
    EXPECT_EQ(w.cbCom->toolTip(), "/dev/fake3");
    EXPECT_EQ(w.lbStatus->text(), "COM3(USB) (/dev/fake3) | 460800 baud | ZP6630 | nothing asked yet");
    // The port goes down without the window being told; the status line picks it up at the next
    // poll, called here directly.
    port.opened = false;
    w.tmPollTimer();
    EXPECT_EQ(w.lbStatus->text(), "COM3(USB) (/dev/fake3) | 460800 baud | ZP6630 | port not open");
}

TEST_F(MainControls, MenuTogglesWithoutFlashWindowKeepTheSettings) {
    writeIni("platform=1\nUsbToUart=1\n");
    TfMain& w = build();
    w.show();
    w.mBridge->trigger();
    EXPECT_EQ(w.mBridge->text(), "Disable Bridge");
    EXPECT_EQ(settings.EnableBridge, 1);
    // Switching the bridge off also clears UsbToUart, which the ini file had set to 1.
    w.mBridge->trigger();
    EXPECT_EQ(w.mBridge->text(), "Enable Bridge");
    EXPECT_EQ(settings.EnableBridge, 0);
    EXPECT_EQ(settings.UsbToUart, 0);

    w.mPartErase->trigger();
    EXPECT_EQ(w.mPartErase->text(), "Disable Partial Erase");
    EXPECT_EQ(settings.PartErase, 1);
    w.mPartErase->trigger();
    EXPECT_EQ(w.mPartErase->text(), "Enable Partial Erase");
    EXPECT_EQ(settings.PartErase, 0);

    w.mSerialFlash->trigger();
    EXPECT_EQ(w.mSerialFlash->text(), "Disable Serial Flash");
    EXPECT_TRUE(settings.serialFlash);
    w.mSerialFlash->trigger();
    EXPECT_EQ(w.mSerialFlash->text(), "Enable Serial Flash");
    EXPECT_FALSE(settings.serialFlash);
}

// Stands in for the flash window: the setters record what the main window pushes, and the public
// fields let a test pose a state directly. length starts at 10000, a value no test expects, so a
// missing call is noticed.
class FakeFlash final : public FlashUpgradeHost {
public:
    bool boxEnabled = false, boxTicked = false, highSpeed = false, lengthEnabled = true, running = false;
    int usbConfig = 0, refreshes = 0;
    std::string length = "10000";
    bool bridgeBoxEnabled() const override { return boxEnabled; }
    void setBridgeBoxEnabled(bool e) override { boxEnabled = e; }
    void setBridgeBoxTicked(bool t) override { boxTicked = t; }
    int usbConfigItem() const override { return usbConfig; }
    void setUsbConfigItem(int i) override { usbConfig = i; }
    void setHighSpeed(bool on) override { highSpeed = on; }
    void setLengthText(const std::string& t) override { length = t; }
    void setLengthEnabled(bool e) override { lengthEnabled = e; }
    void refreshRange() override { ++refreshes; }
    bool workerRunning() const override { return running; }
};

TEST_F(MainControls, StartUpPushesTheSettingsIntoTheWindows) {
    struct Case {
        const char* ini;
        bool boxEnabled, boxTicked, highSpeed, lengthEnabled;
        int usbConfig;
        const char* bridgeCaption;
        const char* eraseCaption;
    };
    // The box is enabled by EnableBridge and ticked by UsbToUart. The length needs both PartErase
    // and a config that has one: config 2 enables it, config 4 does not even with PartErase=1.
    // High speed follows FastLoad, which is on when the file does not name it.
    const Case cases[] = {
        {"EnableBridge=1\nUsbToUart=1\nusbconfig=2\nFastLoad=0\nPartErase=1\n", true, true, false, true, 2,
         "Disable Bridge", "Disable Partial Erase"},
        {"usbconfig=4\nPartErase=1\n", false, false, true, false, 4, "Enable Bridge",
         "Disable Partial Erase"},
        {"", false, false, true, false, 0, "Enable Bridge", "Enable Partial Erase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(std::string("platform=1\n") + c.ini);
        FakeFlash flash;
        TfMain& w = build();
        int timeStamp = -1;
        w.setFlashHost(&flash);
        w.addSettingsHook([&](Settings& s) { timeStamp = s.TimeStamp; });
        w.show();
        EXPECT_EQ(flash.boxEnabled, c.boxEnabled);
        EXPECT_EQ(flash.boxTicked, c.boxTicked);
        EXPECT_EQ(flash.highSpeed, c.highSpeed);
        EXPECT_EQ(flash.lengthEnabled, c.lengthEnabled);
        EXPECT_EQ(flash.usbConfig, c.usbConfig);
        EXPECT_EQ(w.mBridge->text().toStdString(), c.bridgeCaption);
        EXPECT_EQ(w.mPartErase->text().toStdString(), c.eraseCaption);
        EXPECT_EQ(timeStamp, 0);
        window.reset();
        link.reset();
    }
}

TEST_F(MainControls, MenuTogglesDriveTheFlashWindow) {
    FakeFlash flash;
    TfMain& w = build();
    w.setFlashHost(&flash);
    w.show();
    // Only the box is switched on, not settings.EnableBridge, and the first click then goes to
    // off: with a flash window attached, the toggle follows the box.
    flash.boxEnabled = true;
    flash.boxTicked = true;
    settings.UsbToUart = 1;
    w.mBridgeClick();
    EXPECT_FALSE(flash.boxEnabled);
    EXPECT_FALSE(flash.boxTicked);
    EXPECT_EQ(settings.UsbToUart, 0);
    EXPECT_EQ(w.mBridge->text(), "Enable Bridge");
    w.mBridgeClick();
    EXPECT_TRUE(flash.boxEnabled);
    EXPECT_EQ(settings.EnableBridge, 1);

    flash.usbConfig = 4;
    w.mPartEraseClick();  // on, but the flashless config has no length
    EXPECT_FALSE(flash.lengthEnabled);
    EXPECT_EQ(flash.refreshes, 0);
    w.mPartEraseClick();  // off
    EXPECT_EQ(flash.length, "800000");
    EXPECT_FALSE(flash.lengthEnabled);
    flash.usbConfig = 1;
    // Config 1 has a length, so switching on unlocks the field and refreshes the range, the only
    // refresh in the three clicks.
    w.mPartEraseClick();
    EXPECT_TRUE(flash.lengthEnabled);
    EXPECT_EQ(flash.refreshes, 1);
}

TEST_F(MainControls, NoteAboutAndQuit) {
    TfMain& w = start(1);
    QWidget note;
    QDialog about;
    int logClosed = 0;
    w.setNoteWindow(&note);
    w.setAboutBox(&about);
    w.setLogFileClose([&] { ++logClosed; });

    w.mNote->trigger();
    EXPECT_TRUE(settings.noteRecording);
    EXPECT_TRUE(note.isVisible());

    bool aboutShown = false;
    // The about box is modal and trigger() returns only after it closes, so the timer is set up
    // first. It fires inside the dialog's own event loop, notes the state and accepts; without
    // that the test would hang.
    QTimer::singleShot(0, &about, [&] {
        aboutShown = about.isVisible() && about.isModal();
        about.accept();
    });
    w.mAbout->trigger();
    EXPECT_TRUE(aboutShown);

    w.btnQuit->click();
    EXPECT_EQ(logClosed, 1);
    EXPECT_FALSE(w.isVisible());
}

// ---- Close and destroy -------------------------------------------------------------

using MainLifecycle = MainFixture;

TEST_F(MainLifecycle, CloseIsRefusedWhileAFlashWorkerRuns) {
    FakeFlash flash;
    TfMain& w = build();
    w.setFlashHost(&flash);
    w.show();
    flash.running = true;
    // QWidget::close() returns false when the close event is ignored, which the main window does
    // as long as the host reports a running worker.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(dialogs.messageCount(), 1u);
    EXPECT_EQ(dialogs.lastMessage()->text, "There is still a thread running, Please STOP it !");
    EXPECT_EQ(dialogs.lastMessage()->caption, "");
    flash.running = false;
    EXPECT_TRUE(w.close());
}

TEST_F(MainLifecycle, DestroyWritesSettingsThenResetsTheBoardSpeedThenCloses) {
    // Family 2 has the delay edit, and the next lines move rate, serial flash and note away from
    // their start values, so that each reset below can be seen.
    TfMain& w = start(2);
    w.mBaudRateClick(4);
    w.mSerialFlash->trigger();
    w.mNote->trigger();
    ASSERT_EQ(chmod(ini.c_str(), 0444), 0);  // saved all the same
    std::string fileAtClose;
    // Reads the file at the moment the port closes, which proves that the settings were on disk by
    // then.
    port.onClose = [&] { fileAtClose = readText(ini); };
    port.events.clear();

    w.FormDestroy();
    // w 02 00 is the code for 115200: it must go out before the close, or the board stays at
    // 921600.
    EXPECT_EQ(port.events, (std::vector<std::string>{"w 02 00", "close"}));
    EXPECT_NE(fileAtClose.find("platform=2"), std::string::npos);
    EXPECT_NE(fileAtClose.find("BaudRate=4"), std::string::npos);
    EXPECT_FALSE(settings.serialFlash);
    EXPECT_FALSE(settings.noteRecording);
    EXPECT_EQ(w.eDelayLen, nullptr);
    EXPECT_FALSE(w.tmPoll->isActive());

    port.events.clear();
    w.FormDestroy();  // once only, also from the destructor
    EXPECT_TRUE(port.events.empty());
}

TEST_F(MainLifecycle, ASettingsFileThatCannotBeReadIsReportedOnceAndKept) {
    // 2 << 20 is 2097152 semicolons, enough for the file to be refused although its first lines
    // are valid. platform=2 is there to show that nothing of it is used: the family stays 0.
    const std::string text =
        "[Ports]\nCOM3=/dev/ttyUSB0,usb\n[General]\nplatform=2\n" + std::string(2 << 20, ';');
    std::ofstream(ini, std::ios::binary) << text;
    TfMain& w = build();
    w.show();
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messageCount(), 1u);
    EXPECT_EQ(dialogs.lastMessage()->text, "The settings file " + ini +
                                               " cannot be read. ZEPTool runs with the default settings and "
                                               "leaves the file as it is.");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
    EXPECT_EQ(settings.platform, 0);
    // Destroying normally saves; here it must neither overwrite the file nor report again.
    w.FormDestroy();
    EXPECT_EQ(dialogs.messageCount(), 1u);
    // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print two megabytes on failure.
    EXPECT_TRUE(readText(ini) == text);
}

TEST_F(MainLifecycle, LargeFontsFollowTheApplicationFont) {
    // The application font is shared by the whole process, so it is put back at the end for later
    // tests.
    const QFont saved = QApplication::font();
    for (const auto& [pixels, large] : {std::pair{8, false}, std::pair{30, true}}) {
        QFont f = saved;
        f.setPixelSize(pixels);
        QApplication::setFont(f);
        // A new link can replace the old one here, since the window of the previous pass was
        // destroyed at the end of its scope.
        link = std::make_unique<link::Link>(LendPort(port), settings);
        TfMain::Options o;
        o.settingsPath = ini;
        o.engineering = false;
        o.discover = [this] { return devices; };
        TfMain w(*link, settings, o);
        EXPECT_EQ(w.largeFonts(), large) << pixels;
    }
    QApplication::setFont(saved);
}

}  // namespace
}  // namespace zep::app::test
