// Backups that fail part-way: a read that comes up short over a USB-to-UART bridge
// (error 6) and an output file that cannot be written (error 3). Either way the old
// backup stays as it was, and what was read is kept beside it, in a side file of
// its own.
#include <filesystem>

#include "flash_fixture.h"
#include "support/tempdir.h"

namespace zep::flash::test {
namespace {

using zep::test::FileSizeLimit, zep::test::readFile, zep::test::TempDir, zep::test::writeFile;

class Backups : public FlashTest {
protected:
    FlashJobParams backup(const std::string& name) {
        FlashJobParams p;
        p.kind = FlashJobKind::Backup;
        p.chipKind = link::ckZP6620;
        p.fileName = name;
        return p;
    }
    TempDir dir;
};

TEST_F(Backups, AShortHighSpeedReadOverTheBridgeIsError6) {
    // Four bursts of 256 bytes for the range; the pipeline reads each one request later.
    struct Case {
        int shortBurst;    // the burst (1 = the first) that loses its last 100 bytes
        std::size_t good;  // bytes of the partial file that are right
    } cases[] = {
        // The next burst fills the gap, so the loss only shows at the last read;
        // the blocks after it came out shifted, and the job still fails.
        {2, 256},
        {4, 768},  // the last read, after the loop
    };
    const auto content = randomImage(0x400000, 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortBurst);
        writeFile(dir.file("backup.bin"), "the old backup");
        // The case before kept its bytes there; a backup takes another name then.
        std::filesystem::remove(dir.file("backup.bin.partial"));
        FakeLoader port(1);
        port.flash = content;
        int bursts = 0;
        bool cut = false;
        port.onWrite = [&] {
            // A 256-byte burst read (K = FF, then A4) of the high-speed pipeline.
            if (port.written.back() != 0xA4 || port.reg(0x25) != 0xFF || ++bursts != c.shortBurst) return;
            port.replies.resize(port.replies.size() - 100);
            cut = true;
        };
        // Once the bytes are missing, every empty read lets time pass (the port's input time-out).
        port.onStarve = [&] {
            if (cut) clock_.sleepMs(50);
        };
        FlashJobParams p = backup(dir.file("backup.bin") + ";0:1024");
        p.highSpeed = true;
        p.bridge = true;
        p.verify = false;  // the pipeline runs only unchecked
        sink.lines.clear();
        sink.messages.clear();
        const FlashResult r = run(port, p);
        EXPECT_EQ(r.error, 6);
        EXPECT_TRUE(sink.has("ERR: fail to read flash!")) << sink.all();
        EXPECT_EQ(sink.messages, (std::vector<std::string>{"|Error : Read from flash"}));
        EXPECT_EQ(readFile(dir.file("backup.bin")), "the old backup");
        EXPECT_EQ(r.partialFile, dir.file("backup.bin.partial"));
        // Three blocks were written before the last read.
        const std::string partial = readFile(dir.file("backup.bin.partial"));
        ASSERT_EQ(partial.size(), 768u);
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(c.good),
                               reinterpret_cast<const std::uint8_t*>(partial.data())));
    }
}

