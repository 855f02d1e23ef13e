// Print packets: framing per family, the firmware's own log, flood, stop and resume.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

namespace zepsimtest {
namespace {

using zep::sim::Family;
using zep::sim::PrintPacket;

struct PrintCase {
    const char* name;
    Family family;
    PrintPacket packet;
    Bytes wire;
};
void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, zep::test::familyName(c.family), c.packet.text ? "text" : "bytes",
                                 c.packet.wide ? "wide" : "narrow", c.packet.payload, c.wire);
}

class PrintFramingTest : public BoardTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintFramingTest, InjectedPrintIsFramedForTheFamily) {
    const PrintCase& c = GetParam();
    boot(c.family);
    ASSERT_TRUE(board->injectPrint(c.packet));
    EXPECT_EQ(host.read(c.wire.size()), c.wire);
    EXPECT_EQ(host.readRegister(1), 0x00);  // no padding behind the payload
}

// Defined ahead of kPrintCases, whose rows copy it while they are being initialised.
const Bytes kHello = {'h', 'e', 'l', 'l', 'o', '\n'};

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// clang-format off
const PrintCase kPrintCases[] = {
    {"Zp6620Text8", Family::ZP6620, PrintPacket::line("hello\n"), join({0xB0, 0x06}, kHello)},
    {"Zp6620Text16", Family::ZP6620, PrintPacket::line("hello\n", true), join({0xF0, 0x00, 0x06}, kHello)},
    {"Zp6630Bytes8", Family::ZP6630, PrintPacket::bytes({1, 2, 3}), {0xA0, 0x03, 0x01, 0x02, 0x03}},
    {"Zp6640Bytes16", Family::ZP6640, PrintPacket::bytes({1, 2, 3}, true), {0xE0, 0x00, 0x03, 0x01, 0x02, 0x03}},
    {"Zp6640Empty", Family::ZP6640, PrintPacket::line(""), {0xB0, 0x00}},
    {"Zp6610Text8", Family::ZP6610, PrintPacket::line("hello\n"), join({0xB0, 0x06, 0x00, 0x00}, kHello)},
    {"Zp6610Text16", Family::ZP6610, PrintPacket::line("hello\n", true), join({0xF0, 0x00, 0x06, 0x00}, kHello)},
    {"Zp6610Bytes8", Family::ZP6610, PrintPacket::bytes({1, 2, 3}), {0xA0, 0x03, 0x00, 0x00, 0x01, 0x02, 0x03}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Framing, PrintFramingTest, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardTest, LongPrintTakesA16BitLengthAndTooLongIsRefused) {
    boot(Family::ZP6620);
    // No wide flag is given, yet 300 does not fit an 8-bit length, so the header becomes F0 with
    // 0x012C, high byte first.
    ASSERT_TRUE(board->injectPrint(PrintPacket::line(std::string(300, 'x'))));
    const Bytes got = host.read(3 + 300);
    ASSERT_EQ(got.size(), 303u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), (Bytes{0xF0, 0x01, 0x2C}));

    // 65535 is the largest length two bytes hold. The refused print must send nothing, or the
    // header check below would meet its bytes first.
    EXPECT_FALSE(board->injectPrint(PrintPacket::bytes(Bytes(65536, 0x41))));
    EXPECT_TRUE(board->injectPrint(PrintPacket::bytes(Bytes(65535, 0x41))));
    const Bytes big = host.read(3 + 65535);
    ASSERT_EQ(big.size(), 3u + 65535u);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 3), (Bytes{0xE0, 0xFF, 0xFF}));
    EXPECT_EQ(host.readRegister(1), 0x00);
}

struct Packet {
    bool print = false;
    bool text = false;
    Bytes payload;
};

// A receiver for the test's own use: cuts the stream into packets, and returns
// false when a header makes no sense.
bool cut(Family family, const Bytes& stream, std::vector<Packet>& packets, std::size_t& used) {
    const bool word = family == Family::ZP6610;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::uint8_t h = stream[at];
        Packet p;
        // Below 0x80 the header byte is itself the payload length of a reply: 01 5A carries the
        // single byte 5A.
        std::size_t header = 1, length = h, pad = 0;
        if (h & 0x80) {
            // A print header must have 0x20 set. 0x10 marks text and 0x40 a 16-bit length, so B0
            // is text with a short length and E0 is raw bytes with a long one.
            if (!(h & 0x20)) return false;
            p.print = true;
            p.text = h & 0x10;
            header = (h & 0x40) ? 3 : 2;
            // The length bytes have not all arrived; at stays on the packet's first byte.
            if (at + header > stream.size()) break;
            length = (h & 0x40) ? (stream[at + 1] << 8 | stream[at + 2]) : stream[at + 1];
        }
        if (word) {
            header = 4;
            // Replies are padded to a multiple of four, prints are not: a length of 5 gets 3 pad
            // bytes, a length of 4 none.
            if (!p.print) pad = (4 - length % 4) % 4;
        }
        if (at + header + length + pad > stream.size()) break;
        p.payload.assign(stream.begin() + static_cast<std::ptrdiff_t>(at + header),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + header + length));
        packets.push_back(p);
        at += header + length + pad;
    }
    // Offset of the first byte not yet cut. A caller that drops this many bytes keeps an
    // unfinished tail for the next call. packets is appended to, not cleared here.
    used = at;
    return true;
}

