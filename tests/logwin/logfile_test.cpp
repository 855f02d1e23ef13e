/*
 * Checks how the log's files are named, purged, opened and written, without a window. A store
 * takes its start time from the clock when it is created, and both the file name and the purge's
 * time window hang on that moment. The usual order is prepareFolder, then open, which purges the
 * old files of its own name first, then addLine and close. Files are written at the real time
 * while the clock stands in March 2025, so tests that need a certain age set the file's time
 * themselves.
 */
#include "logwin/logfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "support/tempdir.h"
#include "support/test_clock.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::logwin::KeptByPurge;
using zep::logwin::LogFileStore;
using zep::logwin::LogSuffix;
using zep::test::FixedClock;
using zep::test::localTime;
using zep::test::readFile;
using zep::test::setWriteTime;
using zep::test::TempDir;
using zep::test::writeFile;

TEST(LogSuffix, IsTheLocalTimeWithUnderscores) {
    struct Case {
        int h, m, s;
        const char* want;
    };
    // The 999 ms passed below must be cut off, not rounded: 14:03:07.999 still gives _14_03_07.
    for (const Case& c : {Case{14, 3, 7, "_14_03_07"}, Case{0, 0, 0, "_00_00_00"},
                          Case{23, 59, 59, "_23_59_59"}, Case{9, 10, 5, "_09_10_05"}}) {
        EXPECT_EQ(LogSuffix(localTime(2025, 3, 14, c.h, c.m, c.s, 999)), c.want);
    }
}

// A file is kept when its time lies between the start minus (keepDays + 1) * 24 hours and the
// start, both ends included. Keep 1 gives 48 hours, so 48 h stays and one second more goes; keep 0
// gives 24 hours and keep 3 gives 96. Keep -1 leaves a window of no length, which holds only a
// file dated exactly at the start.
TEST(KeptByPurge, KeepsTheWindowFromStartBackKeepDaysPlusOne) {
    const auto start = localTime(2025, 3, 14, 14, 3, 7);
    struct Case {
        int keepDays;
        std::chrono::system_clock::duration age;  // start - file time
        bool kept;
    };
    const Case cases[] = {
        {1, 0s, true},
        {1, 30h, true},
        {1, 48h, true},
        {1, 48h + 1s, false},
        {1, 72h, false},
        {1, -1s, false},  // written after the start: the run's own file
        {0, 23h, true},
        {0, 25h, false},
        {3, 95h, true},
        {3, 97h, false},
        {INT_MAX, 24h * 3650, true},  // no overflow with a huge keep
        {-1, 0s, true},
        {-1, 1s, false},
    };
    for (const Case& c : cases) {
        // A negative age puts the file after the start.
        EXPECT_EQ(KeptByPurge(start - c.age, start, c.keepDays), c.kept)
            << "keep " << c.keepDays << " age "
            << std::chrono::duration_cast<std::chrono::seconds>(c.age).count();
    }
}

class LogFileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.wall = localTime(2025, 3, 14, 14, 3, 7, 250);
        previous_ = zep::setClock(&clock_);
    }
    void TearDown() override { zep::setClock(previous_); }

    std::string logDir() const { return tmp_.path() + "ZepLog/"; }
    // Writes the file first and dates it afterwards, since writing would set its time to now. A
    // negative age dates it after the start. The assertion inside ends only this helper, not the
    // test that calls it, though the test still fails.
    void makeOld(const std::string& name, std::chrono::system_clock::duration age) {
        writeFile(logDir() + name, "old\n");
        ASSERT_TRUE(setWriteTime(logDir() + name, clock_.wall - age));
    }

    TempDir tmp_;
    FixedClock clock_;
    zep::Clock* previous_ = nullptr;
};

