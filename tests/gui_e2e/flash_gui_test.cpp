// The Flash Upgrade window in the program against the virtual board's flash
// loader: upgrade, backup, Compare and Check Sum from the window, the terminate
// questions, the transports this build has no engine for, the range edits, the
// CPPM numbering, closing the main window during a job and a board that hangs up.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "flash/flash_window.h"
#include "gui_fixture.h"
#include "platform/qt/radiogroup.h"
#include "support/hex.h"
#include "support/sim_usb_pipes.h"
#include "usb_loader.h"

namespace zep::gui_e2e {
namespace {

using sim::Family;

// Compare writes this text with the fixed names target.bin and backup.bin whatever files were
// chosen: CompareOfEqualAndOfDifferentFiles compares t.bin with b.bin and still expects it word
// for word.
constexpr const char* kSame = "Don't find the different data between target.bin and backup.bin";
// It starts with "ERR: ", so lineStarting("ERR: ") finds a cancelled job as well as a failed one.
// Tests that cancel on purpose look for this exact line with logged(), and clear the log before
// they check the next job for errors.
constexpr const char* kTerminated = "ERR: terminate upgrade/backup flash!";

// Base of the flash tests here. The flash pointer is null until addWindows has run, so a test
// first calls start(), or a helper that does, before it touches the window.
class FlashGui : public GuiBoardTest {
protected:
    FlashGui() { windowSet.flash = true; }
    // Real time: the in-process board keeps its time by the same clock, and a clock
    // that skips the tool's long sleeps makes the board's time jump past its 150 ms
    // piece time-out in the middle of a loader command (on a busy machine, often).
    void SetUp() override {
        GuiBoardTest::SetUp();
        // Set after the base's SetUp so that this choice of clock is the last one made before the
        // test body runs.
        setClock(&systemClock());
    }
    void addWindows() override { flash = children->flash(); }

    std::vector<std::string> lines() const { return flash->logLines(); }
    // Matches a whole line, not a part of one. Use lineStarting where the line ends in something
    // that varies, such as the sum in "Finished!(xxxx)".
    bool logged(const std::string& line) const {
        const auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // The first line that starts with prefix, or "".
    std::string lineStarting(const std::string& prefix) const {
        // rfind with position 0 can match at the start of the line and nowhere else, so this is a
        // starts-with test. With the non-empty prefixes used here an empty result can only mean
        // that no line matched, which is why tests compare it with "".
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0) return l;
        return {};
    }
    // Asks the job itself, not the button: after a confirmed cancel the button reads "Upgrade" or
    // "Backup" again while the worker is still stopping. On time-out it returns false, so callers
    // wrap it in ASSERT_TRUE.
    bool waitIdle(int ms = 60000) {
        return waitFor([&] { return !flash->jobActive(); }, ms);
    }
    // An image of n bytes with a recognisable start and an erased block inside.
    std::string image(std::size_t n, const std::string& name = "image.bin", std::uint8_t seed = 1) {
        std::string s(n, '\0');
        // i * 31 alone repeats every 256 bytes; the xor with i >> 8 makes neighbouring pages
        // differ, so a page written to the wrong place shows up. With seed 1, offset 0x20 gives
        // 0xE1 and offset 0x120 gives 0xE0. The pattern repeats after 0x10000 bytes, where the low
        // byte of i >> 8 wraps.
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) ^ (i >> 8));
        const std::string head = "ZEPTOOL SAMPLE";
        // Overwrites the first 14 bytes and does not check the length, so n must be at least 14.
        // The smallest image made here is 0x800 bytes.
        std::copy(head.begin(), head.end(), s.begin());
        // The 256 bytes from 0x400 to 0x4FF read like erased flash, so a job also meets a stretch
        // with nothing to program. Images of 0x600 bytes or less go without it.
        if (n > 0x600) std::fill(s.begin() + 0x400, s.begin() + 0x500, '\xFF');
        test::writeFile(dir.file(name), s);
        return dir.file(name);
    }
    bool surroundingsEnabled() const {
        // True when the tool panel, the log window and both menus are enabled together. A false
        // result therefore says that at least one of the four is disabled, not that they all are.
        return window->toolPanel()->isEnabled() && window->toolWindow(app::toolLog)->isEnabled() &&
               window->mPort->menuAction()->isEnabled() && window->mWindow->menuAction()->isEnabled();
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void shot(const std::string& name) {
        const std::filesystem::path d = std::filesystem::path(ZEP_SCREENSHOT_DIR);
        std::filesystem::create_directories(d);
        // A fixed size keeps the pictures comparable between runs; the events are then processed
        // so that the new layout is painted before the grab.
        window->resize(760, 560);
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString((d / name).string())));
    }

    flash::TfFlash* flash = nullptr;
    test::TempDir dir;
};

struct FamilyCase {
    // Also the expected state of the check box: the test asserts that cbVGA is enabled exactly in
    // the cases that tick it, and that the board then counts one switch to VGA, or none in the
    // other cases.
    Family family;
    bool vga;  // "Use VGA Port" ticked
};

class FlashRoundTrip : public FlashGui, public ::testing::WithParamInterface<FamilyCase> {};