TEST_F(BoardTest, FirmwarePrintsItsLogLinesWithACounter) {
    zep::sim::BoardOptions options;
    options.printRate = 100;
    boot(Family::ZP6630, options);
    Bytes stream;
    std::vector<Packet> packets;
    std::size_t used = 0;
    // The stream is kept whole and cut again from its start after each byte, so packets is cleared
    // first or earlier ones would be counted twice.
    while (packets.size() < 2) {
        const Bytes more = host.read(1, 3000);
        ASSERT_FALSE(more.empty());
        stream.insert(stream.end(), more.begin(), more.end());
        packets.clear();
        ASSERT_TRUE(cut(Family::ZP6630, stream, packets, used));
    }
    ASSERT_TRUE(packets[0].print && packets[0].text);
    EXPECT_EQ(std::string(packets[0].payload.begin(), packets[0].payload.end()), "[SRV] focus ok 0\n");
    EXPECT_EQ(std::string(packets[1].payload.begin(), packets[1].payload.end()), "[NAV] tray open 1\n");
}

class StopLogTest : public BoardTest, public ::testing::WithParamInterface<Family> {};

TEST_P(StopLogTest, StopLogSilencesThePrintsAndResumeBringsThemBack) {
    zep::sim::BoardOptions options;
    options.printRate = 200;
    boot(GetParam(), options);
    auto carry = GetParam() == Family::ZP6610 ? wordCarriage : byteCarriage;
    ASSERT_FALSE(host.read(1).empty());  // the log is running

    host.write(carry({0xFF, 0xF0, 0xF0, 0xF0}));
    // The stop command is four bytes: byte carriage puts a 50 before each, making 8, and word
    // carriage one 30 before the group, making 5.
    ASSERT_TRUE(board->waitReceived(GetParam() == Family::ZP6610 ? 5 : 8, 3000));
    EXPECT_TRUE(board->logStopped());
    EXPECT_FALSE(board->injectPrint(PrintPacket::line("hidden\n")));
    // The first drain discards prints sent before the stop took hold; only the second can show
    // that the log is silent.
    host.drain(100);  // what was already on its way
    EXPECT_TRUE(host.drain(100).empty());

    host.write(carry({0xFF, 0xF1, 0xF1, 0xF1}));
    // The line was silent, so the first byte after resuming starts a packet: B0, text with an
    // 8-bit length.
    const Bytes first = host.read(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], 0xB0);
    EXPECT_FALSE(board->logStopped());
}

INSTANTIATE_TEST_SUITE_P(Families, StopLogTest,
                         ::testing::Values(Family::ZP6610, Family::ZP6620, Family::ZP6630, Family::ZP6640),
                         [](const auto& info) { return zep::test::familyName(info.param); });

class FloodTest : public BoardTest, public ::testing::WithParamInterface<Family> {};

TEST_P(FloodTest, FloodIsWellFramedAndARequestIsStillAnsweredWhole) {
    const Family family = GetParam();
    zep::sim::BoardOptions options;
    options.flood = true;
    boot(family, options);
    // 64 KiB can end inside a packet; cut leaves that tail alone, and used marks where it begins.
    Bytes stream = host.read(64 * 1024);
    ASSERT_EQ(stream.size(), 64u * 1024u);
    std::vector<Packet> packets;
    std::size_t used = 0;
    ASSERT_TRUE(cut(family, stream, packets, used));
    bool wide = false, bytes = false;
    for (const auto& p : packets) {
        // No request has been sent yet, so only prints may appear.
        ASSERT_TRUE(p.print);
        if (p.payload.size() > 255) wide = true;
        if (!p.text) bytes = true;
        if (p.text) {
            EXPECT_EQ(p.payload.back(), '\n');
        }
    }
    EXPECT_TRUE(wide);
    EXPECT_TRUE(bytes);

    // A request in the middle of the flood gets its answer as one packet between prints.
    if (family == Family::ZP6610) {
        board->withMemory([](zep::sim::BoardMemory& m) {
            m.riscReg.set(3, 0x01020304);
            return 0;
        });
        // Eight command bytes go out as two groups, each behind its own 30; the reply carries the
        // register's value high byte first.
        host.write(wordCarriage({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}));
    } else {
        board->withMemory([](zep::sim::BoardMemory& m) {
            m.xdata[0x1234] = 0x5A;
            return 0;
        });
        host.write(byteCarriage({0x00, 0x12, 0x34}));
    }
    // Keep the unfinished tail: without it the next bytes would start mid-packet and cut would
    // take payload for a header.
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(used));
    // Bounds the search at 200 reads of at most 4096 bytes, 800 KiB, so a missing answer fails the
    // test instead of looping on.
    for (int round = 0; round < 200; ++round) {
        const Bytes more = host.read(4096, 1000);
        ASSERT_FALSE(more.empty());
        stream.insert(stream.end(), more.begin(), more.end());
        packets.clear();
        ASSERT_TRUE(cut(family, stream, packets, used));
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(used));
        for (const auto& p : packets) {
            // Prints are skipped; the first other packet decides the test, and its payload must
            // equal the answer exactly.
            if (p.print) continue;
            EXPECT_EQ(p.payload, family == Family::ZP6610 ? Bytes({0x01, 0x02, 0x03, 0x04}) : Bytes({0x5A}));
            return;
        }
    }
    FAIL() << "no answer within the flood";
}

// One family for each framing that cut handles: ZP6610 with four-byte headers, ZP6620 with short
// ones.
INSTANTIATE_TEST_SUITE_P(Families, FloodTest, ::testing::Values(Family::ZP6610, Family::ZP6620),
                         [](const auto& info) { return zep::test::familyName(info.param); });

}  // namespace
}  // namespace zepsimtest
