// Backups that fail part-way: a read that comes up short over a USB-to-UART bridge
// (error 6) and an output file that cannot be written (error 3). Either way the old
// backup stays as it was, and what was read is kept beside it.
#include <filesystem>

#include "flash_fixture.h"
#include "tempdir.h"

namespace zep::flash::test {
namespace {

class Backups : public FlashTest {
protected:
    FlashJobParams backup(const std::string& name) {
        FlashJobParams p;
        p.kind = kJobBackup;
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
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The whole chip fails while blocks are written; a short range only when the
    // file is closed.
    for (const std::string range : {"", ";0:1024"}) {
        SCOPED_TRACE(range);
        writeFile(dir.file("backup.bin"), "the old backup");
        std::filesystem::remove(dir.file("backup.bin.partial"));
        std::filesystem::create_symlink("/dev/full", dir.file("backup.bin.partial"));
        FakeLoader port(1);
        sink.lines.clear();
        const FlashResult r = run(port, backup(dir.file("backup.bin") + range));
        EXPECT_EQ(r.error, 3);
        EXPECT_TRUE(sink.has("ERR: fail to write output file!")) << sink.all();
        EXPECT_TRUE(
            sink.has("LOG: Backup not complete; what was read is kept in " + dir.file("backup.bin.partial")));
        EXPECT_FALSE(std::any_of(sink.lines.begin(), sink.lines.end(), [](const std::string& l) {
            return l.find("Finished!") != std::string::npos;
        }));
        EXPECT_EQ(readFile(dir.file("backup.bin")), "the old backup");
    }
}

}  // namespace
}  // namespace zep::flash::test
