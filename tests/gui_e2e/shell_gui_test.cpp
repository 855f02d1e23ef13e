// The Script and RS232 HW_Infor windows in the program against the virtual board:
// Script opened from Register Access runs the sample script with every read
// answered, waits for a read the board never answers and is stopped by the main
// window's Reset; RS232 HW_Infor reads HWConfig.cfg and Update All fills every row.
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "automation/hw_window.h"
#include "automation/shell_window.h"
#include "common/progfolder.h"
#include "gui_fixture.h"
#include "platform/qt/speedbutton.h"
#include "regmem/reg_window.h"

namespace zep::gui_e2e {
namespace {

using sim::Family;

void shot(QWidget* w, const char* name) {
    const std::filesystem::path dir = std::filesystem::path(ZEP_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString::fromStdString((dir / name).string())));
}

std::vector<std::string> lines(const QPlainTextEdit* memo) {
    std::vector<std::string> v;
    for (const QString& l : memo->toPlainText().split(QLatin1Char('\n'))) v.push_back(l.toStdString());
    return v;
}

class ShellGui : public GuiBoardTest {
protected:
    ShellGui() {
        engineering = true;
        windowSet.reg = true;
        windowSet.memDump = true;
        windowSet.shell = true;
    }
    void addWindows() override { shell = children->shell(); }
    // The timer's ticks, run by hand (the poll timer runs on its own) until Run is enabled.
    bool runToTheEnd() {
        return waitFor(
            [&] {
                shell->shTimerTimer();
                return shell->shDone->isEnabled();
            },
            10000);
    }
    automation::Tshell* shell = nullptr;
};

TEST_F(ShellGui, OpenedFromRegisterAccessItRunsTheSampleScriptWithEveryReadAnswered) {
    start(Family::ZP6610);
    window->btnReg->click();
    regmem::TfReg* reg = children->reg();
    ASSERT_TRUE(reg->btnScript->isVisible());
    reg->btnScript->click();
    ASSERT_TRUE(waitFor([&] { return shell->isVisible(); }));
    EXPECT_EQ(shell->windowTitle().toStdString(), "Script");

    dialogs.fileAnswers.push_back(std::string(ZEP_SHELL_SAMPLE));
    shell->shLoad->click();
    EXPECT_TRUE(shell->shMemo->toPlainText().startsWith(QStringLiteral("; A register script")));
    EXPECT_EQ(dialogs.records.back().kind, "open");
    shell->shDone->click();
    EXPECT_FALSE(shell->shDone->isEnabled());
    EXPECT_TRUE(shell->shTimer->isActive());
    ASSERT_TRUE(runToTheEnd());
    EXPECT_FALSE(shell->shTimer->isActive());
    EXPECT_EQ(lines(shell->watchMemo),
              (std::vector<std::string>{"Output Window", ">> W 1 1000 12345678", ">> R 1 1000", "<< 78563412",
                                        ">> w 1 1004 CAFE", ">> r 1 1004", "<< FECA0000", ">> R 0 10",
                                        "<< 00000000"}));
    EXPECT_EQ(shell->core().readsSent(), 3u);
    EXPECT_EQ(shell->core().repliesReceived(), 3u);
    // The shell's replies are not Register Access's: its data box stays as it was.
    EXPECT_TRUE(accessReplies.empty());
    shell->resize(560, 440);
    shot(shell, "shell_gui_run.png");

    shell->watchMemoDblClick();
    EXPECT_TRUE(shell->watchMemo->toPlainText().isEmpty());
}

TEST_F(ShellGui, AnUnansweredReadKeepsItWaitingUntilReset) {
    start(Family::ZP6620);
    shell->shMemo->setPlainText(QStringLiteral("R 0 1234\nW 0 10 1"));
    sim::LineFaults silent;
    silent.silent = true;
    board->setFaults(silent);
    shell->shDone->click();
    for (int i = 0; i < 5; ++i) {
        shell->shTimerTimer();
        QTest::qWait(20);
    }
    EXPECT_EQ(shell->lbWaiting->text().toStdString(), "Waiting for the reply to line 1: R 0 1234");
    EXPECT_EQ(shell->core().lineIndex(), 1u);
    // The main window's Reset stops the timer and leaves Run disabled.
    window->btnRstClick();
    EXPECT_FALSE(shell->shTimer->isActive());
    EXPECT_FALSE(shell->shDone->isEnabled());
    board->setFaults({});
    shell->shReset->click();
    EXPECT_TRUE(shell->shDone->isEnabled());
    EXPECT_TRUE(shell->lbWaiting->text().isEmpty());
    EXPECT_EQ(shell->watchMemo->toPlainText().toStdString(), "Output Window");
    // Usable again: the next run's read is answered.
    board->withMemory([](sim::BoardMemory& m) { return m.xdata[0x1234] = 0x5C, 0; });
    shell->shDone->click();
    ASSERT_TRUE(runToTheEnd());
    EXPECT_EQ(lines(shell->watchMemo),
              (std::vector<std::string>{"Output Window", ">> R 0 1234", "<< 5C", ">> W 0 10 1"}));
}

class HwGui : public GuiBoardTest {
protected:
    HwGui() {
        engineering = true;
        windowSet.hw = true;
    }
    void addWindows() override {
        hw = children->hw();
        hw->setMainReset([this] {
            ++resets;
            window->btnRstClick();
        });
    }
    void useSampleConfig() {
        std::filesystem::copy_file(ZEP_HWCONFIG_SAMPLE, ProgramFolder() + "HWConfig.cfg",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> shownRows() const {
        std::vector<std::string> v;
        for (int i = 0; i < automation::kHwRows; ++i)
            if (hw->labels[static_cast<std::size_t>(i)]->isVisibleTo(hw))
                v.push_back(hw->labels[static_cast<std::size_t>(i)]->text().toStdString());
        return v;
    }
    automation::TfHW* hw = nullptr;
    int resets = 0;
};

TEST_F(HwGui, UpdateAllOnZp6610FillsEveryRowFromTheLast) {
    useSampleConfig();
    start(Family::ZP6610);
    window->btnHW->click();
    ASSERT_TRUE(waitFor([&] { return hw->isVisible(); }));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Version", "PC", "Servo state", "Tray", "Loader"}));
    ASSERT_TRUE(waitFor([&] { return link->inStep(); }));
    ASSERT_TRUE(syncWithBoard(0x11));  // the start-up's bytes are all in
    const std::size_t from = recorded();
    hw->btn_UpdateAll->click();
    ASSERT_TRUE(waitFor([&] { return resets == 1; }, 5000));
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i)
        answers.push_back(hw->edits[static_cast<std::size_t>(i)]->text().toStdString());
    EXPECT_EQ(answers, (std::vector<std::string>{"12, 0a, ff, 00, ", "00, 01, 4f, 3c, ", "40, 03, 38, 49, ",
                                                 "41, 02, 38, 49, ", "50, 06, 5f, ae, "}));
    // Last row first, each after the answer before it, then the main Reset.
    const std::string rows =
        "00 20 50 01 02 03 04 05 00 20 41 F7 00 20 40 01 F7 00 20 76 00 00 00 08 F7 00 20 76 00 00 00 00 F7";
    EXPECT_EQ(recordFrom(from).substr(0, rows.size()), rows);
    EXPECT_EQ(hw->core().hwInfoRow(), 0);
    QMdiSubWindow* sub = window->toolWindow(app::toolHW);
    window->resize(720, 560);
    sub->showMaximized();
    shot(window.get(), "hw_gui_update_all.png");
}

TEST_F(HwGui, WithoutConfigurationOneRowPcAndTheMessagesOfUpdateAndLoad) {
    start(Family::ZP6620);
    window->btnHW->click();
    ASSERT_TRUE(waitFor([&] { return hw->isVisible(); }));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"PC"}));
    ASSERT_TRUE(syncWithBoard(0x11));  // the start-up's bytes are all in
    const std::size_t from = recorded();
    hw->buttons[0]->click();
    ASSERT_NE(dialogs.lastMessage(), nullptr);
    EXPECT_EQ(dialogs.lastMessage()->text, "The function support zp6610 only!");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Infor");
    dialogs.fileAnswers.push_back(ProgramFolder() + "missing.cfg");
    hw->btn_Load->click();
    EXPECT_EQ(dialogs.lastMessage()->text, "Fail to Open config file!");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Zeptool");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"PC"}));
    ASSERT_TRUE(syncWithBoard(0x3C));
    EXPECT_EQ(recordFrom(from), "03 3C");  // only the sync write went out
    // Load of the sample: its rows, the edits keep their text.
    dialogs.fileAnswers.push_back(std::string(ZEP_HWCONFIG_SAMPLE));
    hw->btn_Load->click();
    EXPECT_EQ(shownRows().size(), 5u);
}

}  // namespace
}  // namespace zep::gui_e2e
