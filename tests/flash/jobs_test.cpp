// Whole jobs against the fake loader: upgrades in each form with their sums and
// verify rules, backups and their files, failures and cancellation.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "flash_fixture.h"
#include "support/tempdir.h"

namespace zep::flash::test {
namespace {

using zep::test::readFile, zep::test::TempDir, zep::test::writeFile;

class Jobs : public FlashTest {
protected:
    std::string imageFile(const std::vector<std::uint8_t>& image) {
        const std::string path = dir.file("image.bin");
        writeFile(path, std::string(image.begin(), image.end()));
        return path;
    }
    static std::string finished(std::uint16_t sum) {
        char t[32];
        std::snprintf(t, sizeof t, "Finished!(%04X)", sum);
        return t;
    }
    TempDir dir;
};

// An image with a run of FF blocks inside, a single FF block, and a short tail.
std::vector<std::uint8_t> mixedImage() {
    auto image = FlashTest::randomImage(0x10000 + 0x2345, 7);
    std::fill(image.begin() + 0x1000, image.begin() + 0x1400, 0xFF);
    std::fill(image.begin() + 0x3000, image.begin() + 0x3100, 0xFF);
    return image;
}

TEST_F(Jobs, UpgradeInEveryFormProgramsTheImageAndShowsTheCheckSum) {
    struct Case {
        int chipKind;
        bool highSpeed, handshake, direct, bridge = false;
    } cases[] = {
        {2, false, false, false},       {2, true, false, false},       {2, true, true, false},
        {1, false, false, false},       {1, false, true, false},       {3, true, false, false},
        {4, true, true, false},         {1, false, false, true},       {2, true, false, true},
        {1, false, false, false, true}, {3, true, false, false, true},
    };
    const auto image = mixedImage();
    const std::string file = imageFile(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chipKind << " hs " << c.highSpeed << " hand " << c.handshake
                                        << " direct " << c.direct << " bridge " << c.bridge);
        FakeLoader port(c.chipKind);
        std::fill(port.flash.begin(), port.flash.end(), 0x00);  // the erase must run
        FlashJobParams p;
        p.chipKind = static_cast<link::ChipKind>(c.chipKind);
        p.fileName = file;
        p.highSpeed = c.highSpeed;
        p.handshake = c.handshake;
        p.direct = c.direct;
        p.bridge = c.bridge;
        sink.lines.clear();
        sink.messages.clear();
        const FlashResult r = run(port, p);
        EXPECT_TRUE(r.ok()) << sink.all();
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), port.flash.begin()));
        EXPECT_EQ(port.flash[image.size()], 0xFF);
        EXPECT_EQ(sink.lines.back(), finished(checkSum(image)));
        ASSERT_EQ(sink.lines.size(), 8u) << sink.all();
        EXPECT_EQ(sink.lines[3], "LOG: Erasing ...");
        EXPECT_EQ(sink.lines[4], "LOG: Updating...");
        EXPECT_EQ(sink.lines[5].rfind("LOG: Begin : ", 0), 0u);
        EXPECT_EQ(sink.lines[6].rfind("LOG: end : ", 0), 0u);
        EXPECT_EQ(sink.title, "Zeptool");
        EXPECT_EQ(sink.progress, 100);
    }
}

TEST_F(Jobs, ThreeHundredBytesInHighSpeedGiveTheCheckSum) {
    const auto image = randomImage(300, 3);
    FakeLoader port(1);
    FlashJobParams p;
    p.chipKind = link::ckZP6620;
    p.fileName = imageFile(image);
    p.highSpeed = true;
    EXPECT_TRUE(run(port, p).ok()) << sink.all();
    EXPECT_EQ(sink.lines.back(), finished(checkSum(image)));
}

