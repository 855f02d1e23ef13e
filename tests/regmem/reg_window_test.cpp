// TfReg in the main window: its part of the family profile per family and mode, the
// states of the auto refresh group, the data box colours and a map load from the
// dialog seam.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "common/progfolder.h"
#include "main_fixture.h"
#include "platform/qt/radiogroup.h"
#include "regmem/reg_window.h"

namespace zep::app::test {
namespace {

using regmem::TfReg;

class RegWindow : public MainFixture {
protected:
    // The main window with Register Access wired as the program wires it.
    TfReg& open(int platform, bool engineering, bool largeFonts = false) {
        writeIni("platform=" + std::to_string(platform) + "\n");
        TfMain& w = build(engineering, largeFonts);
        reg = addChildren({.reg = true}).reg();
        w.show();
        QApplication::processEvents();
        return *reg;
    }
    QColor dataColour() const { return reg->eData->palette().color(QPalette::Text); }

    regmem::TfReg* reg = nullptr;
};
TEST_F(RegWindow, ProfilePerFamilyAndMode) {
    struct {
        int platform;
        bool engineering;
        int items;
        const char* first;
        int columns;
        int width;
        bool script, ir, load;
    } cases[] = {
        {0, false, 2, "RISC REG", 3, 320, false, false, false},
        {0, true, 10, "RISC  REG", 3, 320, true, true, false},
        {1, false, 2, "8032 XDATA", 4, 410, false, false, false},
        {1, true, 13, "8032 XDATA", 4, 410, false, false, false},
        {2, false, 3, "8032 XDATA", 3, 390, false, false, false},
        {2, true, 10, "8032 XDATA", 3, 390, true, false, true},
        {3, false, 6, "8032 XDATA", 3, 390, false, false, false},
        {3, true, 13, "8032 XDATA", 3, 390, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + (c.engineering ? " engineering" : " normal"));
        TfReg& r = open(c.platform, c.engineering);
        EXPECT_EQ(r.rgType->count(), c.items);
        EXPECT_EQ(r.rgType->itemText(0).toStdString(), c.first);
        EXPECT_EQ(r.rgType->itemIndex(), 0);
        EXPECT_EQ(r.rgType->columns(), c.columns);
        // The profile's width where every caption fits its column's share; a column
        // whose caption does not is widened to it, and the group with it.
        const int share = (c.width - 16) / c.columns;
        bool fits = true;
        for (int i = 0; i < r.rgType->count(); ++i) {
            QRadioButton* b = r.rgType->button(i);
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            fits = fits && b->sizeHint().width() <= share;
        }
        EXPECT_GE(r.rgType->groupWidth(), c.width);
        if (fits) {
            EXPECT_EQ(r.rgType->groupWidth(), c.width);
        }
        // The buttons beside the group stay clear of it, and the main window shows it whole.
        const int groupRight = r.rgType->geometry().right();
        for (QPushButton* b : {r.btnScript, r.ATBtn, r.btn_IR}) {
            if (b->isVisibleTo(&r)) {
                EXPECT_GT(b->x(), groupRight) << b->text().toStdString();
            }
        }
        EXPECT_EQ(r.btnScript->isVisibleTo(&r), c.script);
        EXPECT_EQ(r.ATBtn->isVisibleTo(&r), c.script);
        EXPECT_EQ(r.btn_IR->isVisibleTo(&r), c.ir);
        EXPECT_EQ(r.btnRfLoad->isVisibleTo(&r), c.load);
        EXPECT_FALSE(r.cbRegType->isVisibleTo(&r));
        // The map and the refresh only in the engineering mode.
        EXPECT_EQ(r.autoGroup->isVisibleTo(&r), c.engineering);
        EXPECT_EQ(r.btMapFile->isVisibleTo(&r), c.engineering);
        if (c.platform == 0) {
            EXPECT_EQ(r.btnScript->x(), r.btn_IR->x());
        } else if (c.platform >= 2) {
            EXPECT_EQ(r.btnScript->x(), r.btn_IR->x() + 70);
        }
        // The main window shows the group whole once a space change has sized it.
        window->btnRegClick();
        r.rgType->button(0)->click();
        EXPECT_LE(r.rgType->mapTo(window.get(), QPoint(r.rgType->width(), 0)).x(), window->width());
        window.reset();
    }
}

TEST_F(RegWindow, SpaceChangesEnableAndResize) {
    TfReg& r = open(0, true);
    window->btnRegClick();
    r.rgType->button(2)->click();  // "SPEED TEST"
    EXPECT_FALSE(r.btnRead->isEnabled());
    EXPECT_EQ(window->width(), 630);
    r.rgType->button(4)->click();  // back to item 0
    EXPECT_EQ(r.rgType->itemIndex(), 0);
    EXPECT_TRUE(r.btnRead->isEnabled());
    r.eAddr->setText("123");
    r.rgType->button(8)->click();
    EXPECT_EQ(r.eAddr->text(), "0");
}

TEST_F(RegWindow, ZP6630RegisterTypeOnlyForXdata) {
    TfReg& r = open(2, true, true);
    window->btnRegClick();
    r.rgType->button(1)->click();
    r.rgType->button(0)->click();
    EXPECT_TRUE(r.cbRegType->isVisibleTo(&r));
    EXPECT_EQ(window->width(), 850);
    r.rgType->button(1)->click();
    EXPECT_FALSE(r.cbRegType->isVisibleTo(&r));
}

TEST_F(RegWindow, DataColourMarksWhatIsNewAndNotSent) {
    TfReg& r = open(1, false);
    port.written.clear();
    QTest::keyClicks(r.eData, "5A");
    EXPECT_EQ(dataColour(), QColor(Qt::red));
    r.eAddr->setText("");
    QTest::keyClicks(r.eAddr, "1000");
    r.btnWrite->click();
    EXPECT_NE(dataColour(), QColor(Qt::red));
    // 80 10 00 5A, each byte carried as 50 b.
    const std::vector<std::uint8_t> want{0x50, 0x80, 0x50, 0x10, 0x50, 0x00, 0x50, 0x5A};
    EXPECT_EQ(port.written, want);
    window->tmPollTimer();  // a quiet tick: the receiver knows where packets start
    r.btnRead->click();
    port.incoming = {0x01, 0x33};
    window->tmPollTimer();
    EXPECT_EQ(r.eData->text(), "33");
    EXPECT_EQ(dataColour(), QColor(Qt::red));
}

TEST_F(RegWindow, TheAddressBoxFiltersTypingButTakesAPastedCommaForm) {
    TfReg& r = open(1, false);
    r.activateWindow();
    r.eAddr->setFocus();
    r.eAddr->clear();
    QTest::keyClicks(r.eAddr, "1,2x.3G4");
    EXPECT_EQ(r.eAddr->text(), "12.34");
    // Pasted, the comma form goes in as it is and Write sends the space code 20 write.
    QApplication::clipboard()->setText(QStringLiteral("1,2,3,4"));
    r.eAddr->selectAll();
    QTest::keyClick(r.eAddr, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(r.eAddr->text(), "1,2,3,4");
    EXPECT_EQ(r.panel().addrText(), "1,2,3,4");
    r.eData->setText("0");
    r.panel().setDataText("0");
    port.written.clear();
    r.btnWrite->click();
    const std::vector<std::uint8_t> want{0x50, 0x8C, 0x50, 0x01, 0x50, 0x02, 0x50, 0x03, 0x50, 0x04};
    EXPECT_EQ(port.written, want);
}

TEST_F(RegWindow, RefreshGroupStates) {
    TfReg& r = open(1, true);
    EXPECT_FALSE(r.btnAdd->isEnabled());
    EXPECT_FALSE(r.btnRefresh->isEnabled());
    EXPECT_EQ(r.sgAReg->rowCount(), 4);
    QTemporaryDir cwd;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path().toStdString());
    r.chkARfsh->click();
    EXPECT_FALSE(r.btnRead->isEnabled());
    EXPECT_TRUE(r.btnAdd->isEnabled());
    EXPECT_FALSE(r.btnRemove->isEnabled());
    r.btnAdd->click();
    EXPECT_EQ(r.sgAReg->item(0, 0)->text(), "1");
    EXPECT_EQ(r.sgAReg->item(0, 2)->text(), "8032 XDATA");
    r.btnRefresh->click();
    EXPECT_TRUE(r.btnRfStop->isEnabled());
    EXPECT_FALSE(r.btnAdd->isEnabled());
    EXPECT_TRUE(r.refTimer->isActive());
    r.tbSpeed->setValue(250);
    EXPECT_EQ(r.eShowTime->text(), "250");
    EXPECT_EQ(r.refTimer->interval(), 250);
    r.panel().refresh().refTimerTimer();   // what the timer calls
    EXPECT_FALSE(r.refTimer->isActive());  // the read row waits for its reply
    r.btnRfStop->click();
    EXPECT_TRUE(r.btnRefresh->isEnabled());
    r.chkARfsh->click();
    EXPECT_TRUE(r.btnRead->isEnabled());
    EXPECT_FALSE(r.btnRfStop->isEnabled());
    // The refresh log goes to the program folder, never into the current one (the
    // log folder, whose text files the log's purge takes).
    EXPECT_TRUE(std::filesystem::exists(zep::ProgramFolder() + "autoread.txt"));
    EXPECT_FALSE(std::filesystem::exists(cwd.path().toStdString() + "/autoread.txt"));
    std::filesystem::current_path(here);
}

// The Map and refresh table dialogs start in the user's home, never in the current
// folder (the log folder), and then each in the folder of its own last file, which
// the settings file keeps.
TEST_F(RegWindow, MapAndTableDialogsStartInTheFoldersOfTheirLastFiles) {
    TfReg& r = open(1, true);
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_NE(zep::HomeFolder(), cwd);
    dialogs.fileAnswers.push_back(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    r.btMapFile->click();
    r.btMapFile->click();
    r.panel().refresh().btnRfSaveClick();
    ASSERT_EQ(dialogs.records.size(), 3u);
    EXPECT_EQ(dialogs.records[0].dir, zep::HomeFolder());
    EXPECT_EQ(dialogs.records[1].dir, ZEP_SIM_MAPS);
    EXPECT_EQ(dialogs.records[2].dir, zep::HomeFolder());
    std::ifstream f(ini, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), {}};
    EXPECT_NE(text.find("[Folders]\nMap=" + std::string(ZEP_SIM_MAPS) + "\n"), std::string::npos) << text;
}

TEST_F(RegWindow, MapLoadedFromTheDialogFillsTheComboAndAPickReads) {
    TfReg& r = open(1, true);
    dialogs.fileAnswers.push_back(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    r.btMapFile->click();
    ASSERT_GT(r.cbVName->count(), 3);
    EXPECT_GE(r.cbVName->findText("_bIRKey0"), 0);
    port.written.clear();
    r.cbVName->setCurrentIndex(r.cbVName->findText("_bIRKey0"));
    EXPECT_EQ(r.eAddr->text(), "00000402");
    const std::vector<std::uint8_t> want{0x50, 0x00, 0x50, 0x04, 0x50, 0x02};
    EXPECT_EQ(port.written, want);
    // The recent part and its separator head the list now.
    EXPECT_EQ(r.cbVName->itemText(0), "_bIRKey0");
    EXPECT_EQ(r.cbVName->itemText(1), "------------------------");
}

TEST_F(RegWindow, EnterInTheAddressBoxReadsAndTabGoesOnToTheData) {
    TfReg& r = open(1, false);
    r.eAddr->setText("1000");
    emit r.eAddr->textEdited("1000");
    port.written.clear();
    QTest::keyClick(r.eAddr, Qt::Key_Return);
    // The ZP6620 read of 8032 XDATA at 1000.
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0x50, 0x00, 0x50, 0x10, 0x50, 0x00}));
    EXPECT_EQ(r.eAddr->nextInFocusChain(), r.eData);
    EXPECT_EQ(r.eAddr->accessibleName(), "Addr");
    EXPECT_EQ(r.eData->accessibleName(), "Data");
    // Where Read could not, Enter does not either.
    r.btnRead->setEnabled(false);
    port.written.clear();
    QTest::keyClick(r.eAddr, Qt::Key_Enter);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(RegWindow, AMapLoadSaysHowManySymbolsItRead) {
    TfReg& r = open(1, true);
    dialogs.fileAnswers.push_back(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    r.btMapFile->click();
    const int count = r.panel().map().symbolCount();
    ASSERT_GT(count, 3);
    const QString said = QString::number(count) + " symbols read from zepfw.M51";
    EXPECT_EQ(window->statusBar()->currentMessage(), said);
    EXPECT_EQ(r.btMapFile->toolTip(), "Analyze Map file (" + said + ")");
    // A file with no map in it reads none, and says so too.
    const std::string empty = dir.filePath("empty.txt").toStdString();
    std::ofstream(empty) << "nothing here\n";
    dialogs.fileAnswers.push_back(empty);
    r.btMapFile->click();
    EXPECT_EQ(window->statusBar()->currentMessage(), "0 symbols read from empty.txt");
}

TEST_F(RegWindow, TypingAVariableNameSelectsItOnlyWhenItIsExact) {
    TfReg& r = open(1, true);
    dialogs.fileAnswers.push_back(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    r.btMapFile->click();
    r.cbVName->setCurrentIndex(r.cbVName->findText("_bIRKey0"));
    window->tmPollTimer();
    r.eAddr->setText("1234");
    r.activateWindow();
    r.cbVName->setFocus();
    QApplication::processEvents();
    // The separator names nothing and stays the combo's item until a key is typed.
    r.cbVName->setCurrentIndex(1);
    ASSERT_EQ(r.cbVName->currentIndex(), 1);
    port.written.clear();
    struct {
        const char* typed;
        int key;  // pressed after the text, or 0
    } cases[] = {
        {"_fgIRK", 0},                      // the first letters: no completion to the name
        {"_fgirkeyvalid", 0},               // another case is another name
        {"_fgirkeyvalid", Qt::Key_Return},  // and Return does not pick the item of that name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.key ? " + Return" : ""));
        r.cbVName->lineEdit()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        if (c.key) QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(c.key));
        EXPECT_EQ(r.cbVName->currentText().toStdString(), c.typed);
        EXPECT_EQ(r.cbVName->currentIndex(), -1);
        EXPECT_EQ(r.eAddr->text(), "1234");
        EXPECT_TRUE(port.written.empty());
    }
    // Typed out exactly, the name selects the variable and reads it, once.
    r.cbVName->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "_fgIRKeyValid");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(r.eAddr->text(), "00000403");
    const std::vector<std::uint8_t> want{0x50, 0x00, 0x50, 0x04, 0x50, 0x03};
    EXPECT_EQ(port.written, want);
    EXPECT_EQ(r.cbVName->currentText(), "_fgIRKeyValid");
}

TEST_F(RegWindow, AddressStepMovesTheBoxAndReadsOnlyWhereReadCould) {
    TfReg& r = open(1, true);
    dialogs.fileAnswers.push_back(std::string(ZEP_SIM_MAPS) + "/zepfw.M51");
    r.btMapFile->click();
    r.cbVName->setCurrentIndex(r.cbVName->findText("_bIRKey0"));
    window->tmPollTimer();
    ASSERT_TRUE(r.panel().nameApplies());
    port.written.clear();
    r.udAddrUp->click();
    EXPECT_EQ(r.eAddr->text(), "00000403");
    const std::vector<std::uint8_t> read403{0x50, 0x00, 0x50, 0x04, 0x50, 0x03};
    EXPECT_EQ(port.written, read403);
    // The name went with the old address: a new row gets none.
    EXPECT_FALSE(r.panel().nameApplies());
    QTemporaryDir cwd;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path().toStdString());
    r.chkARfsh->click();
    r.btnAdd->click();
    EXPECT_EQ(r.sgAReg->item(0, 3)->text(), "00000403");
    EXPECT_EQ(r.sgAReg->item(0, 5)->text(), "");
    // With "Auto Refresh" checked "Read" is off, and so is the step's read: a running
    // row waiting for its reply keeps it.
    r.btnRefresh->click();
    r.panel().refresh().refTimerTimer();
    ASSERT_TRUE(r.panel().refresh().awaitingReply());
    port.written.clear();
    r.udAddrDown->click();
    EXPECT_EQ(r.eAddr->text(), "00000402");
    EXPECT_TRUE(port.written.empty());
    port.incoming = {0x01, 0x77};
    window->tmPollTimer();
    EXPECT_EQ(r.sgAReg->item(0, 4)->text(), "77");
    r.btnRfStop->click();
    r.chkARfsh->click();
    std::filesystem::current_path(here);
}

}  // namespace
}  // namespace zep::app::test
