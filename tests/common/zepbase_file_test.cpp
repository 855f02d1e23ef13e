// Whole-file helpers and the message box wrapper.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/zepbase.h"
#include "platform/dialogs.h"
#include "support/tempdir.h"

namespace {

using zep::ByteBuffer;
using zep::test::FileSizeLimit, zep::test::readFile, zep::test::TempDir, zep::test::writeFile;

// Checks the whole-file helpers on real files in a temporary folder, and the message box wrapper
// on scripted dialogs. Reads fill a buffer that must be empty beforehand and leave both buffer and
// size alone when they fail. Writes take a byte count that may not exceed the buffer, and a failed
// write keeps the old file.
class FileHelpersTest : public ::testing::Test {
protected:
    TempDir dir;
    ByteBuffer slot;

    static ByteBuffer bufferOf(const std::string& bytes) {
        ByteBuffer b;
        // EXPECT, because an ASSERT returns without a value and so cannot be used in a function
        // that returns a buffer.
        EXPECT_TRUE(zep::AllocZeroed(b, bytes.size()));
        std::copy(bytes.begin(), bytes.end(), b.data());
        return b;
    }
};

TEST_F(FileHelpersTest, FileSizeOf) {
    writeFile(dir.file("five"), "12345");
    writeFile(dir.file("empty"), "");
    EXPECT_EQ(zep::FileSizeOf(dir.file("five")), 5u);
    EXPECT_EQ(zep::FileSizeOf(dir.file("empty")), 0u);
    // All bits set means that the size cannot be had, for a missing file or a folder, which keeps
    // an empty file's 0 distinct.
    EXPECT_EQ(zep::FileSizeOf(dir.file("missing")), 0xFFFFFFFFu);
    EXPECT_EQ(zep::FileSizeOf(dir.path()), 0xFFFFFFFFu);
}

TEST_F(FileHelpersTest, ReadWholeFileIsATerminatedText) {
    // The length is given because a plain literal would end at the embedded zero.
    writeFile(dir.file("t.txt"), std::string("ab\0cd", 5));
    ASSERT_EQ(zep::ReadWholeFile(dir.file("t.txt"), slot), 1);
    ASSERT_EQ(slot.size(), 5u);
    EXPECT_EQ(std::string(slot.text(), 5), std::string("ab\0cd", 5));
    // One past the size: the terminator is there to be read but is not counted.
    EXPECT_EQ(slot[5], 0);
}

TEST_F(FileHelpersTest, ReadWholeFileRefusesFullSlotMissingAndFolder) {
    writeFile(dir.file("t.txt"), "new");
    // A slot that already holds something is refused, and the marker byte shows that its content
    // survives.
    ASSERT_TRUE(zep::AllocZeroed(slot, 2));
    slot[0] = 'o';
    EXPECT_EQ(zep::ReadWholeFile(dir.file("t.txt"), slot), 0);
    EXPECT_EQ(slot.size(), 2u);
    EXPECT_EQ(slot[0], 'o');

    ByteBuffer fresh;
    EXPECT_EQ(zep::ReadWholeFile(dir.file("missing"), fresh), 0);
    EXPECT_EQ(zep::ReadWholeFile(dir.path(), fresh), 0);
    EXPECT_TRUE(fresh.empty());
}

TEST_F(FileHelpersTest, ReadFilePaddedFillsTailWithFF) {
    writeFile(dir.file("five.bin"), std::string("\x01\x02\x03\x04\x05", 5));
    // A value that cannot be the answer, to show that the call sets it.
    std::uint32_t size = 123;
    // Five bytes are rounded up to the next multiple of 4, which is 8, and the three added bytes
    // are FF.
    ASSERT_EQ(zep::ReadFilePadded(dir.file("five.bin"), slot, size, 4), 1);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(slot.size(), 8u);
    const std::uint8_t expected[] = {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(slot[i], expected[i]) << i;
    EXPECT_EQ(slot[8], 0);
}

TEST_F(FileHelpersTest, ReadFilePaddedEdges) {
    writeFile(dir.file("empty"), "");
    writeFile(dir.file("eight"), "12345678");
    std::uint32_t size = 99;
    // Zero is already a multiple of the unit, so an empty file is not padded to 0x10000 bytes.
    ASSERT_EQ(zep::ReadFilePadded(dir.file("empty"), slot, size, 0x10000), 1);
    EXPECT_EQ(size, 0u);
    // The slot is emptied between reads, since one still in use is refused.
    zep::FreeBuffer(slot);
    ASSERT_EQ(zep::ReadFilePadded(dir.file("eight"), slot, size, 4), 1);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(slot.text()), "12345678");

    size = 77;
    EXPECT_EQ(zep::ReadFilePadded(dir.file("eight"), slot, size, 4), 0);  // slot full
    ByteBuffer other;
    EXPECT_EQ(zep::ReadFilePadded(dir.file("missing"), other, size, 4), 0);
    // Neither failure touched the size: it is still the 77 set before them.
    EXPECT_EQ(size, 77u);
    EXPECT_TRUE(other.empty());
}

TEST_F(FileHelpersTest, WriteWholeFileReplacesContent) {
    const std::string path = dir.file("out.bin");
    writeFile(path, "a much longer old content");
    ByteBuffer b = bufferOf("new!");
    // Three of the buffer's four bytes are written, and nothing of the longer old content remains
    // after them.
    ASSERT_TRUE(zep::WriteWholeFile(path, b, 3));
    EXPECT_EQ(readFile(path), "new");
    ASSERT_TRUE(zep::WriteWholeFile(dir.file("created.bin"), b, 4));
    EXPECT_EQ(readFile(dir.file("created.bin")), "new!");
    ASSERT_TRUE(zep::WriteWholeFile(dir.file("zero.bin"), b, 0));
    EXPECT_EQ(zep::FileSizeOf(dir.file("zero.bin")), 0u);
    EXPECT_EQ(dir.listing(), "created.bin;out.bin;zero.bin;");
}

TEST_F(FileHelpersTest, WriteWholeFileThroughALinkReplacesItsTarget) {
    writeFile(dir.file("target.bin"), "old");
    ASSERT_EQ(::symlink("target.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_TRUE(zep::WriteWholeFile(dir.file("link.bin"), "fresh", 5));
    EXPECT_EQ(readFile(dir.file("target.bin")), "fresh");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not show that it is still a
    // link.
    ASSERT_EQ(::lstat(dir.file("link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileHelpersTest, WriteWholeFileRefusesMoreThanTheBuffer) {
    const std::string path = dir.file("out.bin");
    writeFile(path, "old");
    ByteBuffer b = bufferOf("abc");
    // Four bytes are asked of a buffer of three, so the call is refused and the old file keeps its
    // content.
    EXPECT_FALSE(zep::WriteWholeFile(path, b, 4));
    ByteBuffer empty;
    EXPECT_FALSE(zep::WriteWholeFile(path, empty, 1));
    EXPECT_EQ(readFile(path), "old");
}

TEST_F(FileHelpersTest, FailedWriteLeavesOldFileAndNoLeftovers) {
    const std::string path = dir.file("image.bin");
    writeFile(path, "old content");
    const std::string big(4096, 'x');
    {
        // The 4096 bytes break off at this limit; the block ends it before the folder is checked.
        FileSizeLimit limit(1024);
        EXPECT_FALSE(zep::WriteWholeFile(path, big.data(), big.size()));
    }
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(dir.listing(), "image.bin;");

    EXPECT_FALSE(zep::WriteWholeFile(dir.file("no/such/folder.bin"), big.data(), 1));
    EXPECT_FALSE(zep::WriteWholeFile(dir.path(), big.data(), 1));
}

TEST_F(FileHelpersTest, AppendOnlyToExistingFile) {
    const std::string path = dir.file("log.txt");
    ByteBuffer b = bufferOf("xyz");
    EXPECT_FALSE(zep::AppendToFile(path, b, 3));
    // Appending to a missing file fails and does not create it.
    EXPECT_EQ(zep::FileSizeOf(path), 0xFFFFFFFFu);
    writeFile(path, "ab");
    EXPECT_TRUE(zep::AppendToFile(path, b, 2));
    EXPECT_TRUE(zep::AppendToFile(path, b, 3));
    // Too large a count appends nothing at all, not the three bytes available: "ab" + "xy" + "xyz"
    // is the final content.
    EXPECT_FALSE(zep::AppendToFile(path, b, 4));
    EXPECT_EQ(readFile(path), "abxyxyz");
}

TEST_F(FileHelpersTest, MakeWritableAddsOwnerWrite) {
    const std::string path = dir.file("ro.ini");
    writeFile(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(zep::MakeWritable(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner's write bit is added: 0444 becomes 0644, with group and others unchanged.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(zep::MakeWritable(dir.file("missing")));
    EXPECT_EQ(zep::FileSizeOf(dir.file("missing")), 0xFFFFFFFFu);
}

TEST(ShowMessageTextTest, GoesThroughTheDialogService) {
    zep::ScriptedDialogs script;
    // Queued ahead of the call, because the scripted service answers at once instead of asking a
    // user.
    script.answers.push_back(7);
    zep::Dialogs* previous = zep::setDialogs(&script);
    const int answer = zep::ShowMessageText("Erase all?", "Warning", 0x24);
    // Restored before the checks, so that a failed ASSERT cannot leave the service pointing at a
    // local object that is gone.
    zep::setDialogs(previous);
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(script.records.size(), 1u);
    EXPECT_EQ(script.records[0].kind, "message");
    EXPECT_EQ(script.records[0].text, "Erase all?");
    EXPECT_EQ(script.records[0].caption, "Warning");
    EXPECT_EQ(script.records[0].flags, 0x24u);
}

}  // namespace
