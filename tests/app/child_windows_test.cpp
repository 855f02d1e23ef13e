// The composition root: every child window in the start-up order, each wired to the
// main window, the link and the windows before it, and the shut-down order.
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <QPlainTextEdit>
#include <QTimer>

#include "automation/hw_window.h"
#include "automation/shell_window.h"
#include "flash/flash_window.h"
#include "logwin/log_window.h"
#include "logwin/note_window.h"
#include "main_fixture.h"
#include "platform/qt/radiogroup.h"
#include "platform/qt/speedbutton.h"
#include "regmem/memdump_window.h"
#include "regmem/reg_window.h"

namespace zep::app::test {
namespace {

class Children : public MainFixture {
protected:
    // The program's start-up on a ZP6620 in the engineering mode.
    ChildWindows& startAll(const std::string& general = "") {
        writeIni("platform=1\n" + general);
        build(true);
        frameWatchers = link->subscriberCount();
        ChildWindows& c = addChildren(which);
        window->show();
        QApplication::processEvents();
        return c;
    }
    // The windows this test looks at.
    WindowSet which{.reg = true, .memDump = true, .about = true, .log = true, .flash = true, .note = true};
    std::size_t frameWatchers = 0;  // what follows the link before the children exist
};

TEST_F(Children, EveryWindowInTheStartUpOrderWiredToTheFrameAndTheLink) {
    ChildWindows& c = startAll("TimeStamp=1\n");
    ASSERT_TRUE(c.reg() && c.memDump() && c.about() && c.log() && c.flash() && c.note());

    // The MDI children in the order they were made; the last one, Flash Upgrade, is
    // the active one (activeTool 0).
    QList<QWidget*> order;
    for (QMdiSubWindow* sub : window->mdiArea()->subWindowList(QMdiArea::CreationOrder))
        order << sub->widget();
    EXPECT_EQ(order, (QList<QWidget*>{c.reg(), c.memDump(), c.log(), c.flash()}));
    EXPECT_EQ(window->mdiArea()->currentSubWindow(), window->toolWindow(toolFlash));
    // Both are maximised; the MDI area shows one child maximised at a time, the Log
    // as soon as its tool button brings it forward.
    EXPECT_TRUE(window->toolWindow(toolFlash)->isMaximized());
    window->btnLogClick();
    EXPECT_TRUE(window->toolWindow(toolLog)->isMaximized());
    EXPECT_FALSE(window->toolWindow(toolMemDump)->isEnabled());
    EXPECT_FALSE(c.note()->isVisible());
    // The Log and the Note window follow the link's events beside the frame.
    EXPECT_EQ(link->subscriberCount(), frameWatchers + 2);

    // The family profile reached both register windows, the settings the Log window.
    EXPECT_EQ(c.reg()->rgType->count(), 13);
    EXPECT_EQ(c.memDump()->rgDumpType->count(), 8);
    EXPECT_TRUE(c.log()->btnTimeStamp->isChecked());

    window->btnMemDumpClick();
    EXPECT_TRUE(window->toolWindow(toolMemDump)->isEnabled());
    EXPECT_EQ(window->mdiArea()->currentSubWindow(), window->toolWindow(toolMemDump));
    window->mNote->trigger();
    EXPECT_TRUE(c.note()->isVisible());
}

TEST_F(Children, ScriptAndHardwareInformationComeAfterTheLogAndAreWired) {
    which = WindowSet::all();
    ChildWindows& c = startAll();
    QList<QWidget*> order;
    for (QMdiSubWindow* sub : window->mdiArea()->subWindowList(QMdiArea::CreationOrder))
        order << sub->widget();
    EXPECT_EQ(order, (QList<QWidget*>{c.reg(), c.memDump(), c.log(), c.hw(), c.flash()}));
    // A visible child behind the maximised Flash Upgrade window, the last and active
    // one; the Script window a plain one, hidden.
    EXPECT_TRUE(window->toolWindow(toolHW)->isVisible());
    EXPECT_EQ(window->mdiArea()->currentSubWindow(), window->toolWindow(toolFlash));
    EXPECT_TRUE(window->toolWindow(toolFlash)->isMaximized());
    EXPECT_FALSE(c.shell()->isVisible());

    c.reg()->panel().btnScriptClick();
    EXPECT_TRUE(c.shell()->isVisible());
    // The main window's Reset and a port change stop the shell's timer, Run stays disabled.
    for (auto stop : {&TfMain::btnRstClick, &TfMain::cbComChange}) {
        c.shell()->shResetClick();
        c.shell()->shMemo->setPlainText("R 0 10");
        c.shell()->shDoneClick();
        ASSERT_TRUE(c.shell()->shTimer->isActive());
        ((*window).*stop)();
        EXPECT_FALSE(c.shell()->shTimer->isActive());
        EXPECT_FALSE(c.shell()->shDone->isEnabled());
    }

    // Each tick of the shell ends a Memory Dump left running, so that its requests do
    // not come between the shell's.
    c.shell()->shResetClick();
    ASSERT_TRUE(c.memDump()->core().StartRegisterDump("0", "16"));
    ASSERT_TRUE(c.memDump()->core().running());
    c.shell()->shMemo->setPlainText("W 0 10 1");
    c.shell()->shDoneClick();
    c.shell()->shTimerTimer();
    EXPECT_FALSE(c.memDump()->core().running());

    window->btnHWClick();
    EXPECT_EQ(window->mdiArea()->currentSubWindow(), window->toolWindow(toolHW));
}

TEST_F(Children, AShellReadLeftWaitingIsGivenUpWhicheverGoesFirst) {
    which = WindowSet::all();
    for (const bool mainFirst : {false, true}) {
        ChildWindows& c = startAll();
        c.shell()->shMemo->setPlainText("R 0 10");
        c.shell()->shDoneClick();
        c.shell()->shTimerTimer();
        ASSERT_TRUE(c.shell()->core().waiting());
        if (mainFirst) window.reset();
        children.reset();
        window.reset();
    }
}

TEST_F(Children, ARegisterReadLeavesTransparentModeAsTheLogWindowsBoxDoes) {
    ChildWindows& c = startAll();
    logwin::TfLog& log = *c.log();
    log.cbTranMode->setChecked(true);
    log.cbTranModeClick();
    ASSERT_FALSE(link->packetMode());

    c.reg()->eAddr->setText("1000");
    c.reg()->btnRead->click();
    EXPECT_FALSE(log.cbTranMode->isChecked());
    EXPECT_TRUE(link->packetMode());
}

TEST_F(Children, TheDestroyHandlerRunsWhileTheWindowsExistThenTheyLeaveTheLink) {
    ChildWindows& c = startAll();
    logwin::TfNote* note = c.note();
    window->mNote->trigger();
    bool windowsAtClose = false;
    port.onClose = [&] {
        windowsAtClose = link->subscriberCount() == frameWatchers + 2 && note->isVisible();
    };
    port.events.clear();

    children.reset();
    // The board went back to 115200 and the port closed while the link still had
    // its windows.
    EXPECT_EQ(port.events, (std::vector<std::string>{"w 02 00", "close"}));
    EXPECT_TRUE(windowsAtClose);
    EXPECT_EQ(link->subscriberCount(), frameWatchers);
    EXPECT_EQ(link->windows().frame, window.get());
    // The frame no longer reaches the windows that are gone.
    window->mNote->trigger();
    window->mAbout->trigger();
}

TEST_F(Children, AMainWindowThatWentFirstLeavesOnlyTheLinkToClear) {
    startAll();
    window.reset();  // its destroy handler ran; its children and the About box went with it
    children.reset();
    EXPECT_EQ(link->subscriberCount(), 0u);
}

TEST_F(Children, OnlyThePickedWindowsAreMade) {
    writeIni("platform=1\n");
    build();
    frameWatchers = link->subscriberCount();
    ChildWindows& c = addChildren({.log = true});
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(c.reg(), nullptr);
    EXPECT_EQ(c.memDump(), nullptr);
    EXPECT_EQ(c.about(), nullptr);
    EXPECT_EQ(c.note(), nullptr);
    ASSERT_NE(c.log(), nullptr);
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(window->toolWindow(toolLog)->widget(), c.log());
    EXPECT_EQ(link->subscriberCount(), frameWatchers + 1);  // the Log window alone
}

}  // namespace
}  // namespace zep::app::test
