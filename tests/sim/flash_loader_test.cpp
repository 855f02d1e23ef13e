// The flash loader over the line: identification forms, erase, burst writes with
// their read-back, burst reads, the hand-over from the firmware, and the faults of a
// flash job. Every byte is restated here as a host would send it.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "board_fixture.h"
#include "platform/clock.h"

namespace zepsimtest {
namespace {

using zep::sim::Family;

std::uint8_t lo(std::uint32_t a) { return static_cast<std::uint8_t>(a); }
std::uint8_t mid(std::uint32_t a) { return static_cast<std::uint8_t>(a >> 8); }
std::uint8_t hi(std::uint32_t a) { return static_cast<std::uint8_t>(a >> 16); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// K is 04 on ZP6610 and 25 on the others.
struct Wire {
    std::uint8_t k;
    Bytes readByte(std::uint32_t a) const { return {0x21, lo(a), 0x22, mid(a), 0x23, hi(a), k, 0x00, 0xA4}; }
    Bytes writeByte(std::uint32_t a, std::uint8_t d) const {
        return {0x21, lo(a), 0x22, mid(a), 0x23, hi(a), 0x29, d};
    }
    Bytes command(std::uint8_t p, std::uint8_t cmd) const {
        return {0x21, p, 0x22, p, 0x23, 0x00, 0x28, cmd};
    }
    Bytes presetRead(std::uint32_t a) const { return {0x21, lo(a), 0x22, mid(a), 0x23, hi(a), k, 0xFF}; }
    Bytes presetProgram(std::uint32_t a) const { return presetRead((a - 1) & 0xFFFFFF); }
    Bytes flush() const { return {k, 0x00, 0xA4}; }
    static Bytes burst(const Bytes& data) { return cat({{0x24}, data}); }
};

Wire wireOf(Family f) { return {f == Family::ZP6610 ? std::uint8_t{0x04} : std::uint8_t{0x25}}; }

Bytes setupLink(Family f, std::uint8_t mode) {
    if (f == Family::ZP6610) return {0x00, 0x30, 0x20, mode, 0x2A, 0x1F};
    return {0x00, 0x10, 0x20, mode, 0x2A, 0x1B};
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

class FlashTest : public BoardTest {
protected:
    void bootChip(Family f, const char* chip, double timeScale = 0) {
        zep::sim::BoardOptions o;
        o.chip = chip;
        o.flashTimeScale = timeScale;
        o.recordReceived = false;
        boot(f, o);
        wire = wireOf(f);
    }
    Bytes ask(const Bytes& bytes, std::size_t answer) {
        host.write(bytes);
        return host.read(answer);
    }
    std::vector<std::uint8_t> flash() { return board->flashContents(); }
    Wire wire{0x25};
};

struct IdCase {
    const char* name;
    Family family;
    const char* chip;
    Bytes unlock;  // host bytes that put the chip in autoselect
    Bytes ids;     // bytes read at 0, 1, 2
};
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, zep::test::familyName(c.family), c.chip, c.unlock, c.ids);
}

class IdentifyTest : public FlashTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdentifyTest, AutoselectFormAnswersTheIds) {
    const IdCase& c = GetParam();
    bootChip(c.family, c.chip);
    host.write(setupLink(c.family, 0x02));
    host.write(c.unlock);
    EXPECT_EQ(ask(cat({wire.readByte(0), wire.readByte(1), wire.readByte(2)}), 3), c.ids);
    // The reset of the identification: the array is back.
    host.write(cat({wire.writeByte(0xAAA, 0xAA), wire.writeByte(0x555, 0x55), wire.writeByte(0xAAA, 0xF0)}));
    EXPECT_EQ(ask(wire.readByte(2), 1), (Bytes{0xFF}));
}

const Wire k25{0x25};
const Wire k04{0x04};
// Form 1: the loader's command with unlock pattern 55 (cycles at 5555/2AAA) or AA
// (AAAA/5555). Forms 2-4: the host's own bus writes.
const Bytes form1p55 = cat({k25.command(0x55, 0xF0), k25.command(0x55, 0x90)});
const Bytes form1pAA = cat({k25.command(0xAA, 0xF0), k25.command(0xAA, 0x90)});
const Bytes form2 = cat({k25.writeByte(0x555, 0xAA), k25.writeByte(0xAAA, 0x55), k25.writeByte(0x555, 0x90)});
const Bytes form3 = cat({k25.writeByte(0xAAA, 0xAA), k25.writeByte(0x555, 0x55), k25.writeByte(0xAAA, 0x90)});

INSTANTIATE_TEST_SUITE_P(
    Forms, IdentifyTest,
    ::testing::Values(IdCase{"Word16Form1AA", Family::ZP6620, "AM29LV320DT", form1pAA, {0x01, 0x00, 0xF6}},
                      IdCase{"Word16Form1_55", Family::ZP6620, "AM29LV320DT", form1p55, {0xFF, 0xFF, 0xFF}},
                      IdCase{"Word16Form3", Family::ZP6640, "MX29LV320B", form3, {0xC2, 0x00, 0xA8}},
                      IdCase{"Word16Form2", Family::ZP6630, "MXIC(MX29LV640MB/T)", form2, {0xFF, 0xFF, 0xFF}},
                      IdCase{"Byte8AaaForm1AA", Family::ZP6630, "MX29LV008T", form1pAA, {0xC2, 0x3E, 0x00}},
                      IdCase{"Byte8AaaForm4", Family::ZP6620, "MX29LV008T", form3, {0xC2, 0x3E, 0x00}},
                      IdCase{"Byte555Form1_55", Family::ZP6620, "AM29F010", form1p55, {0x01, 0x20, 0x00}},
                      IdCase{
                          "Byte555Form2", Family::ZP6620, "AMIC(A29001/290011)", form2, {0x37, 0xA1, 0x00}},
                      IdCase{"Jedec5555Form1_55", Family::ZP6640, "SST39SF010", form1p55, {0xBF, 0x37, 0x00}},
                      IdCase{"Jedec5555Form2", Family::ZP6640, "MX29F001B", form2, {0xFF, 0xFF, 0xFF}},
                      IdCase{"Zp6610Form1AA",
                             Family::ZP6610,
                             "AM29LV160DT",
                             cat({k04.command(0xAA, 0xF0), k04.command(0xAA, 0x90)}),
                             {0x01, 0x00, 0xC4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashTest, LoneChipEraseByteTogglesDq6ThenReadsErased) {
    bootChip(Family::ZP6630, "AM29LV320DT", 0.01);  // 35 s chip erase in 350 ms
    host.write(setupLink(Family::ZP6630, 0x03));
    // Two bytes at 0x100 (K = 1), echoed at once (handshake): nothing stays pending.
    host.write(
        cat({wire.command(0xAA, 0xF0), {0x21, 0xFF, 0x22, 0x00, 0x23, 0x00, 0x25, 0x01, 0x24, 0x12, 0x34}}));
    EXPECT_EQ(host.read(2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(ask(wire.readByte(0x100), 1), (Bytes{0x12}));

    host.write({0x26});
    const Bytes a = ask(wire.readByte(0), 1), b = ask(wire.readByte(0), 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ((a[0] ^ b[0]) & 0x40, 0x40);
    EXPECT_EQ(a[0] & 0x80, 0);
    zep::systemClock().sleepMs(400);
    EXPECT_EQ(ask(cat({wire.readByte(0), wire.readByte(0x100)}), 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(board->withLoader([](zep::sim::FlashLoader& l) { return l.stats().chipEraseCommands; }), 1u);
}

TEST_F(FlashTest, Zp6610ErasesOnTheRegisterPair) {
    bootChip(Family::ZP6610, "AM29LV320DT");
    board->withLoader([](zep::sim::FlashLoader& l) {
        l.cells()->at(0) = 0x00;
        return 0;
    });
    host.write(cat({setupLink(Family::ZP6610, 0x0A), wire.command(0xAA, 0xF0), {0x26, 0x00}}));
    EXPECT_EQ(ask(wire.readByte(0), 1), (Bytes{0xFF}));
}

struct EchoCase {
    const char* name;
    Family family;
    std::uint8_t mode;
    bool late;
};
void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, zep::test::familyName(c.family), zep::test::Hex{c.mode}, c.late);
}

class EchoTest : public FlashTest, public ::testing::WithParamInterface<EchoCase> {};

// Two blocks in the normal form: each preset one below its address, then 24 and
// 256 bytes. Late echo: the first block comes back behind the lead byte 5A, the
// second behind the first block's last byte.
TEST_P(EchoTest, BurstWriteEchoesTheProgrammedBytes) {
    const EchoCase& c = GetParam();
    bootChip(c.family, "AM29LV320DT");
    const Bytes b0 = pattern(256, 1), b1 = pattern(256, 99);
    host.write(cat({setupLink(c.family, c.mode), wire.command(0xAA, 0xF0)}));
    const Bytes e0 = ask(cat({wire.presetProgram(0x10000), Wire::burst(b0)}), 256);
    const Bytes e1 = ask(cat({wire.presetProgram(0x10100), Wire::burst(b1)}), 256);
    if (c.late) {
        EXPECT_EQ(e0, cat({{0x5A}, Bytes(b0.begin(), b0.end() - 1)}));
        EXPECT_EQ(e1, cat({{b0.back()}, Bytes(b1.begin(), b1.end() - 1)}));
        // The pending byte comes out ahead of the next data-port byte.
        EXPECT_EQ(ask(wire.flush(), 1), (Bytes{b1.back()}));
    } else {
        EXPECT_EQ(e0, b0);
        EXPECT_EQ(e1, b1);
    }
    const auto f = flash();
    EXPECT_EQ(Bytes(f.begin() + 0x10000, f.begin() + 0x10200), cat({b0, b1}));
    EXPECT_EQ(f[0xFFFF], 0xFF);
    EXPECT_EQ(f[0x10200], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Modes, EchoTest,
                         ::testing::Values(EchoCase{"Zp6620Handshake", Family::ZP6620, 0x03, false},
                                           EchoCase{"Zp6640RetryHandshake", Family::ZP6640, 0x07, false},
                                           EchoCase{"Zp6630NoHandshake", Family::ZP6630, 0x02, true},
                                           EchoCase{"Zp6620Retry", Family::ZP6620, 0x06, true},
                                           EchoCase{"Zp6610Handshake", Family::ZP6610, 0x0B, true},
                                           EchoCase{"Zp6610", Family::ZP6610, 0x0A, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The high-speed form without handshake: one preset per run of blocks, a flush
// after the run. The host discards one byte at the second block and reads each
// block whole one block later.
TEST_F(FlashTest, HighSpeedRunsLineUpWithTheHostsDiscardAndFlush) {
    bootChip(Family::ZP6620, "MX29LV320T");
    const Bytes p0 = pattern(256, 3), p1 = pattern(256, 50), p2 = pattern(256, 77);
    host.write(cat({setupLink(Family::ZP6620, 0x02), wire.command(0xAA, 0xF0)}));
    // Run 1: blocks at 0 and 0x100, then a block of FF at 0x200 (flush).
    host.write(cat({wire.presetProgram(0), Wire::burst(p0), Wire::burst(p1), wire.flush()}));
    const Bytes run1 = host.read(1 + 512);
    EXPECT_EQ(run1, cat({{0x5A}, p0, p1}));
    // Run 2 at 0x300: the flush's own byte was left pending and leads this run.
    host.write(cat({wire.presetProgram(0x300), Wire::burst(p2), wire.flush()}));
    const Bytes run2 = host.read(1 + 256);
    // The flush reads at the address register, which after the writes' pre-increment
    // holds the last programmed address.
    EXPECT_EQ(run2, cat({{p1.back()}, p2}));
    const auto f = flash();
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 0x200), cat({p0, p1}));
    EXPECT_EQ(Bytes(f.begin() + 0x300, f.begin() + 0x400), p2);
    // Register 0 (the link set-up) leaves the pending byte where it is: the next
    // read answers with it, and its own byte is pending in turn.
    host.write(setupLink(Family::ZP6620, 0x02));
    EXPECT_EQ(ask(wire.readByte(0x300), 1), (Bytes{p2.back()}));
    EXPECT_EQ(ask(wire.readByte(0x301), 1), (Bytes{p2[0]}));
    EXPECT_TRUE(host.drain(30).empty());
}

// The high-speed upgrade as the host runs it, block by block, with its verify rules:
// nothing checked at a run's first block, one byte discarded at offset 256 when the
// echo is late, each block compared whole one block later, a flush after a run and
// at the end. Every block must verify, and the flash must hold the image.
struct RunCase {
    const char* name;
    Family family;
    std::uint8_t mode;
    const char* blocks;  // P: a programmed block, F: all FF
};
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, zep::test::familyName(c.family), zep::test::Hex{c.mode}, c.blocks);
}

class HighSpeedJobTest : public FlashTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(HighSpeedJobTest, EveryBlockVerifiesAndTheFlashHoldsTheImage) {
    const RunCase& c = GetParam();
    bootChip(c.family, "AM29LV320DT");
    const bool late = c.family == Family::ZP6610 || (c.mode & 0x01) == 0;
    const std::string blocks = c.blocks;
    std::vector<Bytes> image;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        image.push_back(blocks[i] == 'P' ? pattern(256, static_cast<std::uint8_t>(i * 31))
                                         : Bytes(256, 0xFF));
    host.write(cat({setupLink(c.family, c.mode), wire.command(0xAA, 0xF0)}));

    const std::uint32_t base = 0x120000;
    Bytes expected;
    bool prevFF = true;
    std::size_t run = 0;
    int verified = 0;
    auto verify = [&](std::size_t offset) {
        if (late && offset == 256) {
            ASSERT_EQ(host.read(1).size(), 1u);
        }
        if (offset < 256) return;
        EXPECT_EQ(host.read(256), expected) << "block before offset " << offset;
        ++verified;
    };
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::size_t offset = i * 256;
        const bool ff = blocks[i] == 'F';
        if (!ff) {
            if (prevFF) host.write(wire.presetProgram(base + static_cast<std::uint32_t>(offset)));
            host.write(Wire::burst(image[i]));
        } else if (!prevFF && late) {
            host.write(wire.flush());
        }
        if (prevFF) run = offset;
        verify(offset - run);
        expected = image[i];
        prevFF = ff;
    }
    const std::size_t end = image.size() * 256;
    if (prevFF) run = end;
    if (late) host.write(wire.flush());
    verify(end - run);
    EXPECT_EQ(verified, static_cast<int>(std::count(blocks.begin(), blocks.end(), 'P')));

    const auto f = flash();
    for (std::size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(Bytes(f.begin() + base + i * 256, f.begin() + base + (i + 1) * 256), image[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Images, HighSpeedJobTest,
    ::testing::Values(RunCase{"Zp6630LateTwoRuns", Family::ZP6630, 0x02, "PPFFPF"},
                      RunCase{"Zp6630LateStartsWithFf", Family::ZP6630, 0x06, "FPFPPP"},
                      RunCase{"Zp6620LateOneBlock", Family::ZP6620, 0x02, "P"},
                      RunCase{"Zp6610HandshakeStillLate", Family::ZP6610, 0x0B, "PFPPFFP"},
                      RunCase{"Zp6620Handshake", Family::ZP6620, 0x03, "PPFFPF"},
                      RunCase{"Zp6640HandshakeEndsWithFf", Family::ZP6640, 0x07, "FPPFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// A trailing run of FF blocks gets a second flush at the end of the job: its byte is
// one the host never reads, so whatever runs next on the same line (the next module
// of a flashless restore, or the image) finds one byte more ahead of its run.
TEST_F(FlashTest, SecondFlushAfterAnFfRunLeavesOneByteOnTheLine) {
    bootChip(Family::ZP6630, "AM29LV320DT");
    const Bytes m = pattern(256, 9), c = pattern(256, 21);
    host.write(cat({setupLink(Family::ZP6630, 0x02), wire.command(0xAA, 0xF0)}));
    host.write(cat({wire.presetProgram(0x3E0000), Wire::burst(m), wire.flush()}));
    EXPECT_EQ(host.read(257), cat({{0x5A}, m}));
    host.write(wire.flush());  // the end of the job: last block was FF
    host.write(cat({wire.presetProgram(0x3F0000), Wire::burst(c), wire.flush()}));
    const Bytes next = host.read(1 + 1 + 256);
    EXPECT_EQ(next, cat({{m.back(), 0xFF}, c}));
}

TEST_F(FlashTest, BurstReadsFollowOneAnotherAndTheHandshakeDoesNotMatter) {
    bootChip(Family::ZP6640, "AM29LV160DT");
    const Bytes image = pattern(0x300, 5);
    board->withLoader([&](zep::sim::FlashLoader& l) {
        std::copy(image.begin(), image.end(), l.cells()->begin() + 0x1F0000);
        return 0;
    });
    host.write(
        cat({setupLink(Family::ZP6640, 0x03), wire.writeByte(0xAAA, 0xF0), wire.presetRead(0x1F0000)}));
    host.write({0xA4, 0xA4, 0xA4});
    EXPECT_EQ(host.read(0x300), image);
    // The normal form sets the address for every block.
    host.write(cat({wire.writeByte(0xAAA, 0xF0), {0x21, 0x80, 0x22, 0x00, 0x23, 0x1F, 0x25, 0xFF, 0xA4}}));
    EXPECT_EQ(host.read(256), Bytes(image.begin() + 0x80, image.begin() + 0x180));
}

TEST_F(FlashTest, SectorEraseTakesTheSectorHoldingTheAddress) {
    bootChip(Family::ZP6620, "AM29LV320DT");
    board->withLoader([](zep::sim::FlashLoader& l) {
        std::fill(l.cells()->begin() + 0x3E0000, l.cells()->end(), 0x00);
        return 0;
    });
    host.write(cat({setupLink(Family::ZP6620, 0x02), wire.writeByte(0xAAA, 0xAA), wire.writeByte(0x555, 0x55),
                    wire.writeByte(0xAAA, 0x80), wire.writeByte(0xAAA, 0xAA), wire.writeByte(0x555, 0x55),
                    wire.writeByte(0x3FC100, 0x30)}));
    ASSERT_EQ(ask(wire.readByte(0), 1).size(), 1u);
    const auto f = flash();
    EXPECT_EQ(f[0x3FBFFF], 0x00);
    EXPECT_EQ(f[0x3FC000], 0xFF);
    EXPECT_EQ(f[0x3FDFFF], 0xFF);
    EXPECT_EQ(f[0x3FE000], 0x00);
}

TEST_F(FlashTest, DirectProgramCyclesAndBitsOnlyFall) {
    bootChip(Family::ZP6620, "MX29LV008T");
    auto program = [&](std::uint32_t a, std::uint8_t d) {
        return cat({wire.writeByte(0xAAA, 0xAA), wire.writeByte(0x555, 0x55), wire.writeByte(0xAAA, 0xA0),
                    wire.writeByte(a, d)});
    };
    host.write(cat({setupLink(Family::ZP6620, 0x02), program(0x4000, 0xF3), program(0x4000, 0x3F)}));
    EXPECT_EQ(ask(wire.readByte(0x4000), 1), (Bytes{0x33}));
}

TEST_F(FlashTest, UpgradeRequestHandsTheBoardToItsLoaderAndTheLinkSetupBack) {
    zep::sim::BoardOptions o;
    o.printRate = 200;
    boot(Family::ZP6630, o);
    EXPECT_FALSE(host.drain(100).empty());
    host.write(byteCarriage({0x64, 0x00}));
    ASSERT_TRUE(board->waitReceived(4, 3000));
    host.drain(50);
    EXPECT_TRUE(host.drain(100).empty());  // the firmware is quiet
    EXPECT_EQ(board->stats().upgradeRequests, 1u);
    EXPECT_EQ(board->stats().commands, 1u);
    host.write({0x00, 0x13, 0x01, 0x00});
    EXPECT_FALSE(host.drain(100).empty());
}

TEST_F(FlashTest, LoaderLinkModeAloneStartsTheLoaderAndTheDataPort) {
    bootChip(Family::ZP6610, "AM29LV320DT");
    // Before: A4 is a plain register read.
    host.write({0x24, 0x77});
    EXPECT_EQ(ask({0xA4}, 1), (Bytes{0x77}));
    EXPECT_TRUE(host.drain(30).empty());
    host.write(cat({setupLink(Family::ZP6610, 0x0A), wire.command(0xAA, 0xF0)}));
    // Now a burst write of one byte (K = 0) at the address after 0xAAAA, late echo.
    host.write({0x24, 0x77});
    EXPECT_EQ(host.read(1), (Bytes{0x5A}));
    EXPECT_EQ(ask(wire.readByte(0x10), 1), (Bytes{0x77}));
    EXPECT_EQ(flash()[0xAAAB], 0x77);
}

TEST_F(FlashTest, VgaSwitchCodeIsRecognisedOnlyWhole) {
    bootChip(Family::ZP6640, "AM29LV320DT");
    host.write({0x7E, 0x56, 0x7E, 0x47, 0x7E, 0x41, 0x7E, 0x21});
    host.write({0x7E, 0x56, 0x7E, 0x47, 0x05, 0x00, 0x7E, 0x41, 0x7E, 0x21});
    EXPECT_EQ(host.readRegister(0x05), 0x00);
    EXPECT_EQ(board->stats().vgaSwitches, 1u);
}

TEST_F(FlashTest, StuckBitShowsInTheEcho) {
    bootChip(Family::ZP6620, "AM29LV320DT");
    board->setStuckBits({{0x20005, 6, false}});
    Bytes block(256, 0xFF);
    block[5] = 0xC0;
    host.write(cat({setupLink(Family::ZP6620, 0x03), wire.command(0xAA, 0xF0)}));
    const Bytes echo = ask(cat({wire.presetProgram(0x20000), Wire::burst(block)}), 256);
    ASSERT_EQ(echo.size(), 256u);
    EXPECT_EQ(echo[5], 0x80);
    EXPECT_EQ(echo[4], 0xFF);
}

TEST_F(FlashTest, FlippedByteOnTheLineAndABoardThatStopsAnswering) {
    bootChip(Family::ZP6620, "AM29LV320DT");
    host.write(setupLink(Family::ZP6620, 0x03));
    ASSERT_TRUE(board->waitReceived(6, 3000));
    zep::sim::LineFaults f;
    f.toHost.skip = 2;
    f.toHost.flipNext = 1;
    f.silentAfter = 9 * 4 + 1;
    board->setFaults(f);
    const Bytes got = ask(cat({wire.readByte(0), wire.readByte(1), wire.readByte(2), wire.readByte(3)}), 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_NE(got[2], 0xFF);
    EXPECT_EQ(got[3], 0xFF);
    EXPECT_TRUE(ask(wire.readByte(0), 1).empty());
}

TEST_F(FlashTest, HangUpMidJobClosesTheLine) {
    bootChip(Family::ZP6620, "AM29LV320DT");
    host.write(setupLink(Family::ZP6620, 0x03));
    ASSERT_TRUE(board->waitReceived(6, 3000));
    zep::sim::LineFaults f;
    f.hangUpAfter = 100;
    board->setFaults(f);
    const std::string before = board->slavePath();
    host.write(cat({wire.presetProgram(0), Wire::burst(pattern(256, 1))}));
    bool hungUp = false;
    for (int i = 0; i < 300 && !hungUp; ++i) {
        pollfd p{host.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        hungUp = (p.revents & POLLHUP) != 0;
        std::uint8_t buf[512];
        if (!hungUp && ::read(host.fd(), buf, sizeof buf) < 0) hungUp = true;
    }
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(board->waitHostConnected(false, 3000));
    EXPECT_EQ(board->withLoader([](zep::sim::FlashLoader& l) { return l.stats().abandonedBursts; }), 1u);
    EXPECT_NE(board->slavePath(), before);
}

// On a paced line a part slower than the line holds the burst back: 64 bytes of
// SST39SF010 at 20 us x 100 each take at least 128 ms, where the line alone needs 6.
TEST_F(FlashTest, PacedBurstWaitsForTheChipsProgramTime) {
    zep::sim::BoardOptions o;
    o.chip = "SST39SF010";
    o.flashTimeScale = 100;
    o.pace = true;
    boot(Family::ZP6620, o);
    host.write(cat({setupLink(Family::ZP6620, 0x03), wire.command(0x55, 0xF0)}));
    ASSERT_EQ(ask(wire.readByte(0), 1), (Bytes{0xFF}));
    const auto start = std::chrono::steady_clock::now();
    const Bytes data = pattern(64, 1);
    host.write(cat({{0x21, 0xFF, 0x22, 0xFF, 0x23, 0xFF, 0x25, 0x3F, 0x24}, data}));
    EXPECT_EQ(host.read(64), data);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// A whole 4 MiB chip written in the high-speed form and read back, unpaced.
TEST_F(FlashTest, FourMebibytesGoOnAndComeBack) {
    bootChip(Family::ZP6640, "AM29LV320DB");
    const std::size_t size = 4u << 20;
    Bytes image = pattern(size, 17);
    host.write(cat({setupLink(Family::ZP6640, 0x03), wire.command(0xAA, 0xF0), wire.presetProgram(0)}));
    Bytes echo;
    for (std::size_t at = 0; at < size; at += 0x10000) {
        Bytes chunk;
        for (std::size_t b = at; b < at + 0x10000; b += 256)
            chunk = cat({chunk, Wire::burst(Bytes(image.begin() + b, image.begin() + b + 256))});
        host.write(chunk);
        const Bytes e = host.read(0x10000);
        ASSERT_EQ(e.size(), 0x10000u);
        ASSERT_TRUE(std::equal(e.begin(), e.end(), image.begin() + at));
    }
    host.write(cat({wire.writeByte(0xAAA, 0xF0), wire.presetRead(0)}));
    for (std::size_t at = 0; at < size; at += 0x10000) {
        host.write(Bytes(256, 0xA4));
        const Bytes r = host.read(0x10000);
        ASSERT_EQ(r.size(), 0x10000u);
        ASSERT_TRUE(std::equal(r.begin(), r.end(), image.begin() + at)) << at;
    }
    EXPECT_EQ(flash(), image);
}

}  // namespace
}  // namespace zepsimtest
