// The worker's bytes: the loader port's primitives and link set-up, identification,
// the erase steps.
#include <filesystem>

#include "flash/loader_port.h"
#include "flash_fixture.h"
#include "support/tempdir.h"

namespace zep::flash::test {
namespace {

using zep::test::TempDir, zep::test::writeFile;

FlashJobParams params(int chipKind, FlashJobKind job = FlashJobKind::Identify, const std::string& file = {}) {
    FlashJobParams p;
    p.chipKind = static_cast<link::ChipKind>(chipKind);
    p.kind = job;
    p.fileName = file;
    return p;
}

using Primitives = FlashTest;

TEST_F(Primitives, AddressBytesAndCountRegister) {
    struct Case {
        int chipKind;
        std::function<void(LoaderPort&)> call;
        std::string bytes;
    } cases[] = {
        {2,
         [](LoaderPort& w) {
             std::uint8_t v;
             EXPECT_TRUE(w.readFlashByte(0x10234, v));
         },
         "21 34 22 02 23 01 04 00 A4"},
        {4,
         [](LoaderPort& w) {
             std::uint8_t v;
             EXPECT_TRUE(w.readFlashByte(0x10234, v));
         },
         "21 34 22 02 23 01 25 00 A4"},
        {1, [](LoaderPort& w) { w.presetProgramAddress(0); }, "21 FF 22 FF 23 FF 25 FF"},
        {2, [](LoaderPort& w) { w.presetProgramAddress(0x10100); }, "21 FF 22 00 23 01 04 FF"},
        {3, [](LoaderPort& w) { w.presetReadAddress(0xABCDEF); }, "21 EF 22 CD 23 AB 25 FF"},
        {1, [](LoaderPort& w) { w.writeFlashByte(0x555, 0xAA); }, "21 55 22 05 23 00 29 AA"},
        {1, [](LoaderPort& w) { w.loaderCommand(0x90); }, "21 55 22 55 23 00 28 90"},
        {1, [](LoaderPort& w) { w.writeSpiReg(13, 0x9F); }, "2C 0D 2D 9F"},
        {1,
         [](LoaderPort& w) {
             std::uint8_t v;
             EXPECT_TRUE(w.readSpiReg(0x1B, v));
         },
         "2C 1B AD"},
        {2, [](LoaderPort& w) { w.flushPipeline(); }, "04 00 A4"},
    };
    for (const Case& c : cases) {
        FakeLoader port(c.chipKind);
        const FlashJobParams p = params(c.chipKind);
        const std::atomic<bool> cancel{false};
        LoaderPort w(port, p, sink, cancel);
        c.call(w);
        EXPECT_TRUE(w.flushOut());
        EXPECT_EQ(port.writtenText(), c.bytes);
    }
}

TEST_F(Primitives, SetupLinkModes) {
    struct Case {
        int chipKind;
        bool handshake, retry;
        std::string bytes;
    } cases[] = {
        {2, false, false, "00 30 20 0A 2A 1F"}, {2, true, true, "00 30 20 0B 2A 1F"},
        {1, false, false, "00 10 20 02 2A 1B"}, {3, true, false, "00 10 20 03 2A 1B"},
        {4, false, true, "00 10 20 06 2A 1B"},  {1, true, true, "00 10 20 07 2A 1B"},
    };
    for (const Case& c : cases) {
        FakeLoader port(c.chipKind);
        FlashJobParams p = params(c.chipKind);
        p.handshake = c.handshake;
        const std::atomic<bool> cancel{false};
        LoaderPort w(port, p, sink, cancel);
        w.setupLink(c.retry);
        EXPECT_EQ(port.writtenText(), c.bytes) << c.chipKind << c.handshake << c.retry;
    }
}

class Identify : public FlashTest {
protected:
    TempDir dir;
};

TEST_F(Identify, LoaderAssistedFormOnTheFirstTry) {
    FakeLoader port(1);
    const FlashResult r = run(port, params(1));
    EXPECT_TRUE(r.ok()) << sink.all();
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"LOG: Start to upgrade", "LOG: Init Rs232 ...",
                                                    "LOG: Flash Type - AMD(AM29LV320DT)"}));
    EXPECT_EQ(port.writtenText(),
              "00 10 20 02 2A 1B "           // job start
              "21 A5 A1 21 5A A1 "           // the loader's answers found
              "21 55 22 55 23 00 28 F0 "     // reset through the loader
              "00 10 20 02 2A 1B "           // set-up, no retry
              "21 55 22 55 23 00 28 90 "     // autoselect
              "21 00 22 00 23 00 25 00 A4 "  // m
              "21 01 22 00 23 00 25 00 A4 "  // d1
              "21 02 22 00 23 00 25 00 A4 "  // d2
              "21 00 22 00 23 00 25 00 A4 "  // the id read again
              "21 01 22 00 23 00 25 00 A4 "
              "21 02 22 00 23 00 25 00 A4 "
              "21 AA 22 0A 23 00 29 F0 "     // reset: read mode
              "21 00 22 00 23 00 25 00 A4 "  // the same addresses, twice: no id there
              "21 01 22 00 23 00 25 00 A4 "
              "21 02 22 00 23 00 25 00 A4 "
              "21 00 22 00 23 00 25 00 A4 "
              "21 01 22 00 23 00 25 00 A4 "
              "21 02 22 00 23 00 25 00 A4 "
              "2A 1B "  // rows 0..3 on the 8032 families
              "21 AA 22 0A 23 00 29 AA 21 55 22 05 23 00 29 55 21 AA 22 0A 23 00 29 F0");
    EXPECT_EQ(session.lastParallelChip, 0u);
}

