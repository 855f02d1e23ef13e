/*
 * Drives a real Log window through its controls and checks the three places where its work shows:
 * the memo, the run's file on disk and the bytes written to a fake port. Lines come in either
 * directly through addLine or from the link, which reads the fake port or is handed a packet. The
 * window, the link and the tests share one settings object, so a change on one side is seen on the
 * other. The clock stands still, so the name of the run's file and the time stamps are known
 * beforehand.
 */
#include "logwin/log_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "guifixture.h"
#include "link/link.h"
#include "platform/qt/speedbutton.h"
#include "support/fake_port.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::logwin::LogStartLine;
using zep::logwin::TfLog;
using zep::test::FakePort;
using zep::test::localTime;
using zep::test::readFile;
using zep::test::setWriteTime;
using zep::test::writeFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The file's content right after a start in the C locale. It begins with an empty line, and the
// rule below the start line is 47 dashes long; tests append the lines they expect to it.
const char* const kHeader =
    "\n"
    "Log start : 14:03:07, 14 Mar 2025\n"
    "-----------------------------------------------\n";

// Reads the memo line by line through lineAt, so that a missing, extra or empty line shows up in
// the comparison.
std::vector<std::string> memoLines(const TfLog& log) {
    std::vector<std::string> lines;
    for (int i = 0; i < log.meLog->lineCount(); ++i) lines.push_back(log.meLog->lineAt(i));
    return lines;
}

}  // namespace

class LogWindowTest : public logwin_test::WindowTest {
protected:
    // Builds the window as late as the test wants it, because the start itself already purges old
    // files, writes the header and may report errors. Whatever should influence the start, such as
    // SaveDays or files in the log folder, must be in place before this call.
    std::unique_ptr<TfLog> makeLog() {
        auto log = std::make_unique<TfLog>(settings_);
        log->setLink(&link_);
        // The handler notes the link's quiet state at the moment of the Reset; afterwards it would
        // be too late, as the flag is cleared again. It captures the fixture, which outlives the
        // window each test holds in a local variable.
        log->setResetHandler([this] { resetStates_.push_back(link_.quietReset()); });
        return log;
    }

    // Declared before link_, which is built on this port and must not outlive it.
    FakePort port_{FakePort::Open};
    zep::link::Link link_{zep::LendPort(port_), settings_};
    std::vector<bool> resetStates_;  // whether each Reset ran as a quiet reset
};