TEST_F(LogFileStoreTest, NamesTheFolderAndTheRunsFileAfterTheStartTime) {
    LogFileStore store(tmp_.path());
    EXPECT_EQ(store.folder(), tmp_.path() + "ZepLog/");
    EXPECT_EQ(store.suffix(), "_14_03_07");
    EXPECT_EQ(store.filePath("ZepLog"), tmp_.path() + "ZepLog/ZepLog_14_03_07.txt");
    // The start is taken once, at creation.
    clock_.wall += 5s;
    EXPECT_EQ(store.filePath("ZepLog"), tmp_.path() + "ZepLog/ZepLog_14_03_07.txt");
}

TEST_F(LogFileStoreTest, WhatStandsWhereTheFolderBelongsIsKeptAndNoLogIsOpened) {
    const std::string dir = tmp_.path() + "ZepLog";
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*make)(const std::string& dir);
    };
    // The dangling link is the tricky case: a check that follows links finds nothing there, yet
    // the name is taken and no folder can be created under it.
    const Case cases[] = {
        {"plain file", [](const std::string& d) { writeFile(d, "in the way"); }},
        {"read-only plain file",
         [](const std::string& d) {
             writeFile(d, "in the way");
             ASSERT_EQ(::chmod(d.c_str(), 0444), 0);
         }},
        {"dangling link", [](const std::string& d) { fs::create_symlink(d + ".gone", d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the turn before left. For a link this takes the link itself, and in the
        // first turn, with nothing there, it does no harm.
        fs::remove(dir);
        c.make(dir);
        LogFileStore store(tmp_.path());
        const zep::logwin::LogResult prepared = store.prepareFolder();
        EXPECT_FALSE(prepared.ok);
        EXPECT_EQ(prepared.error, dir + " is a file, not a folder: the log is not saved to a file.");
        // Opening after the failed preparation must fail with the same message and not create
        // anything in place of the folder.
        const zep::logwin::LogResult opened = store.open("ZepLog", true);
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error, prepared.error);
        EXPECT_FALSE(store.isOpen());
        EXPECT_FALSE(fs::is_directory(dir));
        // symlink_status looks at the entry itself; a status that follows links would report the
        // dangling one as missing.
        if (fs::is_regular_file(fs::symlink_status(dir))) {
            ::chmod(dir.c_str(), 0644);
            EXPECT_EQ(readFile(dir), "in the way");
        } else {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir)));
        }
    }
}

TEST_F(LogFileStoreTest, PrepareFolderCreatesTheFolderAndKeepsAnExistingOne) {
    LogFileStore store(tmp_.path());
    EXPECT_TRUE(store.prepareFolder().ok);
    EXPECT_TRUE(fs::is_directory(logDir()));
    writeFile(logDir() + "keep.bin", "x");
    // A second store on the same path stands for the next run of the program, which must not empty
    // the folder.
    LogFileStore again(tmp_.path());
    EXPECT_TRUE(again.prepareFolder().ok);
    EXPECT_TRUE(fs::exists(logDir() + "keep.bin"));
}

TEST_F(LogFileStoreTest, EnterFolderMakesItTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    EXPECT_TRUE(store.enterFolder().ok);
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(logDir()));
    // The current directory belongs to the whole program, and this one vanishes with the temporary
    // folder, so the old one is restored.
    fs::current_path(before);
}

TEST_F(LogFileStoreTest, EachLineIsOnDiskAsSoonAsItIsAdded) {
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    ASSERT_TRUE(store.open("ZepLog", true).ok);
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(store.addLine("first").ok);
    // Read while the store still has the file open, so the line must have been flushed by addLine
    // and not wait for close.
    EXPECT_EQ(readFile(store.openPath()), "first\n");
    EXPECT_TRUE(store.addLine("").ok);
    EXPECT_TRUE(store.addLine("third").ok);
    EXPECT_EQ(readFile(store.openPath()), "first\n\nthird\n");
    store.close();
    EXPECT_FALSE(store.isOpen());
    // Lines while closed go nowhere.
    EXPECT_TRUE(store.addLine("lost").ok);
    EXPECT_EQ(readFile(logDir() + "ZepLog_14_03_07.txt"), "first\n\nthird\n");
}