TEST_F(Jobs, AStuckBitFailsTheVerifyInEveryForm) {
    struct Case {
        int chipKind;
        bool highSpeed;
        std::uint32_t stuck, failBlock;
        std::size_t size = 0;  // 0: the mixed image
        bool direct = false;
    } cases[] = {
        // The direct form programs without a read-back: its blocks are read from the flash.
        {1, false, 0x1234, 0x1200, 0, true},
        {1, true, 0x1234, 0x1200, 0, true},
        {2, true, 0x0234, 0x0200, 0, true},
        {1, false, 0x1234, 0x1200},
        {2, true, 0x0234, 0x0200},
        // The ZP6610 normal form leaves a block's last byte out of its compare; it is
        // checked with the next block's first echo, or at the end of the job.
        {2, false, 0x02FF, 0x0200},
        {2, false, 0x122FF, 0x12200},
        {2, false, 0x0FFF, 0x0F00, 0x1000},
        {1, false, 0x0FFF, 0x0F00, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stuck);
        auto image = c.size == 0 ? mixedImage() : randomImage(c.size, 4);
        image[c.stuck] &= 0xFE;
        FakeLoader port(c.chipKind);
        port.stuckAddress = static_cast<int>(c.stuck);
        FlashJobParams p;
        p.chipKind = static_cast<link::ChipKind>(c.chipKind);
        p.fileName = imageFile(image);
        p.highSpeed = c.highSpeed;
        p.direct = c.direct;
        sink.lines.clear();
        sink.messages.clear();
        const FlashResult r = run(port, p);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, 9);
        EXPECT_TRUE(sink.has("ERR: verify flash failed!")) << sink.all();
        EXPECT_TRUE(sink.has("Fail Addr : " + std::to_string(c.failBlock))) << sink.all();
        EXPECT_EQ(sink.messages,
                  (std::vector<std::string>{"|Error: Failed to verify flash, Please Burn it again !!!"}));
        EXPECT_EQ(sink.lines[sink.lines.size() - 2].rfind("LOG: end : ", 0), 0u);
        EXPECT_EQ(sink.lines.back().rfind("Finished!(", 0), 0u);
    }
}

TEST_F(Jobs, WithoutVerifyTheReadBackIsDroppedAndABadByteGoesUnnoticed) {
    struct Case {
        int chipKind;
        bool highSpeed, handshake;
    } cases[] = {{2, false, false}, {1, false, true}, {1, true, false}, {2, true, false}, {3, true, true}};
    auto image = mixedImage();
    image[0x1234] &= 0xFE;
    const std::string file = imageFile(image);
    std::size_t programmed = 0;
    for (std::size_t i = 0; i < image.size(); i += 256)
        programmed +=
            !std::all_of(image.begin() + static_cast<std::ptrdiff_t>(i),
                         image.begin() + static_cast<std::ptrdiff_t>(std::min(i + 256, image.size())),
                         [](auto b) { return b == 0xFF; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chipKind << " hs " << c.highSpeed << " hand " << c.handshake);
        FakeLoader port(c.chipKind);
        port.stuckAddress = 0x1234;
        std::size_t mostQueued = 0;
        port.onWrite = [&] { mostQueued = std::max(mostQueued, port.replies.size()); };
        FlashJobParams p;
        p.chipKind = static_cast<link::ChipKind>(c.chipKind);
        p.fileName = file;
        p.highSpeed = c.highSpeed;
        p.handshake = c.handshake;
        p.verify = false;
        sink.lines.clear();
        sink.messages.clear();
        const FlashResult r = run(port, p);
        EXPECT_TRUE(r.ok()) << sink.all();
        EXPECT_FALSE(sink.anyErr());
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_EQ(sink.lines.back(), finished(checkSum(image)));
        // Every block went out once; the wrong byte stays in the flash.
        EXPECT_EQ(port.burstWrites, static_cast<int>(programmed));
        EXPECT_EQ(port.flash[0x1234], image[0x1234] | 0x01);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x1234, port.flash.begin()));
        EXPECT_TRUE(std::equal(image.begin() + 0x1235, image.end(), port.flash.begin() + 0x1235));
        // The echoes are read away as they come instead of piling up in the input queue.
        EXPECT_LE(mostQueued, 2u * 256);
    }
}

TEST_F(Jobs, ALineFaultOnTheCarriedByteIsReadFromTheFlashInstead) {
    const auto image = randomImage(0x1000, 21);
    FakeLoader port(2);
    // Replies: 2 of the loader check, 3 id bytes, read again, and twice in read mode;
    // 3 erase polls, block 0's 256 echoes; then block 1's first echo, which is block
    // 0's last byte.
    port.flipReply = 2 + 4 * 3 + 3 + 256;
    FlashJobParams p;
    p.chipKind = link::ckZP6610;
    p.fileName = imageFile(image);
    const FlashResult r = run(port, p);
    EXPECT_TRUE(r.ok()) << sink.all();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), port.flash.begin()));
    // The re-read: byte 0xFF read twice (the pending byte answers the first read),
    // then block 1's last byte the same way.
    EXPECT_NE(port.writtenText().find("21 FF 22 00 23 00 04 00 A4 21 FF 22 00 23 00 04 00 A4 "
                                      "21 FF 22 01 23 00 04 00 A4 21 FF 22 01 23 00 04 00 A4"),
              std::string::npos);
}