// The start time carries 42 ms, yet no locale's line shows them.
TEST(LogStartLine, UsesTheLocalesLongTimeWithoutTimeZoneAndItsShortDate) {
    struct Case {
        QLocale locale;
        const char* want;
    };
    const Case cases[] = {
        {QLocale::c(), "Log start : 14:03:07, 14 Mar 2025"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Log start : 2:03:07 PM, 3/14/25"},
        {QLocale(QLocale::German, QLocale::Germany), "Log start : 14:03:07, 14.03.25"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(LogStartLine(localTime(2025, 3, 14, 14, 3, 7, 42)), c.want);
    }
    // The default locale belongs to the whole program, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

TEST_F(LogWindowTest, AFreshStartWritesTheHeaderToTheFileOnlyAndSetsUpTheControls) {
    auto log = makeLog();
    EXPECT_EQ(log->windowTitle().toStdString(), "Log");
    EXPECT_EQ(readFile(runFile()), kHeader);
    EXPECT_EQ(log->meLog->lineCount(), 0);
    // Both sides are made canonical because the temporary path may contain symbolic links, which
    // the current directory would show resolved.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(logDir()));

    EXPECT_TRUE(log->btnToFile->isChecked());
    EXPECT_TRUE(log->saveToFile());
    EXPECT_TRUE(log->packetMode());
    EXPECT_FALSE(log->debugMode());
    EXPECT_FALSE(log->cbTranMode->isChecked());
    // These five belong to transparent or debug mode, and a fresh window is in packet mode, so
    // they all start disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{log->eStr, log->btnSend, log->DebugEdit, log->DebugHex,
                                                      log->DebugSend})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(log->cbTranMode->text().toStdString(), "Transparent ");
    EXPECT_EQ(log->DebugHex->text().toStdString(), "Hexadeicmal");
    EXPECT_EQ(log->eStr->maxLength(), 100);
    EXPECT_EQ(log->meLog->toolTip().toStdString(), "Double click to clear");
    EXPECT_EQ(log->meLog->MaxLines(), 200);
    EXPECT_TRUE(log->meLog->isReadOnly());
    EXPECT_TRUE(log->meLog->trimTimerActive());
    EXPECT_EQ(dialogs_.messageCount(), 0u);
}

TEST_F(LogWindowTest, StartUpPurgesByAgeWithSaveDaysOne) {
    fs::create_directories(logDir());
    writeFile(logDir() + "ZepLog_10_00_00.txt", "three days old\n");
    writeFile(logDir() + "ZepLog_08_00_00.txt", "thirty hours old\n");
    // Ages count from the fixture's standing clock, not from the real time. With SaveDays 1 the
    // window reaches back (1 + 1) * 24 = 48 hours, so the file of 72 hours goes and the one of 30
    // hours stays.
    ASSERT_TRUE(setWriteTime(logDir() + "ZepLog_10_00_00.txt", clock_.wall - 72h));
    ASSERT_TRUE(setWriteTime(logDir() + "ZepLog_08_00_00.txt", clock_.wall - 30h));
    settings_.SaveDays = 1;
    auto log = makeLog();
    EXPECT_EQ(log->meLog->keepDays(), 1);
    EXPECT_FALSE(fs::exists(logDir() + "ZepLog_10_00_00.txt"));
    EXPECT_TRUE(fs::exists(logDir() + "ZepLog_08_00_00.txt"));
}

TEST_F(LogWindowTest, APlainFileNamedLikeTheFolderIsKeptAndTheLogIsNotSaved) {
    // Without the closing slash that logDir() has, since here the path names a file.
    const std::string dir = home_.path() + "ZepLog";
    writeFile(dir, "not a folder");
    auto log = makeLog();
    // Must stop the test on failure, as the next lines use the pointer to the last message.
    ASSERT_EQ(dialogs_.messageCount(), 1u);
    EXPECT_EQ(dialogs_.lastMessage()->text,
              dir + " is a file, not a folder: the log is not saved to a file.");
    EXPECT_EQ(dialogs_.lastMessage()->caption, "Error");
    EXPECT_EQ(readFile(dir), "not a folder");
    EXPECT_FALSE(log->meLog->fileOpen());
    // The memo still shows what the board prints.
    log->addLine("still shown", true);
    EXPECT_EQ(memoLines(*log), std::vector<std::string>{"still shown"});
    EXPECT_EQ(readFile(dir), "not a folder");
}

TEST_F(LogWindowTest, TheTrimKeepsTheLast200LinesWhileTheFileKeepsThemAll) {
    auto log = makeLog();
    for (int i = 0; i < 250; ++i) log->addLine("line " + std::to_string(i), true);
    // Adding does not trim: all 250 lines stay until the tick, which the test calls itself instead
    // of waiting for the timer.
    EXPECT_EQ(log->meLog->lineCount(), 250);
    log->meLog->trimTick();
    ASSERT_EQ(log->meLog->lineCount(), 200);
    EXPECT_EQ(log->meLog->lineAt(0), "line 50");
    EXPECT_EQ(log->meLog->lineAt(199), "line 249");
    // A second tick at exactly the limit must remove nothing.
    log->meLog->trimTick();
    EXPECT_EQ(log->meLog->lineCount(), 200);
    std::string all = kHeader;
    for (int i = 0; i < 250; ++i) all += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(readFile(runFile()), all);
}

TEST_F(LogWindowTest, EveryLineEndBreaksAMemoLineAndEmptyLinesCount) {
    auto log = makeLog();
    log->addLine("", true);
    log->addLine("abc\r", true);
    log->addLine("one\r\ntwo", true);
    // The second argument decides whether the line also goes to the file; this one stays in the
    // memo only.
    log->addLine("", false);
    EXPECT_EQ(memoLines(*log), (std::vector<std::string>{"", "abc", "one", "two", ""}));
    // The lines are compared again after the queued events have run, in case one of them changes
    // the text.
    QCoreApplication::processEvents();
    EXPECT_EQ(memoLines(*log), (std::vector<std::string>{"", "abc", "one", "two", ""}));
    // Five memo lines are joined by four line ends, so the last empty line shows only as the
    // closing one.
    EXPECT_EQ(log->meLog->toPlainText().toStdString(), "\nabc\none\ntwo\n");
    // The file gets the text as it came, with its carriage returns, plus one line end for each
    // call: "abc\r" becomes "abc\r\n". The memo takes the same carriage returns as part of the
    // line break.
    EXPECT_EQ(readFile(runFile()), std::string(kHeader) + "\nabc\r\none\r\ntwo\n");
}

TEST_F(LogWindowTest, TheViewFollowsTheNewestLineUnlessScrolledBack) {
    auto log = makeLog();
    // The window needs a real size and has to be shown, or there would be no scroll range to test;
    // 150 lines are more than 300 pixels can hold.
    log->resize(600, 300);
    log->show();
    for (int i = 0; i < 150; ++i) log->addLine("line " + std::to_string(i), true);
    QCoreApplication::processEvents();
    QScrollBar* bar = log->meLog->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolling to the top stands for a user reading back; the 30 lines added next must arrive
    // without moving the view.
    bar->setValue(0);
    for (int i = 150; i < 180; ++i) log->addLine("line " + std::to_string(i), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(log->meLog->lineAt(179), "line 179");
}

TEST_F(LogWindowTest, ReleasingSaveToFileStopsTheFileAndKeepsMoreLines) {
    auto log = makeLog();
    QTest::mouseClick(log->btnToFile, Qt::LeftButton);
    EXPECT_FALSE(log->btnToFile->isChecked());
    EXPECT_FALSE(log->saveToFile());
    log->addLine("memo only", true);
    EXPECT_EQ(readFile(runFile()), kHeader);
    EXPECT_EQ(memoLines(*log), std::vector<std::string>{"memo only"});

    // Without the file the memo keeps 20000 lines, not 200, and no more than that.
    EXPECT_TRUE(log->meLog->trimTimerActive());
    // With "memo only" this makes 20050 lines, 50 above the limit. The lines are kept out of the
    // file by the argument as well as by the button.
    for (int i = 0; i < 20049; ++i) log->addLine("line " + std::to_string(i), false);
    log->meLog->trimTick();
    EXPECT_EQ(log->meLog->lineCount(), 20000);
    EXPECT_EQ(log->meLog->lineAt(0), "line 49");  // "memo only" and lines 0 to 48 went
}

TEST_F(LogWindowTest, ReleasingAndPressingSaveToFileStartsTheRunsFileAnew) {
    auto log = makeLog();
    log->addLine("first part", true);
    QTest::mouseClick(log->btnToFile, Qt::LeftButton);
    QTest::mouseClick(log->btnToFile, Qt::LeftButton);
    EXPECT_TRUE(log->btnToFile->isChecked());
    EXPECT_TRUE(log->meLog->trimTimerActive());
    // The restarted file holds neither the first part nor the header, which is written at the
    // start of the window only.
    EXPECT_EQ(readFile(runFile()), "");
    log->addLine("second part", true);
    EXPECT_EQ(readFile(runFile()), "second part\n");
}

TEST_F(LogWindowTest, DoubleClickClearsTheMemoAndRestartsTheFileUnlessStopClearingIsDown) {
    auto log = makeLog();
    log->addLine("kept", true);
    QTest::mouseClick(log->DisableErase, Qt::LeftButton);
    EXPECT_EQ(settings_.DisableErase, 1);
    // The click goes to the viewport, since that is the child widget of a Qt scroll area that
    // receives the mouse events.
    QTest::mouseDClick(log->meLog->viewport(), Qt::LeftButton);
    EXPECT_EQ(memoLines(*log), std::vector<std::string>{"kept"});
    EXPECT_EQ(readFile(runFile()), std::string(kHeader) + "kept\n");

    QTest::mouseClick(log->DisableErase, Qt::LeftButton);
    EXPECT_EQ(settings_.DisableErase, 0);
    QTest::mouseDClick(log->meLog->viewport(), Qt::LeftButton);
    EXPECT_EQ(log->meLog->lineCount(), 0);
    // Clearing restarts the file empty, without a new header, and leaves it open for the next
    // lines.
    EXPECT_EQ(readFile(runFile()), "");
    EXPECT_TRUE(log->meLog->fileOpen());
}

TEST_F(LogWindowTest, DoubleClickWithTheFileOffOnlyClears) {
    auto log = makeLog();
    QTest::mouseClick(log->btnToFile, Qt::LeftButton);
    log->addLine("gone", true);
    // Calls the handler directly. With the file off it must neither reopen the file nor touch what
    // was saved before, so the header is still there.
    log->meLogDblClick();
    EXPECT_EQ(log->meLog->lineCount(), 0);
    EXPECT_FALSE(log->meLog->fileOpen());
    EXPECT_EQ(readFile(runFile()), kHeader);
}

TEST_F(LogWindowTest, SettingsDriveTheButtonsAndTheButtonsWriteTheSettings) {
    auto log = makeLog();
    settings_.TimeStamp = 1;
    settings_.DisableErase = 1;
    // The window works on the same settings object, but the buttons follow a change made there
    // only when this is called.
    log->applySettings();
    EXPECT_TRUE(log->btnTimeStamp->isChecked());
    EXPECT_TRUE(log->timeStamp());
    EXPECT_TRUE(log->DisableErase->isChecked());
    QTest::mouseClick(log->btnTimeStamp, Qt::LeftButton);
    EXPECT_EQ(settings_.TimeStamp, 0);
    EXPECT_FALSE(log->timeStamp());
    QTest::mouseClick(log->btnTimeStamp, Qt::LeftButton);
    EXPECT_EQ(settings_.TimeStamp, 1);
}

TEST_F(LogWindowTest, StopLogSendsNothingWhileAReplyIsPending) {
    link_.setChipKind(zep::link::ckZP6620);
    auto log = makeLog();
    link_.setPendingReply(zep::link::rkAccess);
    QTest::mouseClick(log->btnStopLog, Qt::LeftButton);
    // The button goes down although nothing is sent, so button and board may differ until the next
    // click.
    EXPECT_TRUE(log->btnStopLog->isChecked());
    EXPECT_TRUE(port_.written.empty());

    link_.setPendingReply(zep::link::rkNone);
    QTest::mouseClick(log->btnStopLog, Qt::LeftButton);
    // This click releases the button. As written was not emptied before, the exact match also
    // shows that the first click's command was dropped and not kept for later.
    EXPECT_EQ(port_.written, (Bytes{0x50, 0xFF, 0x50, 0xF1, 0x50, 0xF1, 0x50, 0xF1}));
    port_.written.clear();
    QTest::mouseClick(log->btnStopLog, Qt::LeftButton);
    // Pressed sends the pair 0x50 0xF0 three times, released 0x50 0xF1; both come after one pair
    // 0x50 0xFF.
    EXPECT_EQ(port_.written, (Bytes{0x50, 0xFF, 0x50, 0xF0, 0x50, 0xF0, 0x50, 0xF0}));
}

TEST_F(LogWindowTest, TransparentModeShowsTrafficBothWaysAndResetsQuietlyWhenLeft) {
    auto log = makeLog();
    link_.setPendingReply(zep::link::rkAccess);
    log->cbTranMode->setChecked(true);
    EXPECT_FALSE(log->packetMode());
    // Entering transparent mode drops the reply still awaited, so it cannot hold up what the user
    // sends.
    EXPECT_EQ(link_.pendingReply(), zep::link::rkNone);
    EXPECT_TRUE(log->eStr->isEnabled());
    EXPECT_TRUE(log->btnSend->isEnabled());

    QTest::keyClicks(log->eStr, "a5 5a 1");
    QTest::mouseClick(log->btnSend, Qt::LeftButton);
    // Here the single digit at the end counts as a byte of its own, 0x01, unlike in the debug
    // send, which ignores it.
    EXPECT_EQ(port_.written, (Bytes{0xA5, 0x5A, 0x01}));
    EXPECT_TRUE(log->eStr->text().isEmpty());

    port_.input = {0x12, 0x34};
    // Runs one poll by hand, which takes the waiting input from the port and passes it to the
    // window.
    link_.tmPollTimer();
    // Sent bytes are marked "<<" and received ones ">>>>", both as two-digit lower-case hex, so
    // the typed 1 shows as 01.
    EXPECT_EQ(memoLines(*log), (std::vector<std::string>{"<< a5, 5a, 01", ">>>> 12, 34"}));
    EXPECT_EQ(readFile(runFile()), std::string(kHeader) + "<< a5, 5a, 01\n>>>> 12, 34\n");

    // Enter in the edit is the default button.
    QTest::keyClicks(log->eStr, "7f");
    QTest::keyClick(log->eStr, Qt::Key_Return);
    EXPECT_EQ(port_.written, (Bytes{0xA5, 0x5A, 0x01, 0x7F}));

    log->cbTranMode->setChecked(false);
    EXPECT_TRUE(log->packetMode());
    EXPECT_FALSE(log->eStr->isEnabled());
    EXPECT_FALSE(log->btnSend->isEnabled());
    // One Reset, and the link was in its quiet reset while the handler ran; the flag is down again
    // afterwards, but the port state stays Quiet.
    EXPECT_EQ(resetStates_, std::vector<bool>{true});
    EXPECT_FALSE(link_.quietReset());
    EXPECT_EQ(link_.portState(), zep::link::PortState::Quiet);
}

TEST_F(LogWindowTest, TransparentAndDebugModesExcludeEachOther) {
    auto log = makeLog();
    log->cbTranMode->setChecked(true);
    // Checking one mode unchecks the other by itself, and the handlers of both boxes run. The
    // result must be debug mode, not the packet mode that leaving transparent mode alone would
    // give.
    log->EnDebug->setChecked(true);
    EXPECT_FALSE(log->cbTranMode->isChecked());
    EXPECT_FALSE(log->packetMode());
    EXPECT_TRUE(log->debugMode());
    EXPECT_FALSE(log->eStr->isEnabled());
    EXPECT_TRUE(log->DebugEdit->isEnabled());
    EXPECT_TRUE(log->DebugHex->isEnabled());
    EXPECT_TRUE(log->DebugSend->isEnabled());
    // Leaving transparent mode on the way ran the Reset once.
    EXPECT_EQ(resetStates_.size(), 1u);

    log->cbTranMode->setChecked(true);
    EXPECT_FALSE(log->EnDebug->isChecked());
    EXPECT_FALSE(log->debugMode());
    // Packet mode is on only when both boxes are off, so changing from debug to transparent mode
    // must not turn it on.
    EXPECT_FALSE(log->packetMode());
    EXPECT_FALSE(log->DebugEdit->isEnabled());
    // Leaving debug mode runs no Reset.
    EXPECT_EQ(resetStates_.size(), 1u);

    log->cbTranMode->setChecked(false);
    EXPECT_TRUE(log->packetMode());
    EXPECT_EQ(resetStates_.size(), 2u);
}

TEST_F(LogWindowTest, DebugModeShowsReceivedTextInTheMemoOnly) {
    auto log = makeLog();
    log->EnDebug->setChecked(true);
    const char text[] = "boot ok";
    // sizeof counts the closing zero, so 8 bytes go in, and the 'x' makes 9. The zero ends the
    // text: the memo shows what came before it, and the 'x' does not appear.
    port_.input.assign(text, text + sizeof text);  // with its zero byte and nothing after
    port_.input.push_back('x');
    link_.tmPollTimer();
    EXPECT_EQ(memoLines(*log), std::vector<std::string>{"boot ok"});
    EXPECT_EQ(readFile(runFile()), kHeader);
}

TEST_F(LogWindowTest, DebugSendGoesStraightToThePort) {
    struct Case {
        const char* text;
        bool hex;
        Bytes want;
        // Expected size of each write call: hex goes byte by byte, text in one piece, and no bytes
        // means no call at all.
        std::vector<std::size_t> calls;
    };
    const Case cases[] = {
        {"a5 5A 1", true, {0xA5, 0x5A}, {1, 1}},
        {"  hello  ", false, {'h', 'e', 'l', 'l', 'o'}, {5}},
        {"", true, {}, {}},
    };
    auto log = makeLog();
    log->EnDebug->setChecked(true);
    for (const Case& c : cases) {
        // The port keeps adding to its records, so each case starts with both emptied.
        port_.written.clear();
        port_.writeCalls.clear();
        log->DebugHex->setChecked(c.hex);
        log->DebugEdit->setText(QString::fromLatin1(c.text));
        QTest::mouseClick(log->DebugSend, Qt::LeftButton);
        EXPECT_EQ(port_.written, c.want) << c.text;
        EXPECT_EQ(port_.writeCalls, c.calls) << c.text;
    }
    // No Log line for what the debug send wrote.
    EXPECT_EQ(log->meLog->lineCount(), 0);
}

TEST_F(LogWindowTest, DebugSendOnAClosedPortGivesUp) {
    auto log = makeLog();
    log->EnDebug->setChecked(true);
    log->DebugHex->setChecked(true);
    log->DebugEdit->setText("0102");
    port_.opened = false;
    // Two bytes are waiting, but the closed port must end the send at the first, hence at most one
    // write call.
    log->vDebugSendClick();
    EXPECT_TRUE(port_.written.empty());
    EXPECT_LE(port_.writeCalls.size(), 1u);
}

TEST_F(LogWindowTest, PrintLinesCarryATimeStampWhenAsked) {
    link_.setChipKind(zep::link::ckZP6620);
    auto log = makeLog();
    // A text print packet (byte framing): 0xB0, length 6, "hello\n".
    const Bytes packet = {0xB0, 0x06, 'h', 'e', 'l', 'l', 'o', '\n'};
    link_.cComReceiveData(packet.data(), packet.size());
    QTest::mouseClick(log->btnTimeStamp, Qt::LeftButton);
    link_.cComReceiveData(packet.data(), packet.size());
    // Only lines printed after the click carry the stamp. The milliseconds are padded to three
    // places with blanks, so 42 shows as " 42", and the packet's closing line end adds no empty
    // line.
    EXPECT_EQ(memoLines(*log), (std::vector<std::string>{"hello", "(14:03:07. 42)hello"}));
    EXPECT_EQ(readFile(runFile()), std::string(kHeader) + "hello\n(14:03:07. 42)hello\n");
}

// The header and the print stamps show the time alike, in the locale's long form.
TEST_F(LogWindowTest, PrintStampsAndTheHeaderShowTheTimeAlikeInEveryLocale) {
    struct Case {
        QLocale locale;
        const char* header;
        const char* stamped;
    };
    const Case cases[] = {
        {QLocale::c(), "Log start : 14:03:07, 14 Mar 2025", "(14:03:07. 42)hello"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Log start : 2:03:07 PM, 3/14/25",
         "(2:03:07 PM. 42)hello"},
        {QLocale(QLocale::German, QLocale::Germany), "Log start : 14:03:07, 14.03.25", "(14:03:07. 42)hello"},
    };
    link_.setChipKind(zep::link::ckZP6620);
    const Bytes packet = {0xB0, 0x06, 'h', 'e', 'l', 'l', 'o', '\n'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The standing clock gives every turn the same file name, so the folder of the turn before
        // is removed first.
        fs::remove_all(logDir());
        QLocale::setDefault(c.locale);
        auto log = makeLog();
        // The new window must start with this button up, although settings_.TimeStamp is still 1
        // from the turn before; otherwise the click would switch the stamps off.
        log->btnTimeStamp->click();
        link_.cComReceiveData(packet.data(), packet.size());
        EXPECT_EQ(memoLines(*log), std::vector<std::string>{c.stamped});
        EXPECT_EQ(readFile(runFile()),
                  "\n" + std::string(c.header) + "\n" + std::string(47, '-') + "\n" + c.stamped + "\n");
        log.reset();
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(LogWindowTest, ALogFileThatCannotBeOpenedIsReportedAndTheMemoStillWorks) {
    fs::create_directories(runFile());  // a folder where the file belongs
    auto log = makeLog();
    ASSERT_EQ(dialogs_.messageCount(), 1u);
    EXPECT_EQ(dialogs_.lastMessage()->caption, "Error");
    EXPECT_NE(dialogs_.lastMessage()->text.find("ZepLog_14_03_07.txt"), std::string::npos);
    EXPECT_FALSE(log->meLog->fileOpen());
    log->addLine("still shown", true);
    EXPECT_EQ(memoLines(*log), std::vector<std::string>{"still shown"});
    // Still the one message from the start: lines added without an open file raise no further
    // error.
    EXPECT_EQ(dialogs_.messageCount(), 1u);
}

TEST_F(LogWindowTest, QuitClosesTheLog) {
    auto log = makeLog();
    log->closeLog();
    EXPECT_FALSE(log->meLog->fileOpen());
    EXPECT_FALSE(log->meLog->logOpen());
    // Asks for the file, yet after closing nothing more may reach it, so the header remains its
    // only content.
    log->addLine("after quit", true);
    EXPECT_EQ(readFile(runFile()), kHeader);
}