// One pass through the window's jobs on a single board. The steps build on each other: the sum
// logged by the upgrade is compared with Check Sum, and the backup file made in the middle is what
// the last Compare reads.
TEST_P(FlashRoundTrip, UpgradeBackupCompareAndCheckSumFromTheWindow) {
    const FamilyCase c = GetParam();
    engineering = true;  // Compare is shown
    start(c.family);
    const std::string img = image(20000);
    const std::string bytes = test::readFile(img);
    flash->cbBinName->setEditText(QString::fromStdString(img));
    ASSERT_EQ(flash->cbVGA->isEnabled(), c.vga);
    flash->cbVGA->setChecked(c.vga);

    click(flash->btnUpgrade);
    // These checks come straight after the click with no wait between, so the window has to lock
    // itself inside the click handler, before the worker reports anything.
    EXPECT_EQ(flash->btnUpgrade->text(), "Cancel");
    EXPECT_FALSE(flash->btnBackup->isEnabled());
    EXPECT_FALSE(surroundingsEnabled());
    EXPECT_FALSE(flash->usbcfg->isEnabled());
    EXPECT_FALSE(flash->flashSA->isEnabled());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lineStarting("ERR: "), "");
    const std::string finished = lineStarting("Finished!(");
    // "Finished!(" is 10 characters, the sum 4 and the closing bracket 1, which makes 15. The
    // later substr(10, 4) relies on this layout to cut out the sum.
    ASSERT_EQ(finished.size(), 15u) << ::testing::PrintToString(lines());
    const std::vector<std::uint8_t> contents = board->flashContents();
    // The chip is larger than the image, so only the image's range is compared. The size is
    // asserted first because std::equal gets no end for its second range and would read past a
    // shorter one.
    ASSERT_GE(contents.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(contents.data())));
    EXPECT_EQ(board->stats().vgaSwitches, c.vga ? 1u : 0u);
    EXPECT_EQ(flash->btnUpgrade->text(), "Upgrade");
    EXPECT_TRUE(flash->btnBackup->isEnabled());
    EXPECT_TRUE(surroundingsEnabled());
    EXPECT_EQ(flash->gaugeValue(), 100);
    EXPECT_EQ(flash->appTitle(), "Zeptool");
    EXPECT_EQ(flash->recentNames()[0], img);  // a typed name goes to the top

    // Check Sum says what the upgrade's line said.
    click(flash->btnCheckSum);
    EXPECT_EQ(lines().back(), img + "'s Sum: " + finished.substr(10, 4));

    // The backup of the image's range, then the offer to compare it (answered OK).
    flash->eBakName->setText(QString::fromStdString(dir.file("backup.bin") + ";0:20000"));
    // The ";0:20000" after the name limits the backup to the image's 20000 bytes and is not part
    // of the file name: the result is read from plain backup.bin and must equal the image exactly.
    click(flash->btnBackup);
    EXPECT_EQ(flash->btnBackup->text(), "Cancel");
    EXPECT_FALSE(flash->btnUpgrade->isEnabled());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(lineStarting("ERR: "), "") << ::testing::PrintToString(lines());
    EXPECT_EQ(test::readFile(dir.file("backup.bin")), bytes);
    ASSERT_NE(dialogs.lastMessage(), nullptr);
    EXPECT_EQ(dialogs.lastMessage()->text, "The backup is done. Compare it with " + img + "?");
    EXPECT_EQ(lines().back(), kSame);

    // Compare by its button, the backup named plainly.
    flash->eBakName->setText(QString::fromStdString(dir.file("backup.bin")));
    // The log is emptied so that front() is Compare's own first line and the count of "Current"
    // lines below leaves out the comparison that followed the backup.
    flash->clearBtn->click();
    EXPECT_TRUE(lines().empty());
    click(flash->btnCompare);
    const auto l = lines();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l.front(), "Comparing : ");
    EXPECT_EQ(l.back(), kSame);
    // One "Current Address" line belongs to each full 2048-byte block. 20000 / 2048 is 9 in whole
    // numbers; the last 1568 bytes are compared without a line of their own.
    EXPECT_EQ(
        std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.rfind("Current", 0) == 0; }),
        20000 / 2048);
}

INSTANTIATE_TEST_SUITE_P(Families, FlashRoundTrip,
                         ::testing::Values(FamilyCase{Family::ZP6610, false},
                                           FamilyCase{Family::ZP6620, false},
                                           FamilyCase{Family::ZP6640, true}),
                         [](const auto& info) { return familyName(info.param.family); });

// A paced board at 115200: a job lasts long enough to be asked about.
class FlashPaced : public FlashGui {
protected:
    void startPaced(Family f = Family::ZP6610) {
        sim::BoardOptions o;
        o.pace = true;
        start(f, -1, o);
    }
    // Starts a job by its button and waits until it moves bytes of its data.
    void startJob(QPushButton* button) {
        click(button);
        // An error line also ends the wait, so a job that fails early is reported at once instead
        // of after 30 s; the next assertion then tells the two outcomes apart. A failed ASSERT
        // returns from this helper alone, and the calling test goes on with the failure recorded.
        ASSERT_TRUE(waitFor([&] { return flash->gaugeValue() > 0 || !lineStarting("ERR: ").empty(); }, 30000))
            << ::testing::PrintToString(lines());
        ASSERT_EQ(lineStarting("ERR: "), "") << ::testing::PrintToString(lines());
    }
};

struct TerminateCase {
    bool backup;
    // Both the button's text between jobs and the suffix of the test's name, so it must be unique
    // among the cases and made of letters, digits or underscores.
    const char* caption;
    const char* question;
};

class FlashTerminate : public FlashPaced, public ::testing::WithParamInterface<TerminateCase> {};

