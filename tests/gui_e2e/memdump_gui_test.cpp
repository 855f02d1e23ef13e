// The Memory Dump window in the program against the virtual board: enabled by its
// tool button, a register-read dump drawn in both grid layouts, a fast dump that
// keeps the window painting and stops on Cancel, the ZP6610 worker's end, loads.
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "gui_fixture.h"
#include "platform/qt/radiogroup.h"
#include "platform/qt/speedbutton.h"
#include "regmem/memdump_window.h"
#include "support/tempdir.h"

namespace zep::gui_e2e {
namespace {

using sim::BoardMemory;
using sim::Family;

class MemDumpGui : public GuiBoardTest {
protected:
    MemDumpGui() { windowSet.memDump = true; }
    void addWindows() override {
        dump = children->memDump();
        sub = window->toolWindow(app::toolMemDump);
        // Reset as the program runs it, counted.
        dump->setResetHandler([this] {
            ++resets;
            window->btnRstClick();
        });
    }
    void choose(int type) {
        dump->rgDumpType->button(type)->click();
        ASSERT_EQ(dump->rgDumpType->itemIndex(), type);
    }
    std::string hex(int r, int c) const { return dump->sgOutputHex->item(r, c)->text().toStdString(); }
    std::string chr(int r, int c) const { return dump->sgOutputChar->item(r, c)->text().toStdString(); }
    void shot(const char* name) {
        const std::filesystem::path dir = std::filesystem::path(ZEP_SCREENSHOT_DIR);
        std::filesystem::create_directories(dir);
        window->resize(710, 550);
        sub->showMaximized();
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString((dir / name).string())));
    }

    regmem::TfMemDump* dump = nullptr;
    QMdiSubWindow* sub = nullptr;
    int resets = 0;
    test::TempDir dir;
};

TEST_F(MemDumpGui, RegisterDumpDrawsBothLayoutsAndTheButtonEnablesTheWindow) {
    engineering = true;
    start(Family::ZP6620);
    EXPECT_FALSE(sub->isEnabled());
    window->btnMemDumpClick();
    EXPECT_TRUE(sub->isEnabled());
    EXPECT_EQ(dump->rgDumpType->count(), 8);
    EXPECT_FALSE(dump->cbFastDump->isVisible());  // ZP6620: hidden in every mode
    board->withMemory([](BoardMemory& m) {
        const char text[] = "ZEPTool Memory Dump: 8032 XDATA\n";
        for (int i = 0; i < 64; ++i)
            m.xdata[0x1000 + i] = static_cast<std::uint8_t>(i < 32 ? text[i] : i * 3);
        return 0;
    });
    dump->eAddr->setText("1000");
    dump->eLength->setText("64");
    QTest::mouseClick(dump->btnStart, Qt::LeftButton);
    EXPECT_EQ(dump->btnStart->text(), "Cancel");
    ASSERT_TRUE(waitFor([&] { return dump->btnStart->text() == "Start"; }, 10000));
    EXPECT_EQ(hex(0, 2), " 4");
    EXPECT_EQ(hex(1, 1), "5A455054");  // "ZEPT", first byte first
    EXPECT_EQ(chr(1, 1), "Z");
    EXPECT_EQ(chr(2, 16), ".");  // the line feed
    shot("memdump_words.png");

    dump->cbDoubleWord->click();
    EXPECT_EQ(dump->sgOutputHex->columnCount(), 17);
    EXPECT_EQ(hex(1, 1), "5A");
    EXPECT_EQ(hex(0, 16), " F");
    EXPECT_EQ(hex(4, 0), " 30");
    shot("memdump_bytes.png");

    // Save: the 64 bytes as they are.
    const std::string file = dir.file("memdump.bin");
    dialogs.fileAnswers.push_back(file);
    dump->SaveMemData->click();
    const std::string saved = readFile(file);
    ASSERT_EQ(saved.size(), 64u);
    EXPECT_EQ(saved.substr(0, 7), "ZEPTool");
}

