// zeptool-cli usb-download against the virtual USB loader (and, with no device on
// this machine, through libusb itself): the window's log lines, the boxes on
// standard error, the exit status of every ending, and the words refused first.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "platform/clock.h"
#include "usb_fixture.h"

namespace zep::cli {
namespace {

using flash::test::imageOf;
using zep::test::SimUsbPipes, zep::test::TempDir, zep::test::writeFile;

// Runs the command inside the test process against a simulated loader and keeps what a test looks
// at afterwards: the text written, the ids asked for, and the loader's flash and memory. run()
// clears only the two streams; the loader, ids, interrupted and terminal carry over from one run
// to the next, and some tests build on that. GoogleTest makes a new fixture for every test, so
// nothing carries over between tests.
class CliUsb : public ::testing::Test {
protected:
    // The clock is global, so the previous one is kept and put back in TearDown, before clock_ is
    // destroyed with the fixture.
    void SetUp() override { previous_ = setClock(&clock_); }
    void TearDown() override { setClock(previous_); }

    // argv points into the strings of words, a copy that is writable and lives until RunCli
    // returns; nothing may be added to words once the pointers are taken. With sim false usbPipes
    // stays unset and the command goes to libusb.
    int run(std::vector<std::string> words, bool sim = true) {
        words.insert(words.begin(), "zeptool-cli");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        out.str("");
        err.str("");
        CliEnvironment env;
        env.settingsPath = dir.file("zeptool.ini");
        env.interrupted = &interrupted;
        env.terminalOut = terminal;
        if (sim)
            env.usbPipes = [this](std::uint16_t vid, std::uint16_t pid) -> std::unique_ptr<UsbPipes> {
                // Noted when the pipes are created, before any transfer: two entries each time,
                // vid then pid. An empty ids therefore shows that the device was not asked for.
                ids.push_back(vid);
                ids.push_back(pid);
                return std::make_unique<SimUsbPipes>(loader);
            };
        return RunCli(static_cast<int>(argv.size()), argv.data(), out, err, env);
    }
    // Returns the bytes it put into fw.bin, to compare with what reached the loader.
    std::string image(std::size_t n) {
        const std::string s = imageOf(n, 3);
        writeFile(dir.file("fw.bin"), s);
        return s;
    }