// The button that started the job is also the one that cancels it, so the same click means "start"
// or "ask to terminate" depending on the job's state. The case picks which button plays that part,
// and the other one is watched for being locked and released.
TEST_P(FlashTerminate, CancelKeepsTheJobOkEndsIt) {
    const TerminateCase c = GetParam();
    startPaced();
    // 0x40000 is 262144 bytes. At 115200 bits a second that is at least 18 s on the line, which
    // leaves time for both questions before the upgrade could end by itself.
    flash->cbBinName->setEditText(QString::fromStdString(image(0x40000)));
    flash->eBakName->setText(QString::fromStdString(dir.file("backup.bin")));
    QPushButton* button = c.backup ? flash->btnBackup : flash->btnUpgrade;
    QPushButton* other = c.backup ? flash->btnUpgrade : flash->btnBackup;
    startJob(button);
    // The answer has to be queued before the click, because the question is put and answered while
    // the click is being handled.
    dialogs.answers = {id::Cancel};
    click(button);
    EXPECT_EQ(dialogs.lastMessage()->text, c.question);
    // The flags carry the icon as well as the buttons; the mask leaves the buttons alone for the
    // comparison.
    EXPECT_EQ(dialogs.lastMessage()->flags & mb::ButtonMask, mb::OkCancel);
    EXPECT_EQ(button->text(), "Cancel");
    EXPECT_TRUE(flash->jobActive());
    EXPECT_FALSE(other->isEnabled());

    dialogs.answers = {id::Ok};
    click(button);
    EXPECT_EQ(button->text(), c.caption);  // at once, before the worker has stopped
    EXPECT_TRUE(other->isEnabled());
    // The buttons are already back to their idle state, yet the worker may still be running. The
    // terminate line and the unlocked surroundings are checked after it has really stopped.
    ASSERT_TRUE(waitIdle(20000));
    EXPECT_TRUE(logged(kTerminated)) << ::testing::PrintToString(lines());
    EXPECT_TRUE(surroundingsEnabled());
    EXPECT_TRUE(flash->flashSA->isEnabled());

    // The cancel was that job's: the next one runs to its end.
    flash->clearBtn->click();
    // 0x800 is 2048, the same length as the ";0:2048" range, so either kind of job is short even
    // on the paced board.
    flash->cbBinName->setEditText(QString::fromStdString(image(0x800, "small.bin")));
    flash->eBakName->setText(QString::fromStdString(dir.file("small-back.bin") + ";0:2048"));
    click(button);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lineStarting("ERR: "), "") << ::testing::PrintToString(lines());
    // The two jobs report their end differently: a backup writes "LOG: Finished!(" and an upgrade
    // "Finished!(". As lineStarting looks at the start of the line, one prefix would not serve for
    // both.
    EXPECT_NE(lineStarting(c.backup ? "LOG: Finished!(" : "Finished!("), "")
        << ::testing::PrintToString(lines());
}

INSTANTIATE_TEST_SUITE_P(Jobs, FlashTerminate,
                         ::testing::Values(TerminateCase{false, "Upgrade", "Upgrade in Progress, Terminate?"},
                                           TerminateCase{true, "Backup", "Backup in Progress, Terminate?"}),
                         [](const auto& info) { return std::string(info.param.caption); });

TEST_F(FlashPaced, ClosingTheMainWindowAsksThenStopsTheJobAndLeavesTheBoardAt115200) {
    startPaced();
    window->mBaudRateClick(4);  // 921600
    window->btnFlashClick();
    // The board must have left 115200 before the job starts; otherwise the last check, that it is
    // back at 115200, would pass without anything having been restored.
    ASSERT_TRUE(waitFor([&] { return board->speed() == 921600; }));
    // 921600 is eight times 115200, so the image is four times the size used by the other
    // terminate tests to keep the job running for several seconds.
    flash->cbBinName->setEditText(QString::fromStdString(image(0x100000)));
    startJob(flash->btnUpgrade);

    dialogs.answers = {id::Cancel};
    // QWidget::close() returns false when the close event is refused, which is how a Cancel answer
    // shows here. The job must then still be running.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.lastMessage()->text, "Upgrade in Progress, Terminate?");
    EXPECT_TRUE(flash->jobActive());

    dialogs.answers = {id::Ok};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(flash->jobActive());  // ended before the close went on
    EXPECT_TRUE(logged(kTerminated));
    // flash was obtained from children, so nothing after this line may use it; the check that
    // follows asks the board.
    children.reset();  // the destroy handler: the board back at its default speed
    EXPECT_TRUE(waitFor([&] { return board->speed() == 115200; }));
}

TEST_F(FlashPaced, ASignalStopsTheJobWithoutAQuestion) {
    startPaced();
    flash->cbBinName->setEditText(QString::fromStdString(image(0x40000)));
    startJob(flash->btnUpgrade);
    // Counted before the signal, so that the comparison afterwards shows no box was put up. There
    // is no waitIdle either: closeOnSignal has to come back with the job already ended.
    const std::size_t asked = dialogs.messageCount();
    window->closeOnSignal();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.messageCount(), asked);
    EXPECT_FALSE(flash->jobActive());
    EXPECT_TRUE(logged(kTerminated));
}

TEST_F(FlashPaced, CancelDuringTheLoadersStartUpWaitSendsNothingMore) {
    startPaced(Family::ZP6640);
    flash->cbBinName->setEditText(QString::fromStdString(image(0x1000)));
    click(flash->btnUpgrade);  // the upgrade request, then 3 s for the loader
    EXPECT_EQ(flash->btnUpgrade->text(), "Cancel");
    dialogs.answers = {id::Ok};
    click(flash->btnUpgrade);
    ASSERT_TRUE(waitIdle(20000));
    // The whole log is compared, not searched for one line, so a line from any later step of the
    // loader would fail the test.
    EXPECT_EQ(lines(), (std::vector<std::string>{kTerminated}));
    EXPECT_TRUE(surroundingsEnabled());
}

