// The file dialogs' filters in the dialogs' own form, and the folder each kind of
// file's dialogs start in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "support/tempdir.h"

namespace {

struct FilterCase {
    const char* given;
    const char* shown;
};

const FilterCase kFilters[] = {
    // The Memory Dump dialogs: two entries, each matching its own files.
    {"Memory Data (*.Bin)|*.Bin|Memory Data (*.Hex)|*.Hex",
     "Memory Data (*.Bin *.bin *.BIN);;Memory Data (*.Hex *.hex *.HEX)"},
    // Two patterns in one entry; "*.*" is every file.
    {"*.Txt , *.M51|*.TXT;*.M51|*.*|*.*", "*.Txt , *.M51 (*.TXT *.txt *.M51 *.m51);;*.* (*)"},
    // A name's own group gives way to what the entry filters.
    {"Bin files (*bin)|*.bin|axf files (*.*)|*.axf|All files (*.*)|*.*",
     "Bin files (*.bin *.BIN);;axf files (*.axf *.AXF);;All files (*)"},
    {"Text(*.txt)|*.txt", "Text (*.txt *.TXT)"},
    {"Text file (*.Txt)| *.Txt|All files(*.*)|*.*", "Text file (*.Txt *.txt *.TXT);;All files (*)"},
    {"Config File (*.cfg)|*.cfg|Any File (*.*)|*.*", "Config File (*.cfg *.CFG);;Any File (*)"},
    // An entry without patterns, or without a name.
    {"Everything|", "Everything (*)"},
    {"|*.ini", "*.ini *.INI (*.ini *.INI)"},
    // Already in the dialogs' form, or empty: as it is.
    {"Binary (*.bin);;All (*)", "Binary (*.bin);;All (*)"},
    {"", ""},
};

TEST(QtFilterText, ConvertsEveryEntryOfTheBarForm) {
    for (const FilterCase& c : kFilters) EXPECT_EQ(zep::QtFilterText(c.given), c.shown) << c.given;
}

// HOME is set to a folder of the test's own, and the folders are kept for the run
// only unless a test names a file.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) savedHome_ = h;
        ::setenv("HOME", home.path().substr(0, home.path().size() - 1).c_str(), 1);
        zep::SetFoldersFile("");
        previous_ = zep::setDialogs(&script);
    }
    void TearDown() override {
        zep::setDialogs(previous_);
        zep::SetFoldersFile("");
        if (savedHome_)
            ::setenv("HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    std::string homeFolder() const { return home.path().substr(0, home.path().size() - 1); }

    zep::test::TempDir home, work;
    zep::ScriptedDialogs script;

private:
    std::optional<std::string> savedHome_;
    zep::Dialogs* previous_ = nullptr;
};

// Never the current folder (the log folder): the home at first, then for each kind
// the folder of its last file, whichever the dialog was.
TEST_F(Folders, EachKindStartsInTheFolderOfItsLastFileElseHome) {
    std::filesystem::create_directory(work.file("maps"));
    std::filesystem::create_directory(work.file("dumps"));
    script.fileAnswers = {work.file("maps") + "/zepfw.M51", std::nullopt, work.file("dumps") + "/d.bin"};
    EXPECT_TRUE(zep::OpenFileOf(zep::folders::kMap, "Analyze Map file", "All|*.*"));
    EXPECT_FALSE(zep::SaveFileOf(zep::folders::kTable, "Save", "Text(*.txt)|*.txt"));
    EXPECT_TRUE(zep::SaveFileOf(zep::folders::kDump, "Save", "Memory Data (*.Bin)|*.Bin"));
    (void)zep::OpenFileOf(zep::folders::kDump, "Open", "Memory Data (*.Bin)|*.Bin");
    (void)zep::OpenFileOf(zep::folders::kMap, "Analyze Map file", "All|*.*");
    (void)zep::SaveFileOf(zep::folders::kTable, "Save", "Text(*.txt)|*.txt");
    ASSERT_EQ(script.records.size(), 6u);
    EXPECT_EQ(script.records[0].dir, homeFolder());
    EXPECT_EQ(script.records[1].dir, homeFolder());
    EXPECT_EQ(script.records[2].dir, homeFolder());
    EXPECT_EQ(script.records[3].dir, work.file("dumps"));
    EXPECT_EQ(script.records[4].dir, work.file("maps"));
    EXPECT_EQ(script.records[5].dir, homeFolder());  // cancelled: nothing remembered
    // A remembered folder that has gone: home again.
    std::filesystem::remove(work.file("maps"));
    EXPECT_EQ(zep::StartFolder(zep::folders::kMap), homeFolder());
}

// Kept in the settings file's [Folders] section, beside what the file holds, and read
// back by the next run.
TEST_F(Folders, KeptInTheSettingsFileAcrossRuns) {
    const std::string ini = work.file("zeptool.ini");
    // Its keys, like every INI key, in any case.
    const std::string before =
        "[General]\nplatform=2\n[Ports]\nCOM1=/dev/ttyUSB0\n[folders]\nMAP=" + work.file("maps") + "\n";
    std::ofstream(ini, std::ios::binary) << before;
    std::filesystem::create_directory(work.file("maps"));
    zep::SetFoldersFile(ini);
    EXPECT_EQ(zep::StartFolder(zep::folders::kMap), work.file("maps"));
    zep::RememberFolder(zep::folders::kTable, work.file("tables/t.txt"));
    zep::RememberFolder(zep::folders::kDump, "/d.bin");
    zep::RememberFolder(zep::folders::kMap, work.file("maps/map.txt"));
    std::ifstream f(ini, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(text, before + "Table=" + work.file("tables") + "\nDump=/\n");

    std::filesystem::create_directory(work.file("tables"));
    zep::SetFoldersFile("");
    EXPECT_EQ(zep::StartFolder(zep::folders::kTable), homeFolder());
    zep::SetFoldersFile(ini);
    EXPECT_EQ(zep::StartFolder(zep::folders::kTable), work.file("tables"));
    EXPECT_EQ(zep::StartFolder(zep::folders::kDump), "/");
    EXPECT_EQ(zep::StartFolder(zep::folders::kMap), work.file("maps"));
}

}  // namespace
