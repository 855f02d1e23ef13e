// TfMemDump on a fake port: how the window reports a reply that does not fit, a port
// that goes away under a register-read dump, the grids after a ZP6610 EEPROM load,
// an address box that holds no number on the worker paths, and the ZP6630 fast load's
// Cancel and a file smaller than its length, and a register dump's Cancel on ZP6630/ZP6640.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>

#include "common/progfolder.h"
#include "platform/dialogs.h"
#include "platform/qt/radiogroup.h"
#include "platform/qt/speedbutton.h"
#include "regmem/memdump_window.h"
#include "support/fake_link.h"
#include "support/fake_port.h"
#include "support/qt_wait.h"
#include "support/tempdir.h"

namespace zep::regmem {
namespace {

using zep::test::Bytes;
using zep::test::hexOf;
using zep::test::TempDir;

using zep::test::WaitFor;

const std::vector<std::string> kZp6610Types{"RISC  REG", "RISC  DRAM", "DRAM", "EEPROM"};
const std::vector<std::string> kZp6630Types{"8032 XDATA",       "8032 IDATA",      "ADSP Reg",
                                            "ADSP DRAM (DEC)",  "ADSP DRAM (ENC)", "ADSP DRAM (TXC)",
                                            "ADSP DRAM (COMM)", "DRAM (BYTE)",     "DRAM (DWORD)"};

class MemDumpWindow : public ::testing::Test {
protected:
    void SetUp() override { oldDialogs_ = setDialogs(&dlg); }
    void TearDown() override {
        window.reset();
        setDialogs(oldDialogs_);
    }
    void open(link::ChipKind kind) {
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, kind));
        window = std::make_unique<TfMemDump>(link, settings);
        window->applyProfile(kind == link::ckZP6610 ? kZp6610Types : kZp6630Types, 2, 200, true, false);
    }
    void choose(int type) { window->rgDumpType->button(type)->click(); }
    std::string hex(int r, int c) const {
        const QTableWidgetItem* item = window->sgOutputHex->item(r, c);
        return item ? item->text().toStdString() : "(none)";
    }

    zep::test::FakePort port;
    ScriptedDialogs dlg;
    Settings settings;
    link::Link link{LendPort(port), settings};
    std::unique_ptr<TfMemDump> window;
    TempDir dir;

private:
    Dialogs* oldDialogs_ = nullptr;
};

TEST_F(MemDumpWindow, AReplyThatDoesNotFitIsReportedAsRegisterAccessReportsItAndNotShown) {
    open(link::ckZP6630);
    window->eAddr->setText("10");
    window->eLength->setText("8");
    window->btnStartClick();
    ASSERT_EQ(window->btnStart->text(), "Cancel");
    // The one-byte read answered with two bytes.
    link.cComReceiveData(Bytes{0x02, 0x11, 0x22}.data(), 3);
    ASSERT_EQ(dlg.records.size(), 1u);
    EXPECT_EQ(dlg.records[0].caption, "Error");
    EXPECT_EQ(dlg.records[0].flags & 0xF0u, mb::IconError);
    EXPECT_NE(
        dlg.records[0].text.find("The board answered with 2 bytes where the request expects 1 or 8 bytes;"),
        std::string::npos)
        << dlg.records[0].text;
    EXPECT_EQ(window->btnStart->text(), "Start");
    EXPECT_FALSE(window->core().running());
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(hex(1, c).find("11"), std::string::npos) << hex(1, c);
}

class PortGone : public MemDumpWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(PortGone, ARegisterDumpEndsByItselfWithWhatItReadWhenThePortGoesAway) {
    settings.ReplyPacedDump = GetParam();
    open(link::ckZP6620);
    window->eAddr->setText("10");
    window->eLength->setText("8");
    window->btnStartClick();
    // Paced by the replies the window runs the link's tick itself; otherwise the main
    // window's poll does, as here.
    auto mainPoll = [&] {
        if (!settings.ReplyPacedDump) (void)link.tmPollTimer();
    };
    port.incoming.assign({0x01, 0x41});
    ASSERT_TRUE(WaitFor([&] {
        mainPoll();
        return window->core().receivedBytes() == 1;
    }));
    port.readsHangUp = true;
    mainPoll();
    ASSERT_TRUE(WaitFor([&] { return window->btnStart->text() == "Start"; }));
    EXPECT_FALSE(window->core().running());
    ASSERT_FALSE(dlg.records.empty());
    EXPECT_EQ(dlg.records.back().text,
              "The memory dump stopped after 1 of 8 bytes: the COM port /dev/ttyFAKE0 is gone. The grids and "
              "Save keep the bytes read.");
    EXPECT_EQ(hex(1, 1).substr(0, 2), "41");
    // What was read can be saved: beside the file chosen, as the dump was cut short.
    dlg.fileAnswers.push_back(dir.file("cut.bin"));
    window->SaveMemDataClick();
    EXPECT_FALSE(std::ifstream(dir.file("cut.bin")).good());
    std::ifstream in(dir.file("cut.bin.partial"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "A");
}

INSTANTIATE_TEST_SUITE_P(Pacing, PortGone, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByReplies" : "ByThePoll"; });

// Save starts in the home folder, never the current one (the log folder), and then in
// the folder of the last dump file chosen.
TEST_F(MemDumpWindow, SaveStartsInTheFolderOfTheLastDumpFile) {
    SetFoldersFile("");
    open(link::ckZP6620);
    dlg.fileAnswers = {dir.file("d.bin"), std::nullopt};
    window->SaveMemDataClick();
    window->SaveMemDataClick();
    std::vector<ScriptedDialogs::Record> saves;
    for (const auto& r : dlg.records)
        if (r.kind == "save") saves.push_back(r);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].text, "Memory Data (*.Bin)|*.Bin|Memory Data (*.Hex)|*.Hex");
    EXPECT_EQ(saves[0].dir, HomeFolder());
    EXPECT_EQ(saves[1].dir + "/", dir.path());
}