TEST_F(FlashGui, FlashlessStartsNothingAndBackupWantsRs232) {
    start(Family::ZP6610);
    flash->cbBinName->setEditText(QString::fromStdString(image(0x1000)));
    // Starts at 1 because item 0 is the RS232/VGA choice. The Backup press at the end of each pass
    // puts the selection back to 0, so the passes all begin from the same state.
    for (int item = 1; item <= 4; ++item) {
        SCOPED_TRACE(item);
        flash->clearBtn->click();
        flash->usbcfg->button(item)->click();
        EXPECT_EQ(settings.usbconfig, item);
        EXPECT_EQ(window->cbCom->isEnabled(), item == 4);
        EXPECT_EQ(flash->flashSA->isEnabled(), item != 4);
        if (item == 4) {
            // The sync comes before the count is taken, so that bytes from the earlier clicks are
            // not mistaken for something sent by the Upgrade press. The count must be the same
            // after the press.
            ASSERT_TRUE(syncWithBoard(static_cast<std::uint8_t>(0x40 + item)));
            const std::size_t sent = recorded();
            click(flash->btnUpgrade);
            const auto l = lines();
            ASSERT_EQ(l.size(), 2u);  // the choice, then the press
            EXPECT_NE(l[1].find("this build cannot"), std::string::npos) << l[1];
            EXPECT_NE(l[1].find(flash->usbcfg->itemText(item).toStdString()), std::string::npos) << l[1];
            EXPECT_FALSE(flash->jobActive());
            EXPECT_EQ(flash->btnUpgrade->text(), "Upgrade");
            EXPECT_EQ(recorded(), sent);
        } else {
            EXPECT_TRUE(lines().empty());  // a USB item has its engine: nothing to say
        }

        // Emptied so that exactly one message is expected below, whatever the item's selection or
        // the Upgrade press may have shown.
        dialogs.records.clear();
        click(flash->btnBackup);
        // A refused backup does three things: it selects item 0, shows the error and starts
        // nothing. It does not go on by itself in the new mode; the user has to press again.
        EXPECT_EQ(flash->usbcfg->itemIndex(), 0);
        ASSERT_EQ(dialogs.messageCount(), 1u);
        EXPECT_EQ(dialogs.lastMessage()->text, "Please select RS232/VGA mode to backup flash");
        EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
        EXPECT_TRUE(window->cbCom->isEnabled());
        EXPECT_FALSE(flash->jobActive());
    }
}

TEST_F(FlashGui, TheRangeEditsFollowPartialEraseTheStartAndTheImage) {
    start(Family::ZP6610);
    EXPECT_FALSE(flash->flashLen->isEnabled());
    // Despite its name the field holds an end address, in hexadecimal without a prefix. With
    // partial erase off it is locked and shows 800000, the end of an 8 MiB range.
    EXPECT_EQ(flash->flashLen->text(), "800000");
    window->mPartErase->trigger();
    ASSERT_TRUE(flash->flashLen->isEnabled());
    flash->flashSA->setText("10000");
    const std::string img = dir.file("odd.bin");
    test::writeFile(img, std::string(0x12345, 'Z'));
    dialogs.fileAnswers = {img};
    click(flash->btnBrowse);
    // 0x10000 + 0x12345 is 0x22345, rounded up to 0x24000. A step of 0x1000 would have given
    // 023000, so the rounding is coarser than that.
    EXPECT_EQ(flash->flashLen->text(), "024000");
    EXPECT_EQ(flash->eBinName->text().toStdString(), img);
    EXPECT_EQ(flash->recentNames()[0], img);
    flash->flashSA->setText("20000");  // the start moves the end with it
    // 0x20000 + 0x12345 is 0x32345, rounded up to 0x34000. The image's size is still known after
    // Browse, so editing the start alone is enough to recompute the end.
    EXPECT_EQ(flash->flashLen->text(), "034000");
    window->mPartErase->trigger();
    EXPECT_FALSE(flash->flashLen->isEnabled());
    EXPECT_EQ(flash->flashLen->text(), "800000");
}

TEST_F(FlashGui, ADroppedFileBecomesTheImageAndTheLogCanBeSaved) {
    start(Family::ZP6610);
    // Partial erase is switched on first because the end address follows the image in that mode;
    // with it off the field would stay at 800000.
    window->mPartErase->trigger();
    const std::string img = dir.file("dropped.bin");
    test::writeFile(img, std::string(0x3001, 'D'));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(img))});
    // A drag starts with the enter event, and the window has to accept it before a drop makes
    // sense. Both events are sent to the window directly, so no real mouse movement is involved.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(flash, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(flash, &drop);
    EXPECT_EQ(flash->cbBinName->currentText().toStdString(), img);
    EXPECT_EQ(flash->recentNames()[0], img);
    EXPECT_EQ(flash->flashLen->text(), "004000");  // as after Browse

    click(flash->btnCheckSum);
    const std::vector<std::string> shown = lines();
    ASSERT_EQ(shown.size(), 1u);
    dialogs.fileAnswers = {dir.file("flash.log")};
    click(flash->btnSaveLog);
    EXPECT_EQ(test::readFile(dir.file("flash.log")), shown[0] + "\n");
    // A folder cannot be written: the message, and nothing else changes.
    const std::size_t before = dialogs.messageCount();
    // The folder's own path is given as the file name, so opening it for writing fails whatever
    // rights the user has.
    dialogs.fileAnswers = {dir.path()};
    click(flash->btnSaveLog);
    ASSERT_EQ(dialogs.messageCount(), before + 1);
    EXPECT_EQ(dialogs.lastMessage()->caption, "Error");
    EXPECT_EQ(lines(), shown);
}