// Every problem of the image is found before the flash is touched; a FIFO is not
// waited for.
TEST_F(Jobs, InputFileProblems) {
    writeFile(dir.file("empty.bin"), "");
    ASSERT_EQ(::mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.bin"));
    struct Case {
        std::string file, line;
    } cases[] = {
        {dir.file("empty.bin"), "ERR: fail to read input file!"},
        {dir.file("missing.bin"), "ERR: fail to open input file!"},
        {dir.file("fifo.bin"), "ERR: fail to open input file!"},
        {dir.file("folder.bin"), "ERR: fail to open input file!"},
    };
    for (const Case& c : cases) {
        FakeLoader port(1);
        FlashJobParams p;
        p.chipKind = link::ckZP6620;
        p.fileName = c.file;
        sink.lines.clear();
        EXPECT_FALSE(run(port, p).ok());
        EXPECT_EQ(sink.lines.back(), c.line);
        EXPECT_FALSE(sink.has("LOG: Erasing ...")) << c.file;
    }
}

TEST_F(Jobs, BackupInEveryFormAndTheRange) {
    struct Case {
        int chipKind;
        bool highSpeed;
        std::string range;
        std::uint32_t from, length;
    } cases[] = {
        {1, false, "", 0, 0x400000},
        {2, true, "", 0, 0x400000},
        {1, false, ";4096:4196", 4096, 100},
        {1, true, ";4096:4196", 4096, 100},
        {2, true, ";300000", 300000, 0x400000 - 300000},
    };
    const auto content = randomImage(0x400000, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        FakeLoader port(c.chipKind);
        port.flash = content;
        FlashJobParams p;
        p.kind = FlashJobKind::Backup;
        p.chipKind = static_cast<link::ChipKind>(c.chipKind);
        p.highSpeed = c.highSpeed;
        p.fileName = dir.file("backup.bin") + c.range;
        sink.lines.clear();
        const FlashResult r = run(port, p);
        EXPECT_TRUE(r.ok()) << sink.all();
        const std::string text = readFile(dir.file("backup.bin"));
        const std::vector<std::uint8_t> got(text.begin(), text.end());
        ASSERT_EQ(got.size(), c.length);
        const auto diff = std::mismatch(got.begin(), got.end(), content.begin() + c.from);
        EXPECT_EQ(diff.first - got.begin(), static_cast<std::ptrdiff_t>(got.size()));
        EXPECT_FALSE(std::filesystem::exists(dir.file("backup.bin.partial")));
        EXPECT_EQ(sink.lines[2], "LOG: Flash Type - AMD(AM29LV320DT)");
        EXPECT_EQ(sink.lines[3], "LOG: Reading ...");
        if (c.range.empty()) {
            std::uint16_t sum = 0;
            for (const auto b : content) sum = static_cast<std::uint16_t>(sum + b);
            EXPECT_EQ(sink.lines.back(), "LOG: " + finished(sum));
        }
    }
}

TEST_F(Jobs, AFailedBackupKeepsTheOldFileAndThePartOneRead) {
    writeFile(dir.file("backup.bin"), "the good old backup");
    FakeLoader port(1);
    FlashJobParams p;
    p.kind = FlashJobKind::Backup;
    p.chipKind = link::ckZP6620;
    p.fileName = dir.file("backup.bin");
    // The board hangs up once the job is well under way.
    port.onWrite = [&] {
        if (port.written.size() > 20000) port.failWith = PortError::HungUp;
    };
    const FlashResult r = run(port, p);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.portFailed);
    EXPECT_TRUE(sink.has("ERR: serial port /dev/fake: device hung up")) << sink.all();
    EXPECT_TRUE(readFile(dir.file("backup.bin")) == "the good old backup");
    EXPECT_EQ(r.partialFile, dir.file("backup.bin.partial"));
    EXPECT_TRUE(
        sink.has("LOG: Backup not complete; what was read is kept in " + dir.file("backup.bin.partial")));
    EXPECT_GT(readFile(dir.file("backup.bin.partial")).size(), 0u);
}