    FastClock clock_{1000};
    TempDir dir;
    sim::UsbLoader loader;
    std::vector<unsigned> ids;
    std::atomic<bool> interrupted{false};
    bool terminal = false;
    std::ostringstream out, err;

private:
    Clock* previous_ = nullptr;
};

TEST_F(CliUsb, FourMegabytesGoIntoTheFlashModel) {
    const std::string img = image(0x400000);
    ASSERT_EQ(run({"usb-download", "--mode", "flash", dir.file("fw.bin")}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "LOG:USB Downloading...\nLOG:Please WAIT a few of minutes...\nLOG:Flash Erasing...\n"
              "LOG:Start to burn flash...\nLOG:Download Completely! Please Wait... \n");
    EXPECT_EQ(err.str(), "Success: Download Successfully! ** Please RESET the board **\n");
    // img holds plain char, which may be signed: without the cast a byte A0 would be compared as
    // -96 with 160 and differ.
    EXPECT_TRUE(std::equal(img.begin(), img.end(), loader.flash(0).begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    // The first byte past the image is still FF, so the burn went no further than the file's
    // length.
    EXPECT_EQ(loader.flash(0)[0x400000], 0xFF);
    // There is no zeptool.ini and no --usb here, so these are the default ids.
    EXPECT_EQ(ids, (std::vector<unsigned>{0x04B4, 0x8613}));
}

// On a terminal a progress line is drawn and wiped before each log line.
TEST_F(CliUsb, OnATerminalTheBarNeverMixesWithTheLines) {
    image(0x30000);
    terminal = true;
    ASSERT_EQ(run({"usb-download", "--mode", "flash", dir.file("fw.bin")}), 0) << err.str();
    const std::string shown = out.str();
    EXPECT_NE(shown.find("\r[##############################] 100% "), std::string::npos);
    // Takes out each drawn bar and each wipe; what is left must be the same log as without a
    // terminal. The 40 blanks cover the longest bar: 32 characters with its brackets, a space,
    // "100%" and a space make 38.
    const std::string lines = std::regex_replace(shown, std::regex(R"(\r\[[#.]{30}\] +\d+% |\r {40}\r)"), "");
    EXPECT_EQ(lines,
              "LOG:USB Downloading...\nLOG:Please WAIT a few of minutes...\nLOG:Flash Erasing...\n"
              "LOG:Start to burn flash...\nLOG:Download Completely! Please Wait... \n");
}

// The dram mode loads memory from address 0 and logs neither an erase nor a burn. The zp6670 mode
// writes flash(1), where the flash mode writes flash(0). The length 200000 is far above the
// image's 100 bytes (both hexadecimal) and reaches the loader unchanged, so it is not derived from
// the file.
TEST_F(CliUsb, MemoryLoadAndZp6670WithAPartialErase) {
    std::string img = image(0x100);
    ASSERT_EQ(run({"usb-download", "--mode", "dram", dir.file("fw.bin")}), 0) << err.str();
    EXPECT_EQ(out.str(), "LOG:USB Downloading...\nLOG:Download Completely! Please Wait... \n");
    std::string mem(0x100, '\0');
    loader.memory().read(0, reinterpret_cast<std::uint8_t*>(mem.data()), mem.size());
    EXPECT_EQ(mem, img);

    ASSERT_EQ(run({"usb-download", "--mode", "zp6670", "--length", "0x200000", dir.file("fw.bin")}), 0)
        << err.str();
    const auto blocks = flash::test::blocksOf(loader);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), "A 1 0 0 0"), blocks.end());
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), "C 200000 0 0 0"), blocks.end());
    EXPECT_EQ(std::string(loader.flash(1).begin(), loader.flash(1).begin() + 0x100), img);
}

TEST_F(CliUsb, EveryFaultEndsWithItsMessageAndStatusOne) {
    struct Case {
        const char* name;
        void (*arrange)(sim::UsbLoader&);
        const char* message;
    } cases[] = {
        {"no device", [](sim::UsbLoader& l) { l.unplug(); },
         "Failed to open USB device\nzeptool-cli: no USB loader present\n"},
        {"short transfer", [](sim::UsbLoader& l) { l.faults().shortTransferAt = 2; },
         "Access Usb Device Failed Or Terminated By User!\n"},
        {"read-back differs", [](sim::UsbLoader& l) { l.faults().badReadBacks = 5; },
         "Error: Checking the written buffer!\n"},
        {"burn never completes", [](sim::UsbLoader& l) { l.faults().burnNeverCompletes = true; },
         "Error: Fail to Write flash\nAccess Usb Device Failed Or Terminated By User!\n"},
        {"device goes away", [](sim::UsbLoader& l) { l.faults().goneAfterCommands = 5; },
         "Access Usb Device Failed Or Terminated By User!\n"},
    };
    image(0x18000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new loader for each case, so that a fault set by one does not reach the next.
        loader = sim::UsbLoader();
        c.arrange(loader);
        EXPECT_EQ(run({"usb-download", "--mode", "flash", dir.file("fw.bin")}), 1);
        EXPECT_EQ(err.str(), c.message);
        EXPECT_EQ(out.str().find("Download Completely"), std::string::npos);
    }
}

// The burn hangs and the flag is set before the command starts, so either the interrupt or the
// watchdog could end the run. The watchdog's ending also prints "Error: Fail to Write flash", as
// the case of the burn that never completes shows; the exact text expected here leaves no room for
// that line.
TEST_F(CliUsb, InterruptCancelsCleanly) {
    image(0x18000);
    loader.faults().burnNeverCompletes = true;
    interrupted.store(true);
    EXPECT_EQ(run({"usb-download", "--mode", "flash", dir.file("fw.bin")}), 1);
    EXPECT_EQ(err.str(), "Access Usb Device Failed Or Terminated By User!\nzeptool-cli: interrupted\n");
    // Were the interrupt not seen, the stuck burn would end by the watchdog instead.
    EXPECT_EQ(out.str().find("Download Completely"), std::string::npos);
}

