// The chip erase of an upgrade with its fallback set-ups, and what the chip with the
// ids C2 7E changes: a longer wait for its chip erase and a reset before each block.
#include "flash/flash_device.h"
#include "flash_fixture.h"
#include "support/tempdir.h"

namespace zep::flash::test {
namespace {

using zep::test::TempDir, zep::test::writeFile;

// Every quirk and the rows it belongs to: by position in the chip table, or by ids.
TEST(QuirkTable, EachQuirkBelongsToItsRowsAlone) {
    struct Case {
        std::size_t position;
        std::uint8_t manufacturer, device;
        bool pausedChipErase, longChipErase, resetBeforeBlock, keepsLastSector;
    } cases[] = {
        {0, 0x01, 0xF6, false, false, false, false},   // AMD(AM29LV320DT)
        {11, 0xC2, 0x18, false, false, false, true},   // MXIC(MX29F001B)
        {23, 0xBF, 0x01, true, false, false, false},   // SST(SST27SF010)
        {24, 0xBF, 0x37, true, false, false, false},   // SST(SST39SF010)
        {48, 0x37, 0xA1, true, false, false, false},   // AMIC(A29001/290011)
        {80, 0xC2, 0x7E, false, true, true, false},    // MXIC(MX29LV640MB/T)
        {12, 0xC2, 0xA7, false, false, false, false},  // the same maker
        {30, 0x04, 0x7E, false, false, false, false},  // the same device byte
        {22, 0xBF, 0x01, false, false, false, false},  // beside the rows
        {25, 0xBF, 0x37, false, false, false, false},
        {91, 0x00, 0x00, false, false, false, false},  // the catch-all, no ids
    };
    for (const Case& c : cases) {
        const ChipQuirks q = QuirksOf(c.position, c.manufacturer, c.device);
        EXPECT_EQ(q, (ChipQuirks{c.pausedChipErase, c.longChipErase, c.resetBeforeBlock, c.keepsLastSector}))
            << c.position;
    }
}

class Quirks : public FlashTest {
protected:
    std::string imageFile(const std::vector<std::uint8_t>& image) {
        const std::string path = dir.file("image.bin");
        writeFile(path, std::string(image.begin(), image.end()));
        return path;
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    TempDir dir;
};

// The loader command F0 with the unlock pattern 55.
const std::string kLoaderReset = "21 55 22 55 23 00 28 F0";

TEST_F(Quirks, ChipEraseFallsBackToTheRetryThenThePlainSetUp) {
    struct Case {
        std::uint8_t manufacturer, device;
        int undone;                       // erase commands that leave the chip as it was
        std::vector<std::uint8_t> modes;  // register 0x20 at each erase command
        bool ok;
        bool slow;  // rows 23, 24 and 48: pauses, and the loader reset after the erase
    } cases[] = {
        {0x01, 0xF6, 0, {0x02}, true, false},
        {0x01, 0xF6, 4, {0x02, 0x02, 0x02, 0x02, 0x06}, true, false},
        {0x01, 0xF6, 9, {0x02, 0x02, 0x02, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x02}, true, false},
        {0x01,
         0xF6,
         12,
         {0x02, 0x02, 0x02, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x02, 0x02, 0x02},
         false,
         false},
        {0xBF, 0x01, 0, {0x02}, true, true},                          // SST27SF010, row 23
        {0xBF, 0x37, 4, {0x02, 0x02, 0x02, 0x02, 0x06}, true, true},  // SST39SF010, row 24
        {0x37,
         0xA1,
         12,
         {0x02, 0x02, 0x02, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x02, 0x02, 0x02},
         false,
         true},  // A29001, row 48
    };
    const auto image = randomImage(0x300, 8);
    const std::string file = imageFile(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.manufacturer} << " " << int{c.device}
                                        << " undone " << std::dec << c.undone);
        FakeLoader port(1);
        port.manufacturer = c.manufacturer;
        port.deviceId = c.device;
        port.flash[0] = 0x00;  // reads with bit 7 clear until an erase works
        port.undoneErases = c.undone;
        port.eraseBusyReads = 40;  // 20 polls: one second
        FlashJobParams p;
        p.chipKind = link::ckZP6620;
        p.fileName = file;
        // What the link set-up and the identification wait, without any erase.
        FakeLoader idle(1);
        idle.manufacturer = c.manufacturer;
        idle.deviceId = c.device;
        p.kind = FlashJobKind::Identify;
        std::uint64_t before = clock_.sleptMs();
        ASSERT_TRUE(run(idle, p).ok());
        const std::uint64_t baseline = clock_.sleptMs() - before;
        p.kind = FlashJobKind::Upgrade;
        sink.lines.clear();
        before = clock_.sleptMs();
        const FlashResult r = run(port, p);
        const std::uint64_t slept = clock_.sleptMs() - before - baseline;
        EXPECT_EQ(port.eraseModes, c.modes);
        // Each round logs its erase.
        const std::size_t rounds = (c.modes.size() + 3) / 4;
        EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "LOG: Erasing ..."),
                  static_cast<std::ptrdiff_t>(rounds));
        // Each erase command is polled until the chip is done (a second here); the
        // slow parts wait between rounds and once after a working erase.
        const std::uint64_t pauses = c.slow ? 200 * (rounds - 1 + (c.ok ? 1 : 0)) : 0;
        EXPECT_EQ(slept, 1000 * c.modes.size() + pauses);
        const std::string afterErase = port.writtenText(port.eraseAt.back());
        if (c.ok) {
            EXPECT_TRUE(r.ok()) << sink.all();
            EXPECT_TRUE(std::equal(image.begin(), image.end(), port.flash.begin()));
            // After a working erase the slow parts get the loader reset before the image.
            const std::size_t reset = afterErase.find(kLoaderReset);
            const std::size_t burst = afterErase.find(" 24 ");
            EXPECT_EQ(reset != std::string::npos && reset < burst, c.slow) << afterErase.substr(0, 200);
        } else {
            EXPECT_EQ(r.error, 8);
            EXPECT_EQ(sink.lines.back(), "ERR: fail to erase flash!");
            // Nothing is programmed after a failed erase.
            EXPECT_EQ(afterErase.find(" 24 "), std::string::npos);
        }
    }
}

