// The side file rules, once for every file replaced through one: backups, dumps and
// WriteWholeFile.
#include "common/sidefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/tempdir.h"

namespace {

using zep::SideFile;
using zep::test::FileSizeLimit, zep::test::readFile, zep::test::TempDir, zep::test::writeFile;
namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool isThere(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(SideFileRules, WhereTheSideFileGoesAndWhatItReplaces) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        bool opens;
        std::string side;                        // the side file chosen
        std::string replaced;                    // the file that holds the new bytes after the commit
        mode_t mode;                             // its permissions then (0: the usual ones of a new file)
        std::string listing;                     // the folder after the commit (unchanged when refused)
        std::string other = {}, otherText = {};  // a file of the user's, left as it was
    } cases[] = {
        {"a new file", [](const TempDir&) {}, true, "out.bin.partial", "out.bin", 0, "out.bin;"},
        {"a private file stays private",
         [](const TempDir& d) {
             writeFile(d.file("out.bin"), "old");
             ::chmod(d.file("out.bin").c_str(), 0600);
         },
         true, "out.bin.partial", "out.bin", 0600, "out.bin;"},
        {"a shared file stays shared",
         [](const TempDir& d) {
             writeFile(d.file("out.bin"), "old");
             ::chmod(d.file("out.bin").c_str(), 0666);
         },
         true, "out.bin.partial", "out.bin", 0666, "out.bin;"},
        {"a link's file is replaced in its own folder",
         [](const TempDir& d) {
             fs::create_directory(d.file("real"));
             writeFile(d.file("real/image.bin"), "old");
             ::chmod(d.file("real/image.bin").c_str(), 0640);
             fs::create_symlink("real/image.bin", d.file("out.bin"));
         },
         true, "real/image.bin.partial", "real/image.bin", 0640, "out.bin;real;"},
        {"a side name taken by a file",
         [](const TempDir& d) {
             writeFile(d.file("out.bin"), "old");
             writeFile(d.file("out.bin.partial"), "an earlier one");
         },
         true, "out.bin.1.partial", "out.bin", 0, "out.bin;out.bin.partial;", "out.bin.partial",
         "an earlier one"},
        {"side names taken by links",
         [](const TempDir& d) {
             writeFile(d.file("precious"), "mine");
             fs::create_symlink("precious", d.file("out.bin.partial"));
             fs::create_symlink("nowhere", d.file("out.bin.1.partial"));
         },
         true, "out.bin.2.partial", "out.bin", 0, "out.bin;out.bin.1.partial;out.bin.partial;precious;",
         "precious", "mine"},
        {"every side name taken",
         [](const TempDir& d) {
             writeFile(d.file("out.bin.partial"), "");
             for (int n = 1; n < 100; ++n) writeFile(d.file("out.bin." + std::to_string(n) + ".partial"), "");
         },
         false, "", "", 0, ""},
        {"a folder", [](const TempDir& d) { fs::create_directory(d.file("out.bin")); }, false, "", "", 0,
         "out.bin;"},
        {"a link to a device", [](const TempDir& d) { fs::create_symlink("/dev/null", d.file("out.bin")); },
         false, "", "", 0, "out.bin;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup(dir);
        const std::string before = dir.listing();
        const std::string old = c.opens ? readFile(dir.file(c.replaced)) : std::string();
        SideFile f;
        ASSERT_EQ(f.open(dir.file("out.bin"), ".partial"), c.opens);
        if (!c.opens) {
            EXPECT_EQ(f.name(), "");
            EXPECT_EQ(dir.listing(), before);
            EXPECT_FALSE(f.write("x", 1));
            EXPECT_FALSE(f.commit());
            continue;
        }
        EXPECT_EQ(fs::weakly_canonical(f.name()), fs::weakly_canonical(dir.file(c.side)));
        ASSERT_TRUE(f.write("fresh", 5));
        // Until the commit the old file is as it was.
        EXPECT_EQ(readFile(dir.file(c.replaced)), old);
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(readFile(dir.file(c.replaced)), "fresh");
        EXPECT_FALSE(isThere(dir.file(c.side)));
        if (c.mode != 0) {
            EXPECT_EQ(modeOf(dir.file(c.replaced)), c.mode);
        }
        EXPECT_EQ(dir.listing(), c.listing);
        if (!c.other.empty()) {
            EXPECT_EQ(readFile(dir.file(c.other)), c.otherText);
        }
        // The name given stays what it was: a link still points at the replaced file.
        EXPECT_EQ(fs::is_symlink(dir.file("out.bin")), c.replaced != "out.bin");
    }
}

// A side file that cannot be made says why, naming the file or the names taken.
TEST(SideFileRules, AnOpenThatFailsSaysWhy) {
    TempDir dir;
    const std::string out = dir.file("out.bin");
    const struct {
        const char* name;
        std::function<void()> setup;
        std::string why;
        std::string target = {};  // the file to replace, when not out.bin
    } cases[] = {
        {"every side name taken",
         [&] {
             writeFile(out + ".partial", "");
             for (int n = 1; n < 100; ++n) writeFile(out + "." + std::to_string(n) + ".partial", "");
         },
         "The side file names " + out + ".partial and " + out + ".1.partial to " + out +
             ".99.partial are all taken: remove those no longer needed."},
        {"a folder", [&] { fs::create_directory(out); }, out + " is not a regular file."},
        {"a folder that is not there", [] {},
         dir.file("none/out.bin.partial") + " cannot be created: No such file or directory.",
         dir.file("none/out.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        SideFile f;
        EXPECT_FALSE(f.open(c.target.empty() ? out : c.target, ".partial"));
        EXPECT_EQ(f.openFailure(), c.why);
        fs::remove_all(out);
    }
}

TEST(SideFileRules, WhatIsNotCommittedLeavesTheOldFile) {
    // Given up (removed), kept (there with its bytes), a write that fails half-way
    // (no commit after it).
    enum class End { GivenUp, Kept, WriteFails };
    for (const End end : {End::GivenUp, End::Kept, End::WriteFails}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDir dir;
        writeFile(dir.file("out.bin"), "old");
        std::string side;
        {
            SideFile f;
            ASSERT_TRUE(f.open(dir.file("out.bin"), ".zepdump.tmp"));
            side = f.name();
            ASSERT_TRUE(f.write("part", 4));
            if (end == End::Kept) f.keep();
            if (end == End::WriteFails) {
                const std::string big(4096, 'x');
                {
                    FileSizeLimit limit(1000);
                    EXPECT_FALSE(f.write(big.data(), big.size()));
                }
                EXPECT_FALSE(f.write("more", 4));
                EXPECT_FALSE(f.commit());
            }
        }
        EXPECT_EQ(readFile(dir.file("out.bin")), "old");
        EXPECT_EQ(side, dir.file("out.bin.zepdump.tmp"));
        EXPECT_EQ(isThere(side), end == End::Kept);
        if (end == End::Kept) {
            EXPECT_EQ(readFile(side), "part");
        }
    }
}

TEST(SideFileRules, ATransferReplacesTheFileOnlyWhenComplete) {
    // Complete: the file holds the bytes and no side file is left. Cut short: the file
    // is as it was and the bytes are in its .partial, or in the next free name.
    TempDir dir;
    const std::string file = dir.file("dump.bin");
    writeFile(file, "old");
    std::string partial = "unset";
    ASSERT_TRUE(zep::WriteTransferFile(file, "cut", 3, false, &partial));
    EXPECT_EQ(partial, dir.file("dump.bin.partial"));
    EXPECT_EQ(readFile(partial), "cut");
    EXPECT_EQ(readFile(file), "old");
    ASSERT_TRUE(zep::WriteTransferFile(file, "again", 5, false, &partial));
    EXPECT_EQ(partial, dir.file("dump.bin.1.partial"));
    EXPECT_EQ(readFile(partial), "again");
    EXPECT_EQ(readFile(dir.file("dump.bin.partial")), "cut");
    ASSERT_TRUE(zep::WriteTransferFile(file, "whole", 5, true));
    EXPECT_EQ(readFile(file), "whole");
    EXPECT_EQ(dir.listing(), "dump.bin;dump.bin.1.partial;dump.bin.partial;");
    // A name that cannot be written leaves nothing behind.
    EXPECT_FALSE(zep::WriteTransferFile(dir.file("gone/dump.bin"), "x", 1, false, &partial));
}

}  // namespace