// Refused words end with status 2, a failed download with 1. The image exists, so a missing file
// cannot be the cause. ids is not cleared between cases, so one early request would fail every
// later check too.
TEST_F(CliUsb, WordsAreCheckedBeforeTheDeviceIsTouched) {
    image(0x10);
    // 800001 is one above the highest length and 0 one below the lowest. The digit in front of the
    // g in "2g" is not taken as 2: the whole word has to be hexadecimal. 12345:1 has one digit too
    // many before the colon.
    struct Case {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"--mode", "usb"}, "--mode: usb not in {dram,flash,zp6670}"},
        {{"--mode", "flash", "--length", "800001"},
         "--length must be hexadecimal, 1 to 800000, not \"800001\""},
        {{"--mode", "flash", "--length", "0"}, "--length must be hexadecimal, 1 to 800000, not \"0\""},
        {{"--mode", "flash", "--length", "2g"}, "--length must be hexadecimal, 1 to 800000, not \"2g\""},
        {{"--mode", "dram", "--length", "1000"}, "--length goes with --mode flash or zp6670"},
        {{"--mode", "dram", "--usb", "04b4"},
         "--usb must be VID:PID, each 1 to 4 hexadecimal digits, not \"04b4\""},
        {{"--mode", "dram", "--usb", "12345:1"},
         "--usb must be VID:PID, each 1 to 4 hexadecimal digits, not \"12345:1\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"usb-download", dir.file("fw.bin")};
        words.insert(words.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(words), 2);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_TRUE(ids.empty());
    }
}

// The settings hold decimal numbers while --usb takes hexadecimal: 4660 is 1234 and 22136 is 5678.
// The second run still has the same settings file, so --usb wins over it. ids gathers both runs,
// two entries from each.
TEST_F(CliUsb, TheLoadersIdsComeFromUsbOrTheSettings) {
    image(0x10);
    writeFile(dir.file("zeptool.ini"), "[General]\nUsbVid=4660\nUsbPid=22136\n");
    ASSERT_EQ(run({"usb-download", "--mode", "dram", dir.file("fw.bin")}), 0) << err.str();
    ASSERT_EQ(run({"usb-download", "--mode", "dram", "--usb", "abcd:1", dir.file("fw.bin")}), 0) << err.str();
    EXPECT_EQ(ids, (std::vector<unsigned>{0x1234, 0x5678, 0xABCD, 0x0001}));
}

// No USB bus here: libusb starts, finds no device, and the download says so.
TEST_F(CliUsb, ThroughLibusbAMissingDeviceIsNamedByItsIds) {
    image(0x10);
    EXPECT_EQ(run({"usb-download", "--mode", "flash", "--usb", "1d6b:0104", dir.file("fw.bin")}, false), 1);
    EXPECT_EQ(err.str(), "Failed to open USB device\nzeptool-cli: no USB device 1D6B:0104 is connected\n");
    // Not even the first log line appears when the device cannot be opened.
    EXPECT_EQ(out.str(), "");
}

TEST_F(CliUsb, AnImageThatCannotBeOpenedIsNamed) {
    EXPECT_EQ(run({"usb-download", "--mode", "dram", dir.file("none.bin")}), 1);
    EXPECT_EQ(err.str(), "Error : Open File: " + dir.file("none.bin") + "\n");
    // The pipes were asked for once although the image cannot be opened, but no block was sent, so
    // the loader is left as it was.
    EXPECT_TRUE(ids.size() == 2 && loader.blocks().empty());
}

}  // namespace
}  // namespace zep::cli