// The board hangs up once the backup is complete, while the worker drops what it
// still sends: the backup stands, and the failure is told as one after the job.
TEST_F(Jobs, AHangUpAfterACompleteBackupLeavesItComplete) {
    writeFile(dir.file("backup.bin"), "the good old backup");
    FakeLoader port(1);
    port.flash = randomImage(0x400000, 23);
    FlashJobParams p;
    p.kind = FlashJobKind::Backup;
    p.chipKind = link::ckZP6620;
    p.fileName = dir.file("backup.bin;0:1024");
    port.onStarve = [&] {
        if (readFile(dir.file("backup.bin")).size() == 1024) port.failWith = PortError::HungUp;
    };
    const FlashResult r = run(port, p);
    EXPECT_TRUE(r.ok()) << sink.all();
    EXPECT_TRUE(r.portFailed);
    EXPECT_TRUE(r.portFailedAfterJob);
    EXPECT_EQ(r.portFailure, "serial port /dev/fake: device hung up");
    EXPECT_EQ(sink.lines.back().rfind("LOG: Finished!(", 0), 0u) << sink.all();
    EXPECT_EQ(readFile(dir.file("backup.bin")), std::string(port.flash.begin(), port.flash.begin() + 1024));

    // A hang-up in the job (at its first block) is no failure after it.
    FakeLoader early(1);
    early.onWrite = [&] {
        if (early.written.back() == 0xA4 && early.reg(0x25) == 0xFF) early.failWith = PortError::HungUp;
    };
    const FlashResult e = run(early, p);
    EXPECT_TRUE(e.portFailed);
    EXPECT_FALSE(e.portFailedAfterJob);
}

TEST_F(Jobs, CancelWhileWaitingForAReplyByte) {
    FakeLoader port(1);
    port.answer = false;
    FlashJobParams p;
    p.chipKind = link::ckZP6620;
    p.kind = FlashJobKind::Identify;
    FlashRW worker(port, chips, p, sink);
    port.onStarve = [&] { worker.cancel(); };
    const FlashResult r = worker.Execute();
    EXPECT_EQ(r.error, 13);
    EXPECT_EQ(sink.lines.back(), "ERR: terminate upgrade/backup flash!");
}

// The loader's replies held back for holdMs of the clock from the job's first read
// on: a board that takes its time (or, held for ever, gives no answer).
class HeldReplies final : public SerialPort {
public:
    HeldReplies(FakeLoader& loader, std::uint64_t holdMs) : loader_(loader), holdMs_(holdMs) {}
    PortError open(const std::string& d) override { return loader_.open(d); }
    void close() override {}
    bool isOpen() const override { return true; }
    const std::string& device() const override { return loader_.device(); }
    PortError setSpeed(std::uint32_t baud) override { return loader_.setSpeed(baud); }
    std::uint32_t speed() const override { return loader_.speed(); }
    IoResult write(const std::uint8_t* data, std::size_t n) override { return loader_.write(data, n); }
    IoResult writeByte(std::uint8_t b) override { return loader_.writeByte(b); }
    IoResult read(std::uint8_t* buf, std::size_t max, int timeoutMs) override {
        if (since_ == 0) since_ = clock().nowMs() + 1;
        if (clock().nowMs() + 1 - since_ < holdMs_) {
            clock().sleepMs(static_cast<std::uint32_t>(timeoutMs));
            return {0, PortError::None};
        }
        return loader_.read(buf, max, timeoutMs);
    }
    void purge() override { loader_.purge(); }
    std::size_t inQueue() override { return 0; }
    std::size_t outQueue() override { return 0; }

private:
    FakeLoader& loader_;
    std::uint64_t holdMs_;
    std::uint64_t since_ = 0;
};