TEST_F(MemDumpWindow, Zp6610EepromLoadShowsSixteenColumnsAfterTheWordLayout) {
    open(link::ckZP6610);
    ASSERT_EQ(window->sgOutputHex->columnCount(), 5);  // start-up: 4 columns of words
    std::string bytes;
    for (int i = 0; i < 17; ++i) bytes += static_cast<char>(0xA0 + i);
    std::ofstream(dir.file("e.bin"), std::ios::binary) << bytes;
    choose(3);
    window->eAddr->setText("0");
    window->eLength->setText("17");
    window->eFilename->setText(QString::fromStdString(dir.file("e.bin")));
    window->btnLoadMemDataClick();
    ASSERT_TRUE(WaitFor([&] { return !window->loadRunning(); }));
    ASSERT_EQ(window->sgOutputHex->columnCount(), 17);
    EXPECT_EQ(hex(0, 16), " F");
    EXPECT_EQ(hex(2, 0), " 10");
    EXPECT_EQ(hex(1, 1), "a0");
    EXPECT_EQ(hex(1, 5), "a4");
    EXPECT_EQ(hex(1, 16), "af");
    EXPECT_EQ(hex(2, 1), "b0");
    EXPECT_EQ(hex(2, 2), "");
    EXPECT_EQ(window->sgOutputChar->item(1, 16)->text(), QString(QChar(0xAF)));
}