TEST_F(Identify, NothingRecognisableRunsEveryFormAndGoesOnWithTheCatchAll) {
    FakeLoader port(2);
    port.manufacturer = 0x12;
    port.deviceId = 0x34;
    FlashJobParams p = params(2);
    p.direct = true;  // switched off by the failed identification
    const FlashResult r = run(port, p);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(sink.has("LOG: Flash Type - Unknown Flash Type"));
    EXPECT_EQ(r.chipPosition, 91u);
    const std::string w = port.writtenText();
    auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t at = w.find(s); at != std::string::npos; at = w.find(s, at + 1)) ++n;
        return n;
    };
    // Direct: no loader forms; forms 2, 3 and 4 after each set-up.
    EXPECT_EQ(count("28 90"), 0u);
    // Job start, two set-ups for each form (on ZP6610 the retry changes nothing), the catch-all's.
    EXPECT_EQ(count("00 30 20 0A 2A 1F"), 1u + 6 + 1);
    EXPECT_EQ(count("21 55 22 05 23 00 29 90"), 2u);  // form 2
    EXPECT_EQ(count("21 AA 22 0A 23 00 29 90"), 4u);  // forms 3 and 4
    // Afterwards the loader's reset, then the chip reset.
    EXPECT_NE(w.find("00 30 20 0A 2A 1F 21 55 22 55 23 00 28 F0 21 AA 22 0A"), std::string::npos);
}

// A firmware's prints that still come after the hand-over (a board that prints
// without pause) are not taken for the loader's answers: the worker waits until a
// register it wrote reads back, and a board that never answers so runs no job.
TEST_F(Identify, TheLoadersAnswersAreFoundBeforeAnyByteIsTrusted) {
    struct Case {
        int printingWrites;  // writes of the worker that the prints come ahead of
        bool answers;
    } cases[] = {{0, true}, {5, true}, {40, true}, {1000000, false}};
    const std::string print = "\x01\x20 LOG: 42 lines\r\n";  // looks like an id pair
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printingWrites);
        FakeLoader port(1);
        int writes = 0;
        port.onWrite = [&] {
            if (writes++ < c.printingWrites)
                port.replies.insert(port.replies.begin(), print.begin(), print.end());
        };
        sink.lines.clear();
        std::filesystem::remove(dir.file("b.bin"));
        FlashJobParams p = params(1, FlashJobKind::Backup, dir.file("b.bin;0:256"));
        const FlashResult r = run(port, p);
        if (c.answers) {
            EXPECT_TRUE(r.ok()) << sink.all();
            EXPECT_TRUE(sink.has("LOG: Flash Type - AMD(AM29LV320DT)")) << sink.all();
            continue;
        }
        EXPECT_EQ(r.error, 11);
        EXPECT_EQ(sink.lines,
                  (std::vector<std::string>{
                      "LOG: Start to backup", "LOG: Init Rs232 ...",
                      "ERR: fail to identify the flash type! The board does not answer as its "
                      "loader (other bytes come, such as the firmware's log): it may not be in its "
                      "loader."}));
        // Nothing but the set-up and the register check went out.
        EXPECT_EQ(port.writtenText().find("28"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("b.bin")));
    }
}

TEST_F(Identify, SerialChipThroughTheController) {
    FakeLoader port(1);
    port.spiStatus1B = 0x04;
    FlashJobParams p = params(1);
    p.serialFlash = true;
    const FlashResult r = run(port, p);
    // No JEDEC answer (FF FF FF): the signature BF 41 is looked up as BF 41 EE.
    EXPECT_TRUE(r.serialChip);
    EXPECT_TRUE(sink.has("LOG: Flash Type - SST(25VF16)")) << sink.all();
    EXPECT_EQ(port.writtenText(0, 53),
              "00 10 20 02 2A 1B 21 A5 A1 21 5A A1 00 10 20 02 2A 1B 2C 1B AD 2C 0D 2D 9F 2C 0C 2D 00 2C 0B "
              "2D 00 2C 0A 2D 03 2C 01 "
              "2D 20 2C 00 2D 04 2C 00 AD 2C 0E AD 2C 0F");
}

using Erase = FlashTest;