TEST_F(MemDumpGui, FastDumpKeepsTheWindowPaintingAndStopsOnCancel) {
    engineering = true;
    sim::BoardOptions o;
    o.pace = true;
    start(Family::ZP6630, -1, o);
    window->btnMemDumpClick();
    ASSERT_TRUE(dump->cbFastDump->isVisible());
    dump->cbFastDump->setChecked(true);
    choose(7);  // "DRAM (BYTE)"
    dump->eAddr->setText("0");
    // At 115200 the stream takes about 1.4 s: Cancel comes once 500 bytes are in,
    // and the rest the board still sends is all the test waits for afterwards.
    dump->eLength->setText("16000");
    const std::string file = dir.file("fast.bin");
    const std::string partial = file + ".partial";
    dump->eFilename->setText(QString::fromStdString(file));
    dump->btnStart->click();
    EXPECT_EQ(dump->btnStart->text(), "Cancel");
    // The event loop runs meanwhile: the progress bar moves.
    ASSERT_TRUE(waitFor([&] { return dump->pbDumpProgress->value() > 500; }, 5000));
    dump->btnStart->click();
    ASSERT_TRUE(waitFor([&] { return dump->btnStart->text() == "Start"; }, 3000));
    ASSERT_FALSE(dialogs.records.empty());
    EXPECT_NE(dialogs.records.back().text.find("DRAM dump cancelled after"), std::string::npos);
    // Cut short: what arrived is beside the file, and no file stands for the memory.
    EXPECT_NE(dialogs.records.back().text.find("The bytes read are in " + partial), std::string::npos)
        << dialogs.records.back().text;
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto size = std::filesystem::file_size(partial);
    EXPECT_GT(size, 500u);
    EXPECT_LT(size, 16000u);
    // The board cannot be stopped: it sends the rest of its stream, then the link is
    // the poll's again and a read through it is answered.
    std::uint64_t sent = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const std::uint64_t now = board->sentCount();
            const bool quiet = now == sent;
            sent = now;
            QTest::qWait(100);
            return quiet;
        },
        8000));
    board->withMemory([](BoardMemory& m) { return m.xdata[0x20] = 0x5C; });
    EXPECT_EQ(readThroughLink(0, 0x20), "5C");
}

TEST_F(MemDumpGui, Zp6610WorkerEndRestartsTheLinkAndLoadWritesTheBoard) {
    engineering = true;
    start(Family::ZP6610);
    window->btnMemDumpClick();
    board->withMemory([](BoardMemory& m) { return m.dram.write32(0x4000, 0x44332211); });
    dump->cbFastDump->setChecked(true);
    choose(2);  // "DRAM"
    dump->eAddr->setText("4000");
    dump->eLength->setText("256");
    const std::string file = dir.file("6610.bin");
    dump->eFilename->setText(QString::fromStdString(file));
    dump->btnStart->click();
    ASSERT_TRUE(waitFor([&] { return resets == 1; }, 5000));
    EXPECT_EQ(dump->btnStart->text(), "Start");
    ASSERT_FALSE(dialogs.records.empty());
    EXPECT_EQ(dialogs.records.back().text, "Dram dump 1024 BYTES to file " + file);
    const std::string got = readFile(file);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.substr(0, 4), "\x11\x22\x33\x44");

    // Load of the same file into RISC DRAM at word 0x800: 50 ms a write, the window painting.
    dump->cbFastDump->setChecked(false);
    choose(1);
    dump->eAddr->setText("800");
    dump->eLength->setText("2");
    dump->btnLoadMemData->click();
    EXPECT_TRUE(dump->loadRunning());
    ASSERT_TRUE(waitFor([&] { return !dump->loadRunning(); }, 3000));
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read32(0x2000); }), 0x11223344u);
}

TEST_F(MemDumpGui, Zp6630LoadGoesThroughTheWorkerAndEnablesLoadAgain) {
    engineering = true;
    start(Family::ZP6630);
    settings.DelayLen = 0;
    window->btnMemDumpClick();
    const std::string file = dir.file("load.bin");
    std::ofstream(file, std::ios::binary) << "ZEPTool loads 30 bytes 12+12+6";
    choose(7);
    dump->eAddr->setText("6000");
    dump->eLength->setText("30");
    dump->eFilename->setText(QString::fromStdString(file));
    dump->btnLoadMemData->click();
    EXPECT_FALSE(dump->btnLoadMemData->isEnabled());
    ASSERT_TRUE(waitFor([&] { return dump->btnLoadMemData->isEnabled(); }, 5000));
    EXPECT_EQ(dump->pbDumpProgress->value(), 100);
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read8(0x6000 + 29); }), '6');
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.chunks; }), 3u);
}

}  // namespace
}  // namespace zep::gui_e2e
