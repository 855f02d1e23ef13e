// INI profile files: reading, writing back, and saving safely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/inifile.h"
#include "support/tempdir.h"

namespace {

using zep::IniFile;
using zep::test::FileSizeLimit, zep::test::readFile, zep::test::TempDir, zep::test::writeFile;
using Keys = std::vector<std::pair<std::string, std::string>>;

// Checks the INI class on text parsed from memory and on real files in a temporary folder. Parsed
// lines are held in order, including those that mean nothing, so reads look values up in them and
// writes change or add single lines. text() shows the result, and save() puts that same text on
// disk, leaving the old file alone if it fails.
class IniFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must be declared after it; the file itself does not exist until a test
    // writes or saves it.
    std::string path = dir.file("zeptool.ini");
    IniFile ini;
};

TEST_F(IniFileTest, ReadsSectionsKeysAndValuesCaseInsensitively) {
    writeFile(path,
              "; ZEPTool settings\r\n[General]\r\nplatform = 2\r\nDelayLen=  12 \r\nname=board A\r\n\r\n"
              "[Ports]\r\nCOM1=/dev/ttyUSB0\r\nCOM3=/dev/ttyS1\r\n");
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.readInt("General", "platform", 0), 2);
    EXPECT_EQ(ini.readInt("general", "PLATFORM", 0), 2);
    EXPECT_EQ(ini.readInt("General", "DelayLen", 4), 12);
    EXPECT_EQ(ini.readString("GENERAL", "Name", "?"), "board A");
    // Keys come in file order and with the file's own spelling, whatever case the section was
    // asked for in.
    EXPECT_EQ(ini.sectionKeys("ports"), (Keys{{"COM1", "/dev/ttyUSB0"}, {"COM3", "/dev/ttyS1"}}));
    EXPECT_TRUE(ini.sectionKeys("Nothing").empty());
}

TEST_F(IniFileTest, DefaultsForMissingOrNonIntegerValues) {
    // The whole value must be an integer that fits an int: "12abc" and 99999999999 give the
    // default rather than 12 or a wrapped number. Signs and a 0x prefix are accepted.
    ini.parse("[General]\nempty=\ntext=abc\ntrail=12abc\nbig=99999999999\nneg=-5\nhex=0x1F\nplus=+7\n");
    struct {
        const char* key;
        int expected;
    } cases[] = {{"missing", 42}, {"empty", 42}, {"text", 42},  {"trail", 42},
                 {"big", 42},     {"neg", -5},   {"hex", 0x1F}, {"plus", 7}};
    for (const auto& c : cases) EXPECT_EQ(ini.readInt("General", c.key, 42), c.expected) << c.key;
    EXPECT_EQ(ini.readInt("Other", "neg", 42), 42);
    EXPECT_EQ(ini.readString("General", "missing", "def"), "def");
    // A key that is present but empty is not missing: as a string it reads as "", while readInt
    // falls back to its default.
    EXPECT_EQ(ini.readString("General", "empty", "def"), "");
}

TEST_F(IniFileTest, MissingFileLoadsEmpty) {
    // Content from before, so that the failed load can be seen to drop it and not just to leave an
    // empty object empty.
    ini.parse("[General]\nplatform=3\n");
    EXPECT_FALSE(ini.load(dir.file("missing.ini")));
    EXPECT_EQ(ini.readInt("General", "platform", 0), 0);
    EXPECT_EQ(ini.text(), "");
    EXPECT_FALSE(ini.load(dir.path()));
}

TEST_F(IniFileTest, GarbageLinesAreIgnoredAndKept) {
    // The unclosed "[General" opens no section, so key=1 belongs to none. "[Tail]" counts despite
    // the words after it, and "x=y=z" is split at its first equals sign.
    const std::string text =
        "garbage before sections\n=novalue\n[\n[]\n[General\nkey=1\n[General]\n;platform=9\n# note\n"
        "platform=1\n   \nnonsense line\n[Tail]  trailing words\nx=y=z\n";
    ini.parse(text);
    EXPECT_EQ(ini.readInt("General", "platform", 0), 1);
    EXPECT_EQ(ini.readString("Tail", "x", ""), "y=z");
    EXPECT_EQ(ini.readString("", "key", "none"), "none");
    EXPECT_EQ(ini.text(), text);
}