TEST_F(FlashGui, CppmKeysOfNumberZeroAreNumberedOneTwoThreeInRed) {
    engineering = true;
    start(Family::ZP6620);
    // Three 204-byte records after a 13-byte head.
    std::string keys(13 + 3 * 204, '\0');
    // 625 bytes in which the three records differ: they begin at offsets 13, 217 and 421 with the
    // bytes 0xA9, 0x05 and 0x61. That is what lets the key blocks be told apart at the end.
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<char>(i * 13);
    test::writeFile(dir.file("keys.bin"), keys);
    ASSERT_TRUE(flash->cbCppmKey->isVisible());
    flash->cbCppmKey->setChecked(true);
    flash->cbBinName->setEditText(QString::fromStdString(dir.file("keys.bin")));
    std::vector<std::vector<std::uint8_t>> tails;
    // n is the number the window is expected to choose by itself: the field starts at 0, stays
    // there through the erase and goes up by one with each key upgrade.
    for (int n = 1; n <= 3; ++n) {
        // A key goes onto an erased chip (a new board). The first is erased by the
        // special name "erase", which takes no key number; the others are wiped on the
        // board's side (a chip erase takes seconds).
        if (n == 1) {
            flash->cbBinName->setEditText("erase");
            flash->clearBtn->click();
            click(flash->btnUpgrade);
            ASSERT_TRUE(waitIdle());
            EXPECT_EQ(flash->edCppmKey->text(), "0");
            EXPECT_EQ(lineStarting("ERR: "), "") << ::testing::PrintToString(lines());
            EXPECT_TRUE(logged("LOG: Erasing ..."));
            EXPECT_EQ(lineStarting("Finished!"), "");  // an erase ends without a sum
        } else {
            board->withLoader([](auto& loader) {
                auto& cells = loader.nor()->cells();
                // Wipes the last 0x2000 bytes of the chip, where the previous key was written. The
                // last 256 bytes, kept in tails, lie inside this range, so no old key is left in
                // what is compared.
                std::fill(cells.end() - 0x2000, cells.end(), std::uint8_t{0xFF});
                return 0;
            });
        }
        EXPECT_EQ(board->flashContents().back(), 0xFF);
        flash->cbBinName->setEditText(QString::fromStdString(dir.file("keys.bin")));
        flash->clearBtn->click();
        click(flash->btnUpgrade);
        // Read right after the click and before waitIdle, so the number is chosen and shown in red
        // when the job starts, not when it succeeds.
        EXPECT_EQ(flash->edCppmKey->text(), QString::number(n));
        EXPECT_NE(flash->edCppmKey->styleSheet().indexOf("red"), -1);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(lineStarting("ERR: "), "") << ::testing::PrintToString(lines());
        EXPECT_TRUE(logged("Finished!(0000)"));
        const auto contents = board->flashContents();
        // The contents are copied out while this key is on the chip, since the next pass wipes the
        // area.
        tails.emplace_back(contents.end() - 256, contents.end());
    }
    EXPECT_NE(tails[0], tails[1]);  // each upgrade wrote a key block
    EXPECT_NE(tails[1], tails[2]);
}

TEST_F(FlashGui, ABoardThatHangsUpEndsTheJobWithAnErrorAndTheWindowIsUsable) {
    start(Family::ZP6610);
    flash->cbBinName->setEditText(QString::fromStdString(image(0x20000)));
    sim::LineFaults f;
    // The image is 131072 bytes, so a hang-up set at 30000 comes while the upgrade is still under
    // way. The text of the error is left open; what counts is that the job ends and the window
    // unlocks.
    f.hangUpAfter = 30000;
    f.hangUpAwayMs = 300;
    board->setFaults(f);
    click(flash->btnUpgrade);
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(lineStarting("ERR: "), "") << ::testing::PrintToString(lines());
    EXPECT_EQ(flash->btnUpgrade->text(), "Upgrade");
    EXPECT_TRUE(flash->btnUpgrade->isEnabled());
    EXPECT_TRUE(flash->btnBackup->isEnabled());
    EXPECT_TRUE(surroundingsEnabled());
}

TEST_F(FlashGui, CompareOfEqualAndOfDifferentFiles) {
    engineering = true;
    start(Family::ZP6610);
    std::string a(5000, 'a');
    test::writeFile(dir.file("t.bin"), a);
    test::writeFile(dir.file("b.bin"), a);
    flash->cbBinName->setEditText(QString::fromStdString(dir.file("t.bin")));
    flash->eBakName->setText(QString::fromStdString(dir.file("b.bin")));
    const std::size_t shown = dialogs.messageCount();  // start-up may have said something
    click(flash->btnCompare);
    // 5000 bytes hold two full blocks of 2048, hence the lines for 0x0 and 0x800. The remaining
    // 904 bytes are compared without a line.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Comparing : ", "Current Address : 0x00000000",
                                                 "Current Address : 0x00000800", kSame}));
    // 0x900 lies in the second block, 0x800 to 0xFFF. The expected log has no "Current Address"
    // line for that block: the line is written once a block has matched, and the comparison stops
    // at the first difference.
    a[0x900] = 'b';
    test::writeFile(dir.file("b.bin"), a);
    flash->clearBtn->click();
    click(flash->btnCompare);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Comparing : ", "Current Address : 0x00000000",
                                                 "different Address : 0x00000900"}));
    EXPECT_EQ(dialogs.messageCount(), shown);
    // A backup file that does not exist is reported by a message box, whereas the results of the
    // two comparisons above appear in the log and raise no box.
    flash->eBakName->setText(QString::fromStdString(dir.file("none.bin")));
    click(flash->btnCompare);
    EXPECT_EQ(dialogs.lastMessage()->text, "Please select BackUp.bin");
    EXPECT_EQ(dialogs.lastMessage()->caption, "Zeptool");
}

