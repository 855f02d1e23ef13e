/*
 * Exercises loading and saving of the settings file on real files, since permissions, FIFOs,
 * inodes and leftover temporaries matter as much as the text. The fixture gives each test a new
 * directory and the path of an ini file that does not exist yet; a test puts something at that
 * path, calls the load or save functions, then looks at the Settings fields, the file text or the
 * file's state. Loads mostly start from allChanged(), so that a field the loader left alone cannot
 * pass for a default. Two rules run through the tests: a bad value costs just its own key, and a
 * file that could not be read is not replaced.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zep::app {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zep_settings_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/zeptool.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps "\r\n" and "\n" as given. The unnamed stream closes at the end of the
    // statement, so the text is in the file before the next call loads it.
    void writeFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string readFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
    std::string path_;
};

// Every field set away from its default, so a key that is not written or not
// read shows up.
Settings allChanged() {
    // Each value must also lie inside the range the loader accepts, such as platform 3 of 0 to 3
    // or BaudRate 4 of 0 to 4. One outside it would come back as the default and break the round
    // trip.
    Settings s;
    s.platform = 3;
    s.usbconfig = 4;
    s.TimeStamp = 1;
    s.DisableErase = 1;
    s.SaveDays = 9;
    s.DelayLen = 12;
    s.PartErase = 1;
    s.FastLoad = 0;
    s.EnableBridge = 1;
    s.UsbToUart = 1;
    s.ComPort = 2;
    s.BaudRate = 4;
    s.ReplyPacedDump = 0;
    s.UsbVid = 0x1234;
    s.UsbPid = 0x5678;
    return s;
}

void expectDefaults(const Settings& s) {
    EXPECT_EQ(s.platform, 0);
    EXPECT_EQ(s.usbconfig, 0);
    EXPECT_EQ(s.TimeStamp, 0);
    EXPECT_EQ(s.DisableErase, 0);
    EXPECT_EQ(s.SaveDays, 1);
    EXPECT_EQ(s.DelayLen, 4);
    EXPECT_EQ(s.PartErase, 0);
    EXPECT_EQ(s.FastLoad, 1);
    EXPECT_EQ(s.EnableBridge, 0);
    EXPECT_EQ(s.UsbToUart, 0);
    EXPECT_EQ(s.ComPort, 0);
    EXPECT_EQ(s.BaudRate, 1);
    EXPECT_EQ(s.UsbVid, 0x04B4);
    EXPECT_EQ(s.UsbPid, 0x8613);
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndClearsSwitches) {
    // The load has to overwrite all of this although there is nothing to read, and the two
    // switches set below must go back to false as well.
    Settings s = allChanged();
    s.serialFlash = true;
    s.noteRecording = true;
    EXPECT_FALSE(LoadSettings(path_, s));
    expectDefaults(s);
    EXPECT_FALSE(s.serialFlash);
    EXPECT_FALSE(s.noteRecording);
    // Loading alone must not create the file.
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFile, RoundTripKeepsEveryKeyAndTheOtherSections) {
    // The file starts with a foreign section and an unknown key in [General]; saving has to merge
    // into this text instead of writing a new file from the struct.
    writeFile("[Ports]\r\nCOM1=/dev/ttyUSB3\r\n[General]\r\nSomethingElse=abc\r\n");
    ASSERT_TRUE(SaveSettings(path_, allChanged()));

    const std::string text = readFile();
    // Plain substring search, so neither key order nor line endings matter. The USB ids are stored
    // in decimal: 0x1234 is 4660 and 0x5678 is 22136.
    for (const char* line :
         {"platform=3", "usbconfig=4", "TimeStamp=1", "DisableErase=1", "SaveDays=9", "DelayLen=12",
          "PartErase=1", "FastLoad=0", "EnableBridge=1", "UsbToUart=1", "ComPort=2", "BaudRate=4",
          "COM1=/dev/ttyUSB3", "SomethingElse=abc", "UsbVid=4660", "UsbPid=22136"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    Settings back;
    // Set beforehand to show that a successful load clears the switch too, not just a load without
    // a file.
    back.serialFlash = true;
    EXPECT_TRUE(LoadSettings(path_, back));
    const Settings want = allChanged();
    EXPECT_EQ(back.platform, want.platform);
    EXPECT_EQ(back.usbconfig, want.usbconfig);
    EXPECT_EQ(back.TimeStamp, want.TimeStamp);
    EXPECT_EQ(back.DisableErase, want.DisableErase);
    EXPECT_EQ(back.SaveDays, want.SaveDays);
    EXPECT_EQ(back.DelayLen, want.DelayLen);
    EXPECT_EQ(back.PartErase, want.PartErase);
    EXPECT_EQ(back.FastLoad, want.FastLoad);
    EXPECT_EQ(back.EnableBridge, want.EnableBridge);
    EXPECT_EQ(back.UsbToUart, want.UsbToUart);
    EXPECT_EQ(back.ComPort, want.ComPort);
    EXPECT_EQ(back.BaudRate, want.BaudRate);
    EXPECT_EQ(back.UsbVid, want.UsbVid);
    EXPECT_EQ(back.UsbPid, want.UsbPid);
    EXPECT_FALSE(back.serialFlash);
}

TEST_F(SettingsFile, MissingOrUnreadableKeysFallBackOneByOne) {
    writeFile("[General]\nplatform=2\nSaveDays=x7\nDelayLen=\nComPort=3\nBaudRate=2\n[Other]\nFastLoad=0\n");
    // The old values differ from the defaults, so a kept one shows: SaveDays would stay 9 instead
    // of 1. FastLoad is 0 both here and in [Other], so the expected 1 can come only from the
    // default.
    Settings s = allChanged();
    LoadSettings(path_, s);
    EXPECT_EQ(s.platform, 2);
    EXPECT_EQ(s.ComPort, 3);
    EXPECT_EQ(s.BaudRate, 2);
    EXPECT_EQ(s.SaveDays, 1);   // not a number
    EXPECT_EQ(s.DelayLen, 4);   // empty
    EXPECT_EQ(s.FastLoad, 1);   // only in another section
    EXPECT_EQ(s.usbconfig, 0);  // absent
}

TEST_F(SettingsFile, ValuesNoWindowCanUseFallBackToDefaults) {
    struct Case {
        const char* text;
        int platform, baudRate, delayLen;
    };
    // The first row is one past the upper limits with a negative delay. The second shows that
    // DelayLen=0 is a real value and is kept while its neighbours fall back, and the third has
    // values that are all accepted.
    const Case cases[] = {
        {"[General]\nplatform=4\nBaudRate=5\nDelayLen=-3\n", 0, 1, 4},
        {"[General]\nplatform=-1\nBaudRate=-1\nDelayLen=0\n", 0, 1, 0},
        {"[General]\nplatform=3\nBaudRate=4\nDelayLen=250\n", 3, 4, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(c.text);
        Settings s;
        LoadSettings(path_, s);
        EXPECT_EQ(s.platform, c.platform);
        EXPECT_EQ(s.BaudRate, c.baudRate);
        EXPECT_EQ(s.DelayLen, c.delayLen);
    }
}

TEST_F(SettingsFile, ReadOnlyFileIsStillSaved) {
    writeFile("[General]\nplatform=1\n");
    // No one has write permission now, yet the save must succeed. The check at the end expects the
    // owner's write bit to be set again, so the old mode is not carried over.
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    Settings s;
    s.platform = 2;
    ASSERT_TRUE(SaveSettings(path_, s));
    EXPECT_NE(readFile().find("platform=2"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFileWhole) {
    // A folder where the file should be cannot be replaced by a file.
    fs::create_directory(path_);
    EXPECT_FALSE(SaveSettings(path_, allChanged()));
    EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(SettingsFile, EveryValueOutOfItsRangeTakesItsDefault) {
    struct Case {
        const char* key;
        // A pointer to member lets one loop check whichever field belongs to the key.
        int Settings::*field;
        int lowest, highest, fallback;
    };
    const Case cases[] = {
        {"platform", &Settings::platform, 0, 3, 0},
        {"usbconfig", &Settings::usbconfig, 0, 4, 0},
        {"TimeStamp", &Settings::TimeStamp, 0, 1, 0},
        {"DisableErase", &Settings::DisableErase, 0, 1, 0},
        {"SaveDays", &Settings::SaveDays, 0, 3650, 1},
        {"DelayLen", &Settings::DelayLen, 0, 1000, 4},
        {"PartErase", &Settings::PartErase, 0, 1, 0},
        {"FastLoad", &Settings::FastLoad, 0, 1, 1},
        {"EnableBridge", &Settings::EnableBridge, 0, 1, 0},
        {"UsbToUart", &Settings::UsbToUart, 0, 1, 0},
        {"ComPort", &Settings::ComPort, 0, 15, 0},
        {"BaudRate", &Settings::BaudRate, 0, 4, 1},
        {"ReplyPacedDump", &Settings::ReplyPacedDump, 0, 1, 1},
        {"UsbVid", &Settings::UsbVid, 0, 65535, 0x04B4},
        {"UsbPid", &Settings::UsbPid, 0, 65535, 0x8613},
    };
    for (const Case& c : cases) {
        // Both limits are kept, one step beyond either falls back, and so do the extremes of int.
        // For ComPort, 0 and 15 stay while -1 and 16 give 0. The smallest int is written as a
        // subtraction because 2147483648 does not fit in an int.
        const std::pair<int, int> values[] = {{c.lowest, c.lowest},          {c.highest, c.highest},
                                              {c.lowest - 1, c.fallback},    {c.highest + 1, c.fallback},
                                              {-2147483647 - 1, c.fallback}, {2147483647, c.fallback}};
        for (const auto& [value, want] : values) {
            SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(value));
            writeFile("[General]\n" + std::string(c.key) + "=" + std::to_string(value) + "\n");
            Settings s = allChanged();
            // A value out of range does not make the load fail; it still returns true.
            ASSERT_TRUE(LoadSettings(path_, s));
            EXPECT_EQ(s.*c.field, want);
        }
    }
}

// After a failed read the struct holds defaults. Saving those over the file would lose its port
// assignments and settings, so SaveSettings has to refuse as long as the file is there but
// unreadable.
TEST_F(SettingsFile, AFileThatCannotBeReadIsNeverOverwritten) {
    const std::string pins = "[Ports]\nCOM3=/dev/ttyUSB0,usb\n[General]\nplatform=2\nSaveDays=9\n";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // The first case is over the limit because the filler alone is 1024 * 1024 bytes. An ASSERT
    // inside a lambda leaves only that lambda, not the test.
    const Case cases[] = {
        {"larger than a megabyte", [&] { writeFile(pins + std::string(1024 * 1024, ';') + "\n"); }},
        {"not readable by its owner",
         [&] {
             writeFile(pins);
             ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
         }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads whatever the permissions say.
        if (geteuid() == 0 && std::string(c.name) == "not readable by its owner") continue;
        // Clears away what the previous case made; mkfifo, for one, fails if the path already
        // exists.
        fs::remove(path_);
        c.make();
        struct stat before {};
        ASSERT_EQ(lstat(path_.c_str(), &before), 0);
        // Opening a FIFO for reading blocks until a writer comes, so only a regular file is opened
        // here.
        const std::string text = S_ISREG(before.st_mode) ? readFile() : std::string();

        Settings s = allChanged();
        EXPECT_EQ(ReadSettingsFile(path_, s), SettingsFileState::Unreadable);
        expectDefaults(s);
        EXPECT_FALSE(SaveSettings(path_, s));
        struct stat after {};
        ASSERT_EQ(lstat(path_.c_str(), &after), 0);
        // The same inode shows that no new file was moved into its place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (S_ISREG(after.st_mode)) {
            chmod(path_.c_str(), 0644);
            EXPECT_EQ(readFile(), text);
        }
    }
    fs::remove(path_);
    Settings s;
    // With nothing at the path the state is Missing, which callers can tell apart from Unreadable.
    EXPECT_EQ(ReadSettingsFile(path_, s), SettingsFileState::Missing);
}

// A process id that no process has any more: a child that has been waited for.
pid_t deadPid() {
    const pid_t child = fork();
    // _exit skips the exit handlers and the flushing of buffers the child copied from the test
    // program.
    if (child == 0) _exit(0);
    // Until it is waited for, the ended child is a zombie and its id still counts as in use.
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SettingsFile, ASaveRemovesTheTemporariesOfKilledSaves) {
    writeFile("[Ports]\nCOM1=/dev/ttyUSB3\n");
    const std::string dead = std::to_string(deadPid());
    // The parent of the test program serves as a process that is still running and is not this
    // one.
    const std::string live = std::to_string(getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    // A name goes only if it matches in full: a dot, the ini file's name, ".tmp", the id of a dead
    // process, a dot and digits. So ".1x" stays because of the x, and the last name stays for want
    // of the leading dot.
    const Case cases[] = {
        {".zeptool.ini.tmp" + dead + ".0", true},   {".zeptool.ini.tmp" + dead + ".17", true},
        {".zeptool.ini.tmp" + live + ".0", false},  // a save in progress elsewhere
        {".zeptool.ini.tmp" + dead, false},         // not a name the save makes
        {".zeptool.ini.tmp" + dead + ".1x", false}, {".other.ini.tmp" + dead + ".0", false},
        {"zeptool.ini.tmp" + dead + ".0", false},
    };
    for (const Case& c : cases) std::ofstream(dir_ + "/" + c.name) << "[General]\nplatform=1\n";
    ASSERT_TRUE(SaveSettings(path_, allChanged()));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ + "/" + c.name), !c.removed) << c.name;
    // The leftovers hold no [Ports] section, so this line can come only from the real file.
    EXPECT_NE(readFile().find("COM1=/dev/ttyUSB3"), std::string::npos);
}

}  // namespace
}  // namespace zep::app