TEST_F(LogFileStoreTest, AppendKeepsAnExistingFileOtherwiseItStartsEmpty) {
    struct Case {
        bool append;
        const char* want;
    };
    // Both turns use the same file name, so each writes "earlier" anew before opening.
    for (const Case& c : {Case{true, "earlier\nnew\n"}, Case{false, "new\n"}}) {
        LogFileStore store(tmp_.path());
        ASSERT_TRUE(store.prepareFolder().ok);
        const std::string path = store.filePath("ZepLog");
        writeFile(path, "earlier\n");
        // Dated at the start, so the purge leaves it.
        ASSERT_TRUE(setWriteTime(path, clock_.wall));
        ASSERT_TRUE(store.open("ZepLog", c.append).ok);
        ASSERT_TRUE(store.addLine("new").ok);
        store.close();
        EXPECT_EQ(readFile(path), c.want) << "append " << c.append;
    }
}

TEST_F(LogFileStoreTest, EmptyFileNameOpensNoFile) {
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    // An empty name counts as success: no file is wanted, and none is created in the folder.
    EXPECT_TRUE(store.open("", true).ok);
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(fs::is_empty(logDir()));
}

TEST_F(LogFileStoreTest, PurgeWithOneKeepDayDeletesThreeDayOldFilesAndKeepsThirtyHourOldOnes) {
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    store.setKeepDays(1);
    makeOld("ZepLog_10_00_00.txt", 72h);
    makeOld("ZepLog_08_00_00.txt", 30h);
    makeOld("ZEPLOG_11_00_00.TXT", 72h);
    makeOld("ZepLog_12_00_00.txt", 72h);
    // On POSIX systems deleting needs write permission for the folder, not for the file, so a
    // read-only log goes like the others.
    ASSERT_EQ(::chmod((logDir() + "ZepLog_12_00_00.txt").c_str(), 0444), 0);
    makeOld("ZepLog_13_00_00.txt", -10s);  // written after the start
    makeOld("ZepLog_09_00_00.log", 72h);
    fs::create_directory(logDir() + "ZepLog_15_00_00.txt");
    // The link's target does not exist, so reading its time fails.
    fs::create_symlink(logDir() + "missing-target", logDir() + "ZepLog_16_00_00.txt");

    // The five are the 72-hour files 10, 11 (capitals do not matter) and 12, file 13 from after
    // the start, and link 16. What stays is the 30-hour file, the one ending in .log and the
    // folder, although its name fits.
    EXPECT_EQ(store.purge(), 5u);
    EXPECT_FALSE(fs::exists(logDir() + "ZepLog_10_00_00.txt"));
    EXPECT_TRUE(fs::exists(logDir() + "ZepLog_08_00_00.txt"));
    EXPECT_FALSE(fs::exists(logDir() + "ZEPLOG_11_00_00.TXT"));
    EXPECT_FALSE(fs::exists(logDir() + "ZepLog_12_00_00.txt"));
    EXPECT_FALSE(fs::exists(logDir() + "ZepLog_13_00_00.txt"));
    EXPECT_TRUE(fs::exists(logDir() + "ZepLog_09_00_00.log"));
    EXPECT_TRUE(fs::is_directory(logDir() + "ZepLog_15_00_00.txt"));
    // A file whose time cannot be read counts as written now, after the start.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(logDir() + "ZepLog_16_00_00.txt")));
}