// ---- USB downloads, against the virtual board's USB loader in-process ----------

constexpr const char* kUsbDone = "LOG:Download Completely! Please Wait... ";
constexpr const char* kUsbAccess = "Access Usb Device Failed Or Terminated By User!";
constexpr const char* kUsbSuccess = "Download Successfully! ** Please RESET the board **";

class FlashUsb : public FlashGui {
protected:
    void addWindows() override {
        // The base version sets flash, so it has to run before the factory is installed on it.
        FlashGui::addWindows();
        // The loader is looked up at each download: a test may replace it between two.
        flash->setUsbPipesFactory([this] { return std::make_unique<test::SimUsbPipes>(*loader); });
    }
    void startUsb(flash::Transport t, const std::string& img) {
        start(Family::ZP6610);
        // The radio button's index is the numeric value of flash::Transport, so the order of the
        // enum and of the items in the group must stay the same.
        flash->usbcfg->button(static_cast<int>(t))->click();
        flash->cbBinName->setEditText(QString::fromStdString(img));
    }
    // target is the number of the chip on the simulated device: UsbFlash writes to 0 and UsbZP6670
    // to 1. The length is cut to the chip's size, so a request that is too long gives a shorter
    // string, not a read past the end.
    std::string flashOf(int target, std::size_t n) const {
        const auto& f = loader->flash(target);
        return std::string(reinterpret_cast<const char*>(f.data()), std::min(n, f.size()));
    }
    // The window as it is between jobs.
    void expectIdleWindow() {
        // Holds after failed and terminated downloads as well as after good ones; even then the
        // gauge stands at 100. Call it after waitIdle, since the buttons come back before the job
        // has ended.
        EXPECT_FALSE(flash->jobActive());
        EXPECT_FALSE(flash->upgradeRunning());
        EXPECT_EQ(flash->btnUpgrade->text(), "Upgrade");
        EXPECT_TRUE(flash->btnUpgrade->isEnabled());
        EXPECT_TRUE(flash->btnBackup->isEnabled());
        EXPECT_TRUE(flash->usbcfg->isEnabled());
        EXPECT_TRUE(surroundingsEnabled());
        EXPECT_FALSE(flash->UsbWriteTimer->isActive());
        EXPECT_EQ(flash->gaugeValue(), 100);
    }

    // Held by pointer so that a test can put a new device in its place. The pipes refer to the
    // object itself, so replace it only while no download is running.
    std::unique_ptr<sim::UsbLoader> loader = std::make_unique<sim::UsbLoader>();
};

std::vector<std::string> messageBoxes(const ScriptedDialogs& d, std::size_t from = 0) {
    std::vector<std::string> v;
    std::size_t i = 0;
    for (const auto& r : d.records) {
        // from counts message boxes alone; other kinds of dialog are skipped before the counter
        // moves. A value taken from messageCount() earlier therefore selects the boxes shown since
        // then.
        if (r.kind != "message") continue;
        if (i++ >= from) v.push_back(r.caption + "|" + r.text + "|" + std::to_string(r.flags));
    }
    return v;
}

// Must build the same "caption|text|flags" string as messageBoxes, because the expected and the
// shown boxes are compared as text.
std::string boxText(const char* caption, const char* text, unsigned flags) {
    return std::string(caption) + "|" + text + "|" + std::to_string(flags);
}

struct UsbCase {
    const char* name;
    flash::Transport transport;
    std::size_t size;
    const char* endAddress;  // typed into flashLen with partial erase on; null: left at 800000
    const char* erase;       // the erase command block the loader took
};

class FlashUsbDownload : public FlashUsb, public ::testing::WithParamInterface<UsbCase> {};