TEST_F(Backups, AnOutputFileThatCannotBeWrittenIsError3) {
    // The file may not grow past 1000 bytes: the whole chip fails while blocks are
    // written; the high-speed short range when its last block, read after the loop, is.
    struct Case {
        const char* range;
        bool highSpeed;
    } cases[] = {{"", false}, {";0:1024", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        writeFile(dir.file("backup.bin"), "the old backup");
        std::filesystem::remove(dir.file("backup.bin.partial"));
        FakeLoader port(1);
        sink.lines.clear();
        FlashJobParams p = backup(dir.file("backup.bin") + c.range);
        p.highSpeed = c.highSpeed;
        p.verify = !c.highSpeed;  // the pipeline runs only unchecked
        FlashResult r;
        {
            FileSizeLimit limit(1000);
            r = run(port, p);
        }
        EXPECT_EQ(r.error, 3);
        EXPECT_TRUE(sink.has("ERR: fail to write output file!")) << sink.all();
        EXPECT_TRUE(
            sink.has("LOG: Backup not complete; what was read is kept in " + dir.file("backup.bin.partial")));
        EXPECT_FALSE(std::any_of(sink.lines.begin(), sink.lines.end(), [](const std::string& l) {
            return l.find("Finished!") != std::string::npos;
        }));
        EXPECT_EQ(readFile(dir.file("backup.bin")), "the old backup");
        EXPECT_EQ(readFile(dir.file("backup.bin.partial")), std::string(1000, '\xFF'));
    }
}

// A checked backup reads every block twice and again while its readings differ, up
// to four readings; two that agree are the block. Here the readings of the block at
// 0x200 come with a different bit flipped each time, as the cases say.
TEST_F(Backups, ABlockWhoseReadingsDifferIsReadAgainUntilTwoAgree) {
    struct Case {
        std::vector<int> flipped;  // readings (1 = the first) that come wrong
        bool ok;
        int readings;  // of the block at 0x200
    } cases[] = {
        {{}, true, 2},     {{1}, true, 3},        {{2}, true, 3},
        {{1, 2}, true, 4}, {{1, 2, 3}, false, 4}, {{2, 3, 4}, false, 4},
    };
    const auto content = randomImage(0x400000, 41);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flipped));
        writeFile(dir.file("backup.bin"), "the old backup");
        std::filesystem::remove(dir.file("backup.bin.partial"));
        FakeLoader port(1);
        port.flash = content;
        int readings = 0;
        port.onWrite = [&] {
            // The burst read of the block at 0x200 leaves the address at 0x300.
            if (port.written.back() != 0xA4 || port.reg(0x22) != 0x03 || port.reg(0x25) != 0xFF) return;
            ++readings;
            if (std::find(c.flipped.begin(), c.flipped.end(), readings) != c.flipped.end())
                port.replies[10] ^= static_cast<std::uint8_t>(1u << readings);
        };
        sink.lines.clear();
        const FlashResult r = run(port, backup(dir.file("backup.bin") + ";0:1024"));
        EXPECT_EQ(readings, c.readings);
        if (c.ok) {
            EXPECT_TRUE(r.ok()) << sink.all();
            EXPECT_EQ(readFile(dir.file("backup.bin")), std::string(content.begin(), content.begin() + 1024));
        } else {
            EXPECT_EQ(r.error, 6);
            EXPECT_TRUE(sink.has("ERR: fail to read flash!")) << sink.all();
            EXPECT_TRUE(sink.has("Fail Addr : 512")) << sink.all();
            EXPECT_EQ(readFile(dir.file("backup.bin")), "the old backup");
        }
    }
    // Unchecked, one reading is taken as it comes.
    FakeLoader port(1);
    port.flash = content;
    // After the loader check and the id bytes (read twice, and twice in read mode): a
    // byte of the second block.
    port.flipReply = 2 + 4 * 3 + 300;
    FlashJobParams p = backup(dir.file("backup.bin") + ";0:1024");
    p.verify = false;
    ASSERT_TRUE(run(port, p).ok()) << sink.all();
    const std::string taken = readFile(dir.file("backup.bin"));
    EXPECT_EQ(static_cast<std::uint8_t>(taken[300]) ^ content[300], 0x01);
}

// With every side name taken by leftovers of earlier backups the backup cannot
// start: it says which names are taken, and the old backup stays.
TEST_F(Backups, EverySideNameTakenSaysWhichAndKeepsTheOldBackup) {
    writeFile(dir.file("backup.bin"), "the old backup");
    writeFile(dir.file("backup.bin.partial"), "");
    for (int n = 1; n < 100; ++n) writeFile(dir.file("backup.bin." + std::to_string(n) + ".partial"), "");
    FakeLoader port(1);
    port.flash = randomImage(0x400000, 5);
    const FlashResult r = run(port, backup(dir.file("backup.bin") + ";0:1024"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, 1);
    const std::string b = dir.file("backup.bin");
    EXPECT_TRUE(sink.has("LOG: The side file names " + b + ".partial and " + b + ".1.partial to " + b +
                         ".99.partial are all taken: remove those no longer needed."))
        << sink.all();
    EXPECT_TRUE(sink.has("ERR: fail to open output file!")) << sink.all();
    EXPECT_EQ(readFile(b), "the old backup");
}

TEST_F(Backups, ASideNameThatIsTakenIsLeftAlone) {
    // A link in the side file's place, to a file of the user's: the backup neither
    // writes through it nor replaces it, and picks the next side name.
    writeFile(dir.file("precious.bin"), "not a backup");
    std::filesystem::create_symlink(dir.file("precious.bin"), dir.file("backup.bin.partial"));
    writeFile(dir.file("backup.bin"), "the old backup");
    std::filesystem::permissions(dir.file("backup.bin"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    FakeLoader port(1);
    port.flash = randomImage(0x400000, 5);
    const FlashResult done = run(port, backup(dir.file("backup.bin") + ";0:1024"));
    EXPECT_TRUE(done.ok()) << sink.all();
    EXPECT_EQ(readFile(dir.file("backup.bin")), std::string(port.flash.begin(), port.flash.begin() + 1024));
    // A private backup stays private.
    EXPECT_EQ(std::filesystem::status(dir.file("backup.bin")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(dir.listing(), "backup.bin;backup.bin.partial;precious.bin;");

    // A backup that fails keeps its bytes under the name it took, and says which.
    FakeLoader hangingUp(1);
    hangingUp.onWrite = [&] {
        if (hangingUp.written.size() > 20000) hangingUp.failWith = PortError::HungUp;
    };
    sink.lines.clear();
    const FlashResult failed = run(hangingUp, backup(dir.file("backup.bin")));
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.partialFile, dir.file("backup.bin.1.partial"));
    EXPECT_TRUE(
        sink.has("LOG: Backup not complete; what was read is kept in " + dir.file("backup.bin.1.partial")))
        << sink.all();
    EXPECT_GT(readFile(dir.file("backup.bin.1.partial")).size(), 0u);
    EXPECT_EQ(readFile(dir.file("precious.bin")), "not a backup");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("backup.bin.partial")));
}

}  // namespace
}  // namespace zep::flash::test