TEST_F(Quirks, TheChipC27EWaitsLongerForItsEraseAndIsResetBeforeEachBlock) {
    struct Case {
        std::uint8_t manufacturer, device;
        const char* name;
        std::uint32_t eraseWaitMs;  // the paced polls' bound
        bool resetPerBlock;
    } cases[] = {
        {0xC2, 0x7E, "MXIC(MX29LV640MB/T)", 30000, true},
        {0xC2, 0xA7, "MXIC(MX29LV320T)", 8000, false},         // the same maker
        {0x04, 0x7E, "FUJITSU(MBM29DL32TF/BF)", 8000, false},  // the same device byte
    };
    // Three blocks to program, one all-FF block between them that is skipped.
    auto image = randomImage(0x400, 15);
    std::fill(image.begin() + 0x200, image.begin() + 0x300, 0xFF);
    const std::string file = imageFile(image);
    // writeFlashByte(0xAAA, 0xF0): the bus write that leaves the autoselect and status modes.
    const std::string reset = "21 AA 22 0A 23 00 29 F0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chip erase alone: one erase command, then the chip polled every 50 ms
        // until it is done, or up to the part's bound and then without pause.
        FlashJobParams p;
        p.chipKind = link::ckZP6620;
        p.kind = FlashJobKind::Identify;
        FakeLoader idle(1, 0x800000);
        idle.manufacturer = c.manufacturer;
        idle.deviceId = c.device;
        std::uint64_t before = clock_.sleptMs();
        EXPECT_TRUE(run(idle, p).ok());
        const std::uint64_t identifySlept = clock_.sleptMs() - before;
        EXPECT_TRUE(sink.has(std::string("LOG: Flash Type - ") + c.name)) << sink.all();
        for (const std::uint32_t busyMs : {0u, 1000u, 20000u, 40000u}) {
            SCOPED_TRACE(busyMs);
            FakeLoader eraser(1, 0x800000);
            eraser.manufacturer = c.manufacturer;
            eraser.deviceId = c.device;
            eraser.eraseBusyReads = static_cast<int>(busyMs / 50 * 2);
            eraser.flash[0x1000] = 0x00;
            p.kind = FlashJobKind::Erase;
            sink.lines.clear();
            before = clock_.sleptMs();
            EXPECT_TRUE(run(eraser, p).ok()) << sink.all();
            EXPECT_EQ(clock_.sleptMs() - before - identifySlept, std::min(busyMs, c.eraseWaitMs));
            EXPECT_EQ(eraser.flash[0x1000], 0xFF);
            EXPECT_EQ(eraser.eraseModes.size(), 1u);
        }

        for (const bool highSpeed : {false, true}) {
            SCOPED_TRACE(highSpeed ? "high speed" : "normal");
            FakeLoader port(1, 0x800000);
            port.manufacturer = c.manufacturer;
            port.deviceId = c.device;
            p.kind = FlashJobKind::Upgrade;
            p.fileName = file;
            p.highSpeed = highSpeed;
            sink.lines.clear();
            EXPECT_TRUE(run(port, p).ok()) << sink.all();
            EXPECT_TRUE(std::equal(image.begin(), image.end(), port.flash.begin()));
            const std::string programming = port.writtenText(port.eraseAt.back());
            EXPECT_EQ(count(programming, reset + " "), c.resetPerBlock ? 3u : 0u);
            // The reset moves the address registers, so each block's address (one
            // below it) follows, also for block 1, where a high-speed burst runs on.
            for (const char* preset : {" 21 FF 22 FF 23 FF 25 FF 24 ", " 21 FF 22 00 23 00 25 FF 24 ",
                                       " 21 FF 22 02 23 00 25 FF 24 "})
                EXPECT_EQ(count(programming, reset + preset), c.resetPerBlock ? 1u : 0u) << preset;
        }
    }
}

}  // namespace
}  // namespace zep::flash::test