TEST_P(FlashUsbDownload, TheImageGoesWhereTheItemSaysAndTheWindowComesBack) {
    const UsbCase c = GetParam();
    const std::string img = image(c.size, "usb.bin");
    const std::string bytes = test::readFile(img);
    startUsb(c.transport, img);
    // Partial erase has to be switched on before the end address is typed: with it off the field
    // is locked at 800000.
    if (c.endAddress != nullptr) {
        window->mPartErase->trigger();
        flash->flashLen->setText(c.endAddress);
    }
    const std::size_t boxesBefore = dialogs.messageCount();
    const std::size_t sent = recorded();

    click(flash->btnUpgrade);
    ASSERT_TRUE(waitIdle());
    const auto l = lines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.front(), "LOG:USB Downloading...");
    EXPECT_EQ(l.back(), kUsbDone) << ::testing::PrintToString(l);
    expectIdleWindow();
    EXPECT_EQ(flash->recentNames()[0], img);
    EXPECT_EQ(recorded(), sent);  // nothing went to the serial port

    std::vector<std::string> erases;
    // Blocks that start with 7 or 12 are the erase commands, and bytes 4 to 7 hold the end address
    // with the low byte first. The typed 200000 thus appears as "12 00 00 20 00"; a whole-chip
    // erase carries zeros.
    for (const auto& b : loader->blocks())
        if (b[0] == 7 || b[0] == 12)
            erases.push_back(std::to_string(b[0]) + " " + test::hexOf(b.data() + 4, 4));
    // A download to DRAM is checked in the device's memory from address 0. It shows no success
    // box, sends no erase and leaves the flash reading 0xFF.
    if (c.transport == flash::Transport::UsbDram) {
        std::string memory(bytes.size(), '\0');
        loader->memory().read(0, reinterpret_cast<std::uint8_t*>(memory.data()), memory.size());
        EXPECT_TRUE(memory == bytes);
        EXPECT_EQ(messageBoxes(dialogs, boxesBefore), std::vector<std::string>{});
        EXPECT_EQ(flashOf(0, 16), std::string(16, '\xFF'));
    } else {
        const int target = c.transport == flash::Transport::UsbZP6670 ? 1 : 0;
        EXPECT_TRUE(flashOf(target, bytes.size()) == bytes);
        // The first 16 bytes of the other chip must still read as erased, which shows that the
        // selected item decided the target.
        EXPECT_EQ(flashOf(1 - target, 16), std::string(16, '\xFF'));
        EXPECT_EQ(messageBoxes(dialogs, boxesBefore),
                  (std::vector<std::string>{boxText("Success", kUsbSuccess, mb::Ok | mb::IconInformation)}));
    }
    EXPECT_EQ(erases, c.erase == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.erase});
}

INSTANTIATE_TEST_SUITE_P(Items, FlashUsbDownload,
                         ::testing::Values(
                             // 4 MiB, the whole chip erased.
                             UsbCase{"Flash", flash::Transport::UsbFlash, 0x400000, nullptr, "7 00 00 00 00"},
                             // Erased up to the end address typed in.
                             UsbCase{"ZP6670", flash::Transport::UsbZP6670, 0x12345, "200000",
                                     "12 00 00 20 00"},
                             UsbCase{"Dram", flash::Transport::UsbDram, 0x10000 + 70, nullptr, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashUsb, TheTerminateQuestionCancelKeepsTheDownloadOkEndsIt) {
    // The device never takes the burn: the download waits there until it is ended.
    loader->faults().burnNeverCompletes = true;
    const std::string img = image(0x20000, "usb.bin");
    startUsb(flash::Transport::UsbFlash, img);
    click(flash->btnUpgrade);
    // The timer becomes active when the download has handed over its data and waits for the burn,
    // so this is the sign that the job has reached the point where it hangs.
    ASSERT_TRUE(waitFor([&] { return flash->UsbWriteTimer->isActive(); }, 20000))
        << ::testing::PrintToString(lines());
    // The timer's own tick would end the download with a different message, so the two questions
    // below have to be put and answered within these 5 s.
    EXPECT_EQ(flash->UsbWriteTimer->interval(), 5000);
    EXPECT_EQ(flash->btnUpgrade->text(), "Cancel");
    EXPECT_FALSE(flash->btnBackup->isEnabled());
    EXPECT_FALSE(flash->usbcfg->isEnabled());
    EXPECT_FALSE(flash->flashSA->isEnabled());
    EXPECT_FALSE(surroundingsEnabled());
    EXPECT_FALSE(window->cbCom->isEnabled());

    dialogs.answers = {id::Cancel};
    click(flash->btnUpgrade);
    EXPECT_EQ(dialogs.lastMessage()->text, "USB-Upgrade in Progress, Terminate?");
    EXPECT_EQ(dialogs.lastMessage()->flags & mb::ButtonMask, mb::OkCancel);
    EXPECT_EQ(flash->btnUpgrade->text(), "Cancel");
    EXPECT_TRUE(flash->upgradeRunning());

    const std::size_t boxesBefore = dialogs.messageCount();
    dialogs.answers = {id::Ok};
    click(flash->btnUpgrade);
    EXPECT_EQ(flash->btnUpgrade->text(), "Upgrade");  // at once, before the worker has stopped
    EXPECT_TRUE(flash->btnBackup->isEnabled());
    ASSERT_TRUE(waitIdle(20000));
    // The terminate question itself is the first box after boxesBefore, so + 1 skips it and leaves
    // just the box reporting the ended download.
    EXPECT_EQ(messageBoxes(dialogs, boxesBefore + 1),
              (std::vector<std::string>{boxText("", kUsbAccess, mb::Ok | mb::IconError)}));
    EXPECT_FALSE(logged(kUsbDone));
    expectIdleWindow();
    EXPECT_EQ(flashOf(0, 16), std::string(16, '\xFF'));

    // The cancel was that download's: the next one runs to its end.
    loader->faults().burnNeverCompletes = false;
    flash->clearBtn->click();
    click(flash->btnUpgrade);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lines().back(), kUsbDone) << ::testing::PrintToString(lines());
    EXPECT_TRUE(flashOf(0, 0x20000) == test::readFile(img));
}

TEST_F(FlashUsb, ClosingTheMainWindowAsksThenEndsTheDownloadFirst) {
    loader->faults().burnNeverCompletes = true;
    startUsb(flash::Transport::UsbFlash, image(0x10000, "usb.bin"));
    click(flash->btnUpgrade);
    ASSERT_TRUE(waitFor([&] { return flash->UsbWriteTimer->isActive(); }, 20000))
        << ::testing::PrintToString(lines());

    dialogs.answers = {id::Cancel};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.lastMessage()->text, "USB-Upgrade in Progress, Terminate?");
    EXPECT_TRUE(flash->jobActive());

    dialogs.answers = {id::Ok};
    // close() must return with the download ended and its error box already shown; there is no
    // waitIdle between it and the checks.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(flash->jobActive());  // ended before the close went on
    EXPECT_FALSE(flash->UsbWriteTimer->isActive());
    EXPECT_EQ(dialogs.lastMessage()->text, kUsbAccess);
}