TEST_F(IniFileTest, StrayCarriageReturnsEndTheLineOnly) {
    // All carriage returns at the end of a line go with the line break, but one inside a value is
    // part of it.
    ini.parse("[A]\r\nk=1\r\r\nm=x\ry\r\n");
    EXPECT_EQ(ini.readString("A", "k", ""), "1");
    EXPECT_EQ(ini.readString("A", "m", ""), "x\ry");
    const std::string once = ini.text();
    EXPECT_EQ(once, "[A]\r\nk=1\r\nm=x\ry\r\n");
    IniFile again;
    again.parse(once);
    // Parsing the written text again changes nothing, so repeated load and save cannot alter the
    // file further.
    EXPECT_EQ(again.text(), once);
}

TEST_F(IniFileTest, WritingChangesOnlyWhatItIsTold) {
    ini.parse("; top comment\r\n[General]\r\nPlatform=0\r\nSaveDays=1\r\n\r\n[Ports]\r\nCOM1=/dev/ttyS0\r\n");
    ini.writeInt("General", "platform", 3);
    ini.writeInt("general", "ComPort", 2);
    ini.writeString("Extra", "Key", "value");
    // The changed key keeps its old spelling "Platform". The new key goes after the section's last
    // key, ahead of the blank line, and the new section goes to the end; added lines use the
    // file's CR LF endings.
    EXPECT_EQ(ini.text(),
              "; top comment\r\n[General]\r\nPlatform=3\r\nSaveDays=1\r\nComPort=2\r\n\r\n"
              "[Ports]\r\nCOM1=/dev/ttyS0\r\n[Extra]\r\nKey=value\r\n");
}

TEST_F(IniFileTest, WritesThatWouldCorruptTheFileAreRefusedOrCleaned) {
    ini.writeString("General", "note", "two\r\nlines");
    // An equals sign in a key would move the split when read back, a line feed would start a new
    // line, and a bracket would close the section name early, so these writes are dropped whole.
    ini.writeString("General", "a=b", "1");
    ini.writeString("General", "new\nline", "1");
    ini.writeString("Bad]Section", "k", "1");
    ini.writeString("", "k", "1");
    // The CR and the LF each became a space, hence two of them. Refused writes leave no empty
    // section header behind.
    EXPECT_EQ(ini.text(), "[General]\nnote=two  lines\n");
}

TEST_F(IniFileTest, RoundTripThroughAFile) {
    ini.writeInt("General", "platform", 2);
    ini.writeInt("General", "DelayLen", -1);
    ini.writeString("Ports", "COM2", "/dev/ttyACM0");
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(readFile(path), "[General]\nplatform=2\nDelayLen=-1\n[Ports]\nCOM2=/dev/ttyACM0\n");

    IniFile back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.readInt("General", "platform", 0), 2);
    EXPECT_EQ(back.readInt("General", "DelayLen", 4), -1);
    EXPECT_EQ(back.sectionKeys("Ports"), (Keys{{"COM2", "/dev/ttyACM0"}}));
    // No side file may be left in the folder after a successful save.
    EXPECT_EQ(dir.listing(), "zeptool.ini;");
}

TEST_F(IniFileTest, ReadOnlyFileIsStillSaved) {
    writeFile(path, "[General]\nplatform=0\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(ini.load(path));
    ini.writeInt("General", "platform", 1);
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(readFile(path), "[General]\nplatform=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The saved file has gained the owner's write permission.
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(IniFileTest, FailedSaveLeavesTheOldFileIntact) {
    const std::string old = "[General]\nplatform=1\n";
    writeFile(path, old);
    ASSERT_TRUE(ini.load(path));
    ini.writeString("General", "filler", std::string(8000, 'x'));
    {
        // The 8000 byte filler cannot fit under this limit, so the save fails part of the way
        // through. The block keeps the limit to the save alone.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(ini.save(path));
    }
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(dir.listing(), "zeptool.ini;");
    EXPECT_FALSE(ini.save(dir.file("no/folder/x.ini")));
}

TEST_F(IniFileTest, DuplicateKeysReadTheFirst) {
    ini.parse("[A]\nk=1\nK=2\n[a]\nk=3\n");
    EXPECT_EQ(ini.readInt("A", "k", 0), 1);
    EXPECT_EQ(ini.sectionKeys("A"), (Keys{{"k", "1"}}));
    ini.writeInt("a", "K", 5);
    // A write changes the same entry that a read finds, the first one; later duplicates stay, in
    // the same section or in a repeated one.
    EXPECT_EQ(ini.text(), "[A]\nk=5\nK=2\n[a]\nk=3\n");
}

}  // namespace