// Sector erases: the six bus writes ending with 30 at the sector address.
std::vector<std::uint32_t> sectorErases(const std::string& w) {
    std::vector<std::uint32_t> at;
    // "21 a0 22 a1 23 a2 29 30": a2, a1 and a0 stand 3, 9 and 15 characters before "29".
    for (std::size_t p = w.find("29 30"); p != std::string::npos; p = w.find("29 30", p + 1)) {
        if (p < 18 || w.compare(p - 18, 3, "21 ") != 0) continue;
        at.push_back(static_cast<std::uint32_t>(
            std::stoul(w.substr(p - 3, 2) + w.substr(p - 9, 2) + w.substr(p - 15, 2), nullptr, 16)));
    }
    return at;
}

TEST_F(Erase, PartialEraseSteps) {
    TempDir dir;
    writeFile(dir.file("ff.bin"), std::string(256, '\xFF'));
    struct Case {
        std::uint32_t start, end;
        std::size_t erases;
        std::uint32_t second, last;
    } cases[] = {
        {0, 0x10000, 8, 0x2000, 0xE000},
        {0, 0x400000, 8 + 62 + 8, 0x2000, 0x3FE000},
        {0x20000, 0x40000, 2, 0x30000, 0x30000},
    };
    for (const Case& c : cases) {
        FakeLoader port(1);
        FlashJobParams p = params(1, FlashJobKind::Upgrade, dir.file("ff.bin"));
        p.partialErase = true;
        p.startAddress = c.start;
        p.endAddress = c.end;
        sink.lines.clear();
        EXPECT_TRUE(run(port, p).ok()) << sink.all();
        const auto at = sectorErases(port.writtenText());
        ASSERT_EQ(at.size(), c.erases) << sink.all();
        EXPECT_EQ(at[0], c.start);
        EXPECT_EQ(at[1], c.second);
        EXPECT_EQ(at.back(), c.last);
        char line[64];
        std::snprintf(line, sizeof line, "LOG: Erasing Partial 0x%06X ~ 0x%06X", c.start, c.end);
        EXPECT_TRUE(sink.has(line));
    }
}

// Kept bytes that do not come back as they were fail the upgrade (even with verify
// off), naming their block, and no "Finished!" follows; in either link form.
TEST_F(Erase, KeptBytesThatDoNotReadBackFailTheUpgrade) {
    TempDir dir;
    writeFile(dir.file("image.bin"), std::string(0x1000, '\x5A'));
    for (const bool handshake : {false, true}) {
        SCOPED_TRACE(handshake);
        FakeLoader port(1);
        std::vector<std::uint8_t> old(0x10000);
        for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7 + 1);
        old[0x0840] = 0x00;  // kept, in the 8 KB sector the erase clears, and stuck
        std::copy(old.begin(), old.end(), port.flash.begin());
        port.stuckAddress = 0x0840;
        FlashJobParams p = params(1, FlashJobKind::Upgrade, dir.file("image.bin"));
        p.partialErase = true;
        p.handshake = handshake;
        p.verify = false;
        p.startAddress = 0x1000;
        p.endAddress = 0x2000;
        sink.lines.clear();
        const FlashResult r = run(port, p);
        EXPECT_EQ(r.error, 9);
        EXPECT_EQ(sink.lines.back(),
                  "ERR: verify flash failed! The bytes kept at 0x000800 did not read back as they were.");
        EXPECT_FALSE(sink.has("LOG: Updating...")) << sink.all();
        // The other kept bytes are back, those after the failed block too.
        std::size_t differ = 0;
        for (std::uint32_t i = 0; i < 0x1000; ++i) differ += port.flash[i] != old[i];
        EXPECT_EQ(differ, 1u);
        EXPECT_TRUE(std::equal(old.begin() + 0x2000, old.end(), port.flash.begin() + 0x2000));
    }
}

TEST_F(Erase, EraseCommandPerFamily) {
    struct Case {
        int chipKind;
        bool direct;
        std::string tail;
    } cases[] = {
        {2, false, "26 00 21 00 22 00 23 00 04 00 A4"},
        {1, false, "26 21 00 22 00 23 00 25 00 A4"},
        {3, true, "21 AA 22 0A 23 00 29 10 21 00 22 00 23 00 25 00 A4"},
    };
    for (const Case& c : cases) {
        FakeLoader port(c.chipKind);
        port.flash[0x100] = 0;
        FlashJobParams p = params(c.chipKind, FlashJobKind::Erase);
        p.direct = c.direct;
        sink.lines.clear();
        EXPECT_TRUE(run(port, p).ok()) << sink.all();
        EXPECT_EQ(sink.lines.back(), "LOG: Erasing ...");
        EXPECT_EQ(port.flash[0x100], 0xFF);
        EXPECT_NE(port.writtenText().find(c.tail), std::string::npos) << port.writtenText();
    }
}

}  // namespace
}  // namespace zep::flash::test