// The identification's answers are watched for the job's answer time-out: the window
// waits on and is told that it waits (then that the answer came); the command line
// ends the job with the reason, sending nothing more.
TEST_F(Jobs, AnIdentificationWithoutAnswerIsToldOrEndsTheJob) {
    const std::string noAnswer =
        "no answer from the board on /dev/fake: is it powered, in its loader, on this port and family?";
    struct Case {
        std::uint64_t holdMs;
        bool end;
        std::vector<std::string> waits;
        bool identified;
    } cases[] = {
        {500, false, {}, true},                                    // answered in time
        {5000, false, {"overdue|" + noAnswer, "answered"}, true},  // late: the window waits on
        {500, true, {}, true},
        {1000000000, true, {}, false},  // never: the command line ends the job
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.holdMs << (c.end ? " ends" : " waits"));
        sink.lines.clear();
        sink.waits.clear();
        FakeLoader loader(1);
        HeldReplies port(loader, c.holdMs);
        FlashJobParams p;
        p.chipKind = link::ckZP6620;
        p.kind = FlashJobKind::Identify;
        p.answerTimeoutMs = 2000;
        p.endWithoutAnswer = c.end;
        const FlashResult r = run(port, p);
        EXPECT_EQ(sink.waits, c.waits);
        EXPECT_EQ(r.noAnswer, !c.identified);
        EXPECT_EQ(r.ok(), c.identified) << sink.all();
        if (c.identified) {
            EXPECT_TRUE(sink.has("LOG: Flash Type - AMD(AM29LV320DT)")) << sink.all();
        } else {
            EXPECT_EQ(sink.lines, (std::vector<std::string>{"LOG: Start to upgrade", "LOG: Init Rs232 ...",
                                                            "ERR: " + noAnswer}));
            // The first read of the loader check (its register written, then read) is
            // the last thing sent.
            const std::string sent = loader.writtenText();
            EXPECT_EQ(sent.substr(sent.size() - 8), "21 A5 A1") << sent;
        }
    }
}

TEST_F(Jobs, CancelFromAnotherThreadDuringAnUpgrade) {
    const auto image = randomImage(0x40000, 5);
    FakeLoader port(1);
    FlashJobParams p;
    p.chipKind = link::ckZP6620;
    p.fileName = imageFile(image);
    FlashRW worker(port, chips, p, sink);
    std::atomic<bool> done{false};
    FlashResult result;
    port.onWrite = [&] {
        if (port.written.size() > 50000) worker.cancel();
    };
    worker.start([&](const FlashResult& r) {
        result = r;
        done = true;
    });
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result.error, 13);
    EXPECT_EQ(sink.lines.back(), "ERR: terminate upgrade/backup flash!");
}

TEST_F(Jobs, AutoSetFailureRunsNoJob) {
    FakeLoader port(1);
    port.answer = false;
    FlashJobParams p;
    p.chipKind = link::ckZP6620;
    p.baudItem = 4;
    p.kind = FlashJobKind::Identify;
    const FlashResult r = run(port, p);
    EXPECT_TRUE(r.autoSetFailed);
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"|Error: BaudRate AutoSet Fail!!!"}));
    EXPECT_TRUE(sink.lines.empty());
    // Only the probe: 00, 00, the register-0 read, then at 115200 the speed code and the set-up.
    EXPECT_EQ(port.writtenText(), "00 00 80 02 03 00 00 01 03 81");
}