TEST_F(MemDumpWindow, AnAddressThatIsNoNumberDumpsFromZeroAndLoadsNothing) {
    // ZP6610 block dump: the warning says the address is 0, and it is.
    open(link::ckZP6610);
    window->cbFastDump->setChecked(true);
    choose(2);
    window->eAddr->setText("xyz");
    window->eLength->setText("1");
    window->eFilename->setText(QString::fromStdString(dir.file("d.bin")));
    // A quiet tick, then the block read's answer.
    port.reads.insert(port.reads.end(), {Bytes{}, Bytes{0x04, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11}});
    window->btnStartClick();
    ASSERT_TRUE(WaitFor([&] { return !window->workerRunning() && window->btnStart->text() == "Start"; }));
    QApplication::processEvents();
    ASSERT_GE(dlg.records.size(), 2u);
    EXPECT_EQ(dlg.records[0].text, "Warning: Invalid Address, Set the value to 0");
    EXPECT_EQ(dlg.records.back().text, "Dram dump 4 BYTES to file " + dir.file("d.bin"));
    EXPECT_EQ(hexOf(port.allWritten()), "30 00 00 00 09 30 00 00 00 00 30 00 00 00 01");
    std::ifstream in(dir.file("d.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x11\x22\x33\x44");

    // ZP6630 fast load: refused, as the register load refuses it.
    window.reset();
    dlg.records.clear();
    open(link::ckZP6630);
    std::ofstream(dir.file("l.bin"), std::ios::binary) << "0123456789AB";
    window->eAddr->setText("xyz");
    window->eFilename->setText(QString::fromStdString(dir.file("l.bin")));
    window->btnLoadMemDataClick();
    EXPECT_FALSE(window->workerRunning());
    EXPECT_TRUE(window->btnLoadMemData->isEnabled());
    ASSERT_EQ(dlg.records.size(), 1u);
    EXPECT_EQ(dlg.records[0].text, "Error: Invalid Address \"xyz\", nothing loaded");
    EXPECT_TRUE(port.allWritten().empty());
}

// On ZP6630/ZP6640 the button is the running register dump's Cancel: ticking "Fast
// Dump" and choosing a DRAM type meanwhile starts no fast worker beside it.
TEST_F(MemDumpWindow, FastDumpTickedDuringARegisterDumpCancelsItAndStartsNoWorker) {
    for (const link::ChipKind kind : {link::ckZP6630, link::ckZP6640}) {
        SCOPED_TRACE(static_cast<int>(kind));
        window.reset();
        open(kind);
        window->eFilename->setText(QString::fromStdString(dir.file("fast.bin")));
        window->eLength->setText("16");
        window->btnStartClick();
        ASSERT_TRUE(window->core().running());
        ASSERT_EQ(window->btnStart->text(), "Cancel");
        window->cbFastDump->setChecked(true);
        choose(7);
        port.clearRecord();
        window->btnStartClick();
        EXPECT_FALSE(window->workerRunning());
        EXPECT_FALSE(window->core().running());
        EXPECT_EQ(window->btnStart->text(), "Start");
        EXPECT_FALSE(link.leased());
        EXPECT_TRUE(port.allWritten().empty());
        EXPECT_FALSE(std::ifstream(dir.file("fast.bin")).good());
    }
}

TEST_F(MemDumpWindow, Zp6630FastLoadShowsCancelWhileItRunsAndItsButtonStopsIt) {
    open(link::ckZP6630);
    choose(7);
    std::ofstream(dir.file("l.bin"), std::ios::binary) << std::string(12000, 'L');
    window->eAddr->setText("2000");
    window->eLength->setText("12000");
    window->eFilename->setText(QString::fromStdString(dir.file("l.bin")));
    // The board takes the start and every chunk.
    port.reads.push_back({0x45});
    for (int i = 0; i < 1000; ++i) port.reads.push_back({0x0C});
    window->btnLoadMemDataClick();
    ASSERT_TRUE(window->workerRunning());
    EXPECT_EQ(window->btnStart->text(), "Cancel");
    EXPECT_FALSE(window->btnLoadMemData->isEnabled());
    window->btnStart->click();
    ASSERT_TRUE(WaitFor([&] { return !window->workerRunning() && window->btnStart->text() == "Start"; }));
    EXPECT_TRUE(window->btnLoadMemData->isEnabled());
    ASSERT_EQ(dlg.records.size(), 1u);
    const std::string& text = dlg.records[0].text;
    EXPECT_EQ(text.rfind("Load stopped after ", 0), 0u) << text;
    EXPECT_NE(text.find(" of 12000 bytes; the board holds the chunks sent."), std::string::npos) << text;
    EXPECT_FALSE(window->core().running());  // the click stopped the load, it started no dump
}

// The length box starts at 256: a smaller file loads whole, and the end says how
// much it gave.
TEST_F(MemDumpWindow, Zp6630FastLoadOfAFileSmallerThanTheLengthLoadsItWhole) {
    open(link::ckZP6630);
    choose(7);
    std::ofstream(dir.file("s.bin"), std::ios::binary) << "0123456789";
    ASSERT_EQ(window->eLength->text(), "256");
    window->eFilename->setText(QString::fromStdString(dir.file("s.bin")));
    port.reads.insert(port.reads.end(), {{0x45}, {10}});
    window->btnLoadMemDataClick();
    ASSERT_TRUE(WaitFor([&] { return !window->workerRunning() && window->btnStart->text() == "Start"; }));
    EXPECT_TRUE(window->btnLoadMemData->isEnabled());
    ASSERT_EQ(dlg.records.size(), 1u);
    EXPECT_EQ(dlg.records[0].text,
              "The file " + dir.file("s.bin") + " gave 10 of the 256 bytes asked for: 10 bytes were loaded.");
    EXPECT_EQ(dlg.records[0].caption, "Zeptool");
    EXPECT_EQ(window->pbDumpProgress->value(), 100);
    EXPECT_TRUE(window->pbDumpProgress->isTextVisible());
    EXPECT_EQ(window->pbDumpProgress->text(), "100 %");
    // The start request announces 10 bytes (each byte on the line as 0x50, byte).
    const Bytes wire = port.allWritten();
    ASSERT_GE(wire.size(), 18u);
    EXPECT_EQ(wire[1], 0x45);
    EXPECT_EQ(wire[17], 10);
}

// Load with an empty file sends nothing and says so, on the register load and on
// the ZP6630 fast load; Load stays enabled.
TEST_F(MemDumpWindow, AnEmptyFileLoadsNothingAndSaysSo) {
    std::ofstream(dir.file("e.hex"), std::ios::binary) << " \n";
    std::ofstream(dir.file("e.bin"), std::ios::binary) << "";
    const struct {
        link::ChipKind kind;
        int type;
        const char* file;
        const char* text;  // "@" stands for the file
    } cases[] = {
        {link::ckZP6620, 7, "e.hex", "The file @ holds no numbers: nothing was loaded."},
        {link::ckZP6630, 7, "e.bin", "The file @ holds no bytes: nothing was loaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        window.reset();
        dlg.records.clear();
        open(c.kind);
        choose(c.type);
        window->eLength->setText("4");
        window->eFilename->setText(QString::fromStdString(dir.file(c.file)));
        window->btnLoadMemDataClick();
        ASSERT_TRUE(WaitFor([&] { return !window->workerRunning() && !window->loadRunning(); }));
        QApplication::processEvents();
        EXPECT_TRUE(window->btnLoadMemData->isEnabled());
        std::string expected = c.text;
        expected.replace(expected.find('@'), 1, dir.file(c.file));
        ASSERT_EQ(dlg.records.size(), 1u);
        EXPECT_EQ(dlg.records[0].text, expected);
        EXPECT_EQ(dlg.records[0].caption, "Error");
        EXPECT_TRUE(port.allWritten().empty());
    }
}

}  // namespace
}  // namespace zep::regmem