struct UsbFaultCase {
    const char* name;
    // A function, not a ready device, because the table of cases is built before any fixture and
    // its loader exist. The test applies it to its own loader.
    std::function<void(sim::UsbLoader&)> fault;
    bool missingFile;    // the image named does not exist (the box names it)
    bool watchdogFires;  // UsbWriteTimer's tick while the burn hangs
    // The boxes expected, in the order shown. For a missing file the table leaves the list empty,
    // since the text contains the path of the test's own temporary folder; the test adds it.
    std::vector<std::string> boxes;
};

class FlashUsbFault : public FlashUsb, public ::testing::WithParamInterface<UsbFaultCase> {};

TEST_P(FlashUsbFault, EndsWithItsMessageAndTheNextDownloadRuns) {
    const UsbFaultCase& c = GetParam();
    const std::string img = image(0x18000, "usb.bin");
    const std::string missing = dir.file("missing.bin");
    startUsb(flash::Transport::UsbFlash, c.missingFile ? missing : img);
    std::vector<std::string> boxes = c.boxes;
    if (c.missingFile) boxes.push_back(boxText("", ("Error : Open File: " + missing).c_str(), mb::Ok));
    c.fault(*loader);
    const std::size_t boxesBefore = dialogs.messageCount();
    click(flash->btnUpgrade);
    if (c.watchdogFires) {
        ASSERT_TRUE(waitFor([&] { return flash->UsbWriteTimer->isActive(); }, 20000))
            << ::testing::PrintToString(lines());
        // The handler is called directly instead of waiting 5 s for the tick. It unlocks the
        // window at once, while the worker ends a little later and adds the second of the two
        // boxes expected for this case.
        flash->UsbWriteTimerTimer();
        EXPECT_FALSE(flash->UsbWriteTimer->isActive());
        EXPECT_EQ(flash->btnUpgrade->text(), "Upgrade");
        EXPECT_TRUE(flash->btnBackup->isEnabled());
    }
    ASSERT_TRUE(waitIdle(20000));
    EXPECT_EQ(messageBoxes(dialogs, boxesBefore), boxes);
    EXPECT_FALSE(logged(kUsbDone)) << ::testing::PrintToString(lines());
    EXPECT_EQ(flashOf(0, 16), std::string(16, '\xFF'));
    expectIdleWindow();

    // A sound device and image: the window downloads as before.
    loader = std::make_unique<sim::UsbLoader>();
    flash->cbBinName->setEditText(QString::fromStdString(img));
    flash->clearBtn->click();
    click(flash->btnUpgrade);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lines().back(), kUsbDone) << ::testing::PrintToString(lines());
    EXPECT_TRUE(flashOf(0, 0x18000) == test::readFile(img));
}

const unsigned kErrorBox = mb::Ok | mb::IconError;

INSTANTIATE_TEST_SUITE_P(
    Faults, FlashUsbFault,
    ::testing::Values(UsbFaultCase{"FiveMismatchingReadBacks",
                                   [](sim::UsbLoader& l) { l.faults().badReadBacks = 5; },
                                   false,
                                   false,
                                   {boxText("", "Error: Checking the written buffer!", kErrorBox)}},
                      UsbFaultCase{"ShortTransfer",
                                   [](sim::UsbLoader& l) { l.faults().shortTransferAt = 4; },
                                   false,
                                   false,
                                   {boxText("", kUsbAccess, kErrorBox)}},
                      UsbFaultCase{"BurnNeverTaken",
                                   [](sim::UsbLoader& l) { l.faults().burnNeverCompletes = true; },
                                   false,
                                   true,
                                   {boxText("Error", "Fail to Write flash", kErrorBox),
                                    boxText("", kUsbAccess, kErrorBox)}},
                      UsbFaultCase{"NoDevice",
                                   [](sim::UsbLoader& l) { l.unplug(); },
                                   false,
                                   false,
                                   {boxText("", "Failed to open USB device", kErrorBox)}},
                      UsbFaultCase{"NoImage", [](sim::UsbLoader&) {}, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class FlashShots : public FlashGui, public ::testing::WithParamInterface<Family> {};

// The window idle, running (the gauge part way) and finished, on a paced board.
TEST_P(FlashShots, IdleRunningAndFinished) {
    const Family f = GetParam();
    sim::BoardOptions o;
    o.pace = true;
    start(f, -1, o);
    const std::string tag = familyName(f);
    flash->cbBinName->setEditText(QString::fromStdString(image(0x8000)));
    shot("flash_idle_" + tag + ".png");
    click(flash->btnUpgrade);
    // Waits for a quarter of the gauge so that the picture shows a job under way. The 32768-byte
    // image takes at least 2 s at 115200 bits a second, which leaves time for the grab before the
    // job ends.
    ASSERT_TRUE(waitFor([&] { return flash->gaugeValue() >= 25; }, 60000));
    shot("flash_running_" + tag + ".png");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(lineStarting("ERR: "), "");
    shot("flash_finished_" + tag + ".png");
}

INSTANTIATE_TEST_SUITE_P(Families, FlashShots, ::testing::Values(Family::ZP6610, Family::ZP6640),
                         [](const auto& info) { return familyName(info.param); });

}  // namespace
}  // namespace zep::gui_e2e