TEST_F(Jobs, CppmKeyRecordGoesIntoTheLastBlock) {
    std::string keyFile(13 + 2 * 204, '\0');
    for (std::size_t i = 0; i < keyFile.size(); ++i) keyFile[i] = static_cast<char>(i * 7);
    writeFile(dir.file("keys.bin"), keyFile);
    FakeLoader port(1);
    FlashJobParams p;
    p.chipKind = link::ckZP6620;
    p.fileName = dir.file("keys.bin");
    p.cppmKeyNo = 2;
    p.highSpeed = true;  // the key job uses the normal forms anyway
    const FlashResult r = run(port, p);
    EXPECT_TRUE(r.ok()) << sink.all();
    EXPECT_EQ(sink.lines.back(), "Finished!(0000)");
    const std::vector<std::uint8_t> last(port.flash.end() - 256, port.flash.end());
    EXPECT_FALSE(std::all_of(last.begin(), last.end(), [](auto b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(port.flash.begin(), port.flash.end() - 256, [](auto b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace zep::flash::test

namespace zep::flash::test {
namespace {

class SerialJobs : public FlashTest {
protected:
    // The controller's serial flash answers these JEDEC bytes (all FF: none, then the
    // electronic signature), and an upgrade of s.bin through it.
    FlashJobParams serialUpgrade(FakeLoader& port, const std::uint8_t (&jedec)[3]) {
        port.spiStatus1B = 0x04;
        std::copy(jedec, jedec + 3, port.jedec);
        FlashJobParams p;
        p.chipKind = link::ckZP6630;
        p.serialFlash = true;
        p.fileName = dir.file("s.bin");
        return p;
    }
    TempDir dir;
};

TEST_F(SerialJobs, IdentifyUpgradeAndBackupThroughTheController) {
    struct Case {
        std::uint8_t jedec[3];
        std::string name;
        std::uint8_t eraseOp;
    } cases[] = {
        {{0x20, 0x20, 0x15}, "ST(M25P16)", 0xC7},
        {{0xFF, 0xFF, 0xFF}, "SST(25VF16)", 0x60},  // no JEDEC answer: the signature, byte programming
    };
    auto image = FlashTest::randomImage(0x1234, 9);
    std::fill(image.begin() + 0x200, image.begin() + 0x300, 0xFF);
    writeFile(dir.file("s.bin"), std::string(image.begin(), image.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoader port(3);
        std::fill(port.spiFlash.begin(), port.spiFlash.end(), 0x00);
        // Every program keeps the chip busy for two status reads: each step waits.
        port.busyPolls = 2;
        FlashJobParams p = serialUpgrade(port, c.jedec);
        sink.lines.clear();
        FlashResult r = run(port, p);
        EXPECT_TRUE(r.ok()) << sink.all();
        EXPECT_TRUE(r.serialChip);
        EXPECT_TRUE(sink.has("LOG: Flash Type - " + c.name)) << sink.all();
        EXPECT_NE(std::find(port.spiOps.begin(), port.spiOps.end(), c.eraseOp), port.spiOps.end());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), port.spiFlash.begin()));
        EXPECT_EQ(port.spiFlash[image.size()], 0xFF);
        EXPECT_EQ(port.ignoredWhileBusy, 0);
        // Program and verify both add each byte: twice the window's sum.
        char line[32];
        std::snprintf(line, sizeof line, "Finished!(%04X)", static_cast<std::uint16_t>(2 * checkSum(image)));
        EXPECT_EQ(sink.lines.back(), line);

        p.kind = FlashJobKind::Backup;
        p.fileName = dir.file("back.bin;0:4660");
        sink.lines.clear();
        r = run(port, p);
        EXPECT_TRUE(r.ok()) << sink.all();
        const std::string text = readFile(dir.file("back.bin"));
        EXPECT_TRUE(std::vector<std::uint8_t>(text.begin(), text.end()) == image);
        // The sum adds what register 4 reads after each byte (the byte of that
        // read-next), the whole last block included.
        const std::string w = port.writtenText();
        std::size_t reads = 0;
        for (std::size_t at = w.find("2C 00 2D 81 2C 03 AD 2C 04 AD"); at != std::string::npos;
             at = w.find("2C 00 2D 81 2C 03 AD 2C 04 AD", at + 1))
            ++reads;
        EXPECT_EQ(reads, 2 * 0x1300u);  // each block twice: the backup is checked
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 0x1300; ++i) sum = static_cast<std::uint16_t>(sum + port.spiFlash[i]);
        std::snprintf(line, sizeof line, "LOG: Finished!(%04X)", sum);
        EXPECT_EQ(sink.lines.back(), line);
    }
}

TEST_F(SerialJobs, AStuckBitFailsTheVerifyAfterFourAttempts) {
    struct Case {
        std::uint8_t jedec[3];
        std::string name;
        long pagePrograms;  // 02 commands: two bytes each
    } cases[] = {
        // Two good blocks, then four attempts at the third.
        {{0x20, 0x20, 0x15}, "page programming", (2 + 4) * 128},
        {{0xFF, 0xFF, 0xFF}, "byte programming", 0},
    };
    auto image = FlashTest::randomImage(0x1234, 11);
    image[0x0234] &= 0xFE;
    writeFile(dir.file("s.bin"), std::string(image.begin(), image.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoader port(3);
        port.stuckAddress = 0x0234;
        const FlashJobParams p = serialUpgrade(port, c.jedec);
        sink.lines.clear();
        sink.messages.clear();
        const FlashResult r = run(port, p);
        EXPECT_EQ(r.error, 9);
        EXPECT_TRUE(sink.has("ERR: verify flash failed!")) << sink.all();
        EXPECT_TRUE(sink.has("Fail Addr : 512")) << sink.all();  // the block at 0x200
        EXPECT_EQ(sink.messages,
                  (std::vector<std::string>{"|Error: Failed to verify flash, Please Burn it again !!!"}));
        EXPECT_EQ(sink.lines.back().rfind("Finished!(", 0), 0u);
        EXPECT_EQ(std::count(port.spiOps.begin(), port.spiOps.end(), 0x02), c.pagePrograms);
        // The blocks before it went on as they were; nothing after it was programmed.
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x200, port.spiFlash.begin()));
        EXPECT_TRUE(std::all_of(port.spiFlash.begin() + 0x300, port.spiFlash.end(),
                                [](auto b) { return b == 0xFF; }));
    }
}

}  // namespace
}  // namespace zep::flash::test