// The purge takes only the log's own files: what a user saved into the log folder
// (a refresh table, a dump, autoread.txt, a name that only looks like a log's) stays,
// however old.
TEST_F(LogFileStoreTest, PurgeLeavesEveryFileTheLogDidNotWrite) {
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    store.setKeepDays(1);
    // Each name misses the pattern of file name, underscore, two-digit hour, minute and second,
    // and .txt in one point: no time at all, single digits, hour 24, minute 60, a letter among the
    // digits, or something extra before or after.
    const char* const users[] = {"table.txt",
                                 "autoread.txt",
                                 "ZepLog.txt",
                                 "ZepLog_1_2_3.txt",
                                 "ZepLog_24_00_00.txt",
                                 "ZepLog_10_60_00.txt",
                                 "ZepLog_10_00_00.txt~",
                                 "xZepLog_10_00_00.txt",
                                 "ZepLog_10_00_00.txt.txt",
                                 "ZepLogA10_00_00.txt",
                                 "Other_10_00_00.txt",
                                 "ZepLog_1a_00_00.txt"};
    for (const char* name : users) makeOld(name, 72h);
    // The last second of the day and, below, the first one are valid times and must be recognised,
    // the latter in mixed case as well.
    makeOld("ZepLog_23_59_59.txt", 72h);
    makeOld("zeplog_00_00_00.Txt", 72h);
    EXPECT_EQ(store.purge(), 2u);
    for (const char* name : users) EXPECT_TRUE(fs::exists(logDir() + name)) << name;
    EXPECT_FALSE(fs::exists(logDir() + "ZepLog_23_59_59.txt"));
    EXPECT_FALSE(fs::exists(logDir() + "zeplog_00_00_00.Txt"));

    // Opening the log purges the files of its own file name.
    makeOld("Run_01_02_03.txt", 72h);
    makeOld("ZepLog_01_02_03.txt", 72h);
    // The purge inside open looks for names starting with "Run" only, so the equally old ZepLog
    // file stays.
    ASSERT_TRUE(store.open("Run", true).ok);
    EXPECT_FALSE(fs::exists(logDir() + "Run_01_02_03.txt"));
    EXPECT_TRUE(fs::exists(logDir() + "ZepLog_01_02_03.txt"));
    for (const char* name : users) EXPECT_TRUE(fs::exists(logDir() + name)) << name;
}

TEST_F(LogFileStoreTest, ReopeningInTheSameRunDeletesTheRunsOwnFile) {
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    ASSERT_TRUE(store.open("ZepLog", true).ok);
    ASSERT_TRUE(store.addLine("before").ok);
    store.close();
    // One second after the start lies outside the kept window, so the purge in open deletes the
    // file, and even with append set the new one starts empty.
    ASSERT_TRUE(setWriteTime(store.filePath("ZepLog"), clock_.wall + 1s));
    ASSERT_TRUE(store.open("ZepLog", true).ok);
    EXPECT_EQ(readFile(store.openPath()), "");
}

TEST_F(LogFileStoreTest, AFileThatCannotBeOpenedIsReportedAndNothingIsOpen) {
    LogFileStore store(tmp_.path());
    ASSERT_TRUE(store.prepareFolder().ok);
    // A folder standing where the file belongs.
    fs::create_directory(store.filePath("ZepLog"));
    const auto r = store.open("ZepLog", true);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("ZepLog_14_03_07.txt"), std::string::npos) << r.error;
    EXPECT_FALSE(store.isOpen());
    // With no file open the line is dropped without a second error, as after close.
    EXPECT_TRUE(store.addLine("nowhere").ok);
}

TEST_F(LogFileStoreTest, AWriteErrorIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Real time and an endless keep, so that the purge leaves the device's link alone.
    clock_.wall = std::chrono::system_clock::now() + 1h;
    LogFileStore store(tmp_.path());
    store.setKeepDays(INT_MAX);
    ASSERT_TRUE(store.prepareFolder().ok);
    // On Linux this device can be opened, but every write to it fails as if the disk were full, so
    // open succeeds and the error first shows in addLine.
    fs::create_symlink("/dev/full", store.filePath("ZepLog"));
    ASSERT_TRUE(store.open("ZepLog", true).ok);
    const auto r = store.addLine("no room");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}
