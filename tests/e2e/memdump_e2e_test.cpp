// zeptool-cli dump and load against the virtual board: every family and path, the
// files they write, loads read back through the register reads, and the ways a
// transfer ends early (Cancel, a pulled cable, a board that stops, a short file).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "e2e_fixture.h"
#include "regmem/dram_workers.h"
#include "support/tempdir.h"

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;
using Bytes = std::vector<std::uint8_t>;

class Dump : public CliTest {
protected:
    // zeptool-cli with these words on the board booted.
    int run(const std::vector<std::string>& words) {
        std::vector<std::string> args = boardWords();
        // The 8032 families' DelayLen pacing only slows the tests down.
        if (family_ == Family::ZP6630 || family_ == Family::ZP6640) args.insert(args.end(), {"--delay", "0"});
        args.insert(args.end(), words.begin(), words.end());
        return CliTest::run(args);
    }
    Bytes fileBytes(const std::string& name) {
        std::ifstream in(dir.file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const std::string& name, const std::string& content) {
        std::ofstream(dir.file(name), std::ios::binary) << content;
    }
    // A board at 115200 (brought up once, the session gone again) that then answers
    // nothing at all.
    void bootSilent(Family family) {
        boot(family);
        ASSERT_EQ(bringUp(), 0);
        session.reset();
        sim::LineFaults silent;
        silent.silent = true;
        board->setFaults(silent);
    }
    // Until the board is well into a stream (a few thousand bytes sent).
    void waitStreaming(std::uint64_t bytes = 4000) {
        for (int i = 0; i < 20000 && board->sentCount() < bytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static Bytes pattern(std::size_t n, int mul = 7) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * mul + 1);
        return b;
    }
};

struct DumpCase {
    const char* name;
    Family family;
    const char* type;
    const char* address;
    const char* length;
    bool fast;
    std::uint32_t memoryAddress;  // where the pattern lies in board memory
    int space;                    // 0 DRAM, 1 XDATA, 2 ADSP TXC, 3 EEPROM device 0x50
    std::size_t fileBytes;
};

class DumpPaths : public Dump, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpPaths, TheFileHoldsTheMemoryInAddressOrder) {
    const DumpCase& c = GetParam();
    boot(c.family);
    const Bytes want = pattern(c.fileBytes);
    board->withMemory([&](BoardMemory& m) {
        for (std::size_t i = 0; i < want.size(); ++i) {
            const std::uint32_t a = c.memoryAddress + static_cast<std::uint32_t>(i);
            if (c.space == 0) m.dram.write8(a, want[i]);
            if (c.space == 1) m.xdata[a & 0xFFFF] = want[i];
            if (c.space == 2) m.adspDram[2].write8(a, want[i]);
            if (c.space == 3) m.eeprom.write8((0x50u << 16) | a, want[i]);
        }
        return 0;
    });
    std::vector<std::string> words{"dump", "--type", c.type, c.address, c.length, dir.file("d.bin")};
    if (c.fast) words.push_back("--fast");
    EXPECT_EQ(run(words), 0) << err.str();
    EXPECT_EQ(fileBytes("d.bin"), want);
}

// clang-format off
const DumpCase kDumpCases[] = {
    {"Zp6610RiscDram", Family::ZP6610, "RISC  DRAM", "1000", "16", false, 0x1000, 0, 64},
    {"Zp6610DramBlock", Family::ZP6610, "DRAM", "2000", "2560", false, 0x2000, 0, 10240},
    {"Zp6610Eeprom", Family::ZP6610, "EEPROM", "20", "40", false, 0x20, 3, 40},
    {"Zp6610FastDram", Family::ZP6610, "DRAM", "4000", "65536", true, 0x4000, 0, 262144},
    {"Zp6620Xdata", Family::ZP6620, "8032 XDATA", "1000", "32", false, 0x1000, 1, 32},
    {"Zp6620DramByte", Family::ZP6620, "DRAM (BYTE)", "3000", "20", false, 0x3000, 0, 20},
    {"Zp6630DramDword", Family::ZP6630, "DRAM (DWORD)", "800", "64", false, 0x800, 0, 64},
    {"Zp6630FastDramByte", Family::ZP6630, "DRAM (BYTE)", "10000", "300000", true, 0x10000, 0, 300000},
    {"Zp6630FastAdspTxc", Family::ZP6630, "ADSP DRAM (TXC)", "100", "1000", true, 0x100, 2, 1000},
    {"Zp6640FastDramDword", Family::ZP6640, "DRAM (DWORD)", "0", "4096", true, 0, 0, 4096},
    {"Zp6640Xdata", Family::ZP6640, "8032 XDATA", "FF00", "256", false, 0xFF00, 1, 256},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cases, DumpPaths, ::testing::ValuesIn(kDumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dump, WithoutAFileBothGridsArePrinted) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) {
        m.xdata[0x10] = 0x41;
        m.xdata[0x11] = 0x0A;
        return 0;
    });
    ASSERT_EQ(run({"dump", "--type", "8032 XDATA", "10", "4"}), 0) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find(" 00 410A0000"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 A ."), std::string::npos) << text;
    // Types outside the family's list are refused before the port is touched.
    EXPECT_EQ(run({"dump", "--type", "DRAM", "0", "4"}), 2);
    EXPECT_NE(err.str().find("\"8032 XDATA\""), std::string::npos);
    EXPECT_EQ(run({"dump", "--type", "SRV TYPE 1", "0", "4"}), 2);
    EXPECT_NE(err.str().find("Tips: Please Select Other Items"), std::string::npos);
}

TEST_F(Dump, LoadThenRegisterReadsShowTheLoadedBytes) {
    boot(Family::ZP6620);
    writeFile("a.bin", "\x11\x22\x33\x44\x55");
    ASSERT_EQ(run({"load", "--type", "DRAM (BYTE)", "3000", dir.file("a.bin")}), 0) << err.str();
    ASSERT_EQ(run({"read", "6", "3004"}), 0) << err.str();
    EXPECT_EQ(out.str(), "55\n");
    writeFile("b.hex", "de ad\nbe ef");
    ASSERT_EQ(run({"load", "--type", "DRAM (DWORD)", "3100", dir.file("b.hex"), "--length", "2"}), 0)
        << err.str();
    ASSERT_EQ(run({"dump", "--type", "DRAM (DWORD)", "3100", "4", dir.file("back.bin")}), 0) << err.str();
    // One word a number, each at the next byte address: the second overlaps the first.
    EXPECT_EQ(fileBytes("back.bin"), (Bytes{0xDE, 0xAD, 0, 0}));
    // Loading into a type the family cannot load is refused.
    EXPECT_EQ(run({"load", "--type", "8032 XDATA", "0", dir.file("a.bin")}), 2);
}

TEST_F(Dump, Zp6610LoadsWordsAndEepromBytes) {
    boot(Family::ZP6610);
    writeFile("w.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    ASSERT_EQ(run({"load", "--type", "RISC  DRAM", "400", dir.file("w.bin")}), 0) << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read32(0x1004); }), 0x05060708u);
    writeFile("e.bin", "AB");
    ASSERT_EQ(run({"load", "--type", "EEPROM", "30", dir.file("e.bin")}), 0) << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.eeprom.read8((0x50u << 16) | 0x31); }), 'B');
    writeFile("x.hex", "41");
    EXPECT_EQ(run({"load", "--type", "RISC  DRAM", "0", dir.file("x.hex")}), 1);
    EXPECT_NE(err.str().find("The .Hex data format is NOT available on ZP6610 !"), std::string::npos);
}

TEST_F(Dump, Zp6630FastLoadSendsTwelveTwelveAndSixThenReadsBack) {
    boot(Family::ZP6630);
    const Bytes data = pattern(30, 5);
    writeFile("l.bin", std::string(data.begin(), data.end()));
    ASSERT_EQ(run({"load", "--type", "8032 XDATA", "2000", dir.file("l.bin"), "--length", "30"}), 0)
        << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.chunks; }), 3u);
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.total; }), 30u);
    ASSERT_EQ(run({"dump", "--type", "DRAM (BYTE)", "2000", "30", dir.file("r.bin"), "--fast"}), 0)
        << err.str();
    EXPECT_EQ(fileBytes("r.bin"), data);
    // A length of 8 with the same file: one chunk of 8 bytes in file order.
    board->withMemory([](BoardMemory& m) {
        m.dram.write32(0x2100, 0);
        m.dram.write32(0x2104, 0);
        return 0;
    });
    ASSERT_EQ(run({"load", "--type", "DRAM (BYTE)", "2100", dir.file("l.bin"), "--length", "8"}), 0);
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.chunks; }), 4u);
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read8(0x2107); }), data[7]);
}

TEST_F(Dump, Zp6630LoadWithoutTheStartByteFails) {
    writeFile("l.bin", "0123456789");
    ASSERT_NO_FATAL_FAILURE(bootSilent(Family::ZP6630));
    EXPECT_EQ(run({"load", "--type", "DRAM (BYTE)", "0", dir.file("l.bin")}), 1);
    EXPECT_NE(err.str().find("Transmit Fail!!"), std::string::npos) << err.str();
}

// A load that would send nothing fails and says so; a file that cannot be opened is
// named, with the "Error: " of its message box written once.
TEST_F(Dump, ALoadOfNothingFailsAndSaysSo) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.dram.write32(0x3000, 0xA5A5A5A5); });
    writeFile("e.bin", "");
    writeFile("e.hex", "");
    writeFile("blank.hex", " \r\n\t\n");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"e.bin", "Error: The file @ holds no bytes: nothing was loaded.\n"},
        {"e.hex", "Error: The file @ holds no numbers: nothing was loaded.\n"},
        {"blank.hex", "Error: The file @ holds no numbers: nothing was loaded.\n"},
        {"gone.bin", "Error: Can't Open File @\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string expected = c.message;
        expected.replace(expected.find('@'), 1, dir.file(c.file));
        EXPECT_EQ(run({"load", "--type", "DRAM (BYTE)", "3000", dir.file(c.file)}), 1);
        EXPECT_EQ(err.str(), expected);
    }
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read32(0x3000); }), 0xA5A5A5A5u);

    // The ZP6630 fast load of an empty file sends no start request.
    boot(Family::ZP6630);
    EXPECT_EQ(run({"load", "--type", "DRAM (BYTE)", "2000", dir.file("e.bin"), "--fast"}), 1);
    EXPECT_NE(err.str().find("The file " + dir.file("e.bin") + " holds no bytes: nothing was loaded."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.starts; }), 0u);
}

// The length asked for is at most what goes: a smaller file loads whole, the run
// says how much the file gave and succeeds.
TEST_F(Dump, Zp6630FastLoadOfAFileSmallerThanTheLengthLoadsItWhole) {
    boot(Family::ZP6630);
    writeFile("s.bin", "0123456789");
    board->withMemory([](BoardMemory& m) { return m.dram.write32(0x2008, 0xA5A5A5A5); });
    EXPECT_EQ(run({"load", "--type", "DRAM (BYTE)", "2000", dir.file("s.bin"), "--length", "256", "--fast"}),
              0)
        << err.str();
    EXPECT_NE(err.str().find("The file " + dir.file("s.bin") +
                             " gave 10 of the 256 bytes asked for: 10 bytes were loaded."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.total; }), 10u);
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dramLoad.chunks; }), 1u);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(board->withMemory([i](BoardMemory& m) { return m.dram.read8(0x2000 + i); }), '0' + i) << i;
    // Past the file the memory stays as it was.
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read8(0x200A); }), 0xA5);
}

// A file that ends inside a word, its length the default: the whole words are
// loaded and the load says where the file ends, on ZP6610 (words) as on ZP6620 (bytes).
struct PartialWordCase {
    const char* name;
    Family family;
    const char* type;
    const char* address;
    std::uint32_t firstWord;  // byte address on the board
};

class PartialLastWord : public Dump, public ::testing::WithParamInterface<PartialWordCase> {};

TEST_P(PartialLastWord, TheWholeWordsAreLoadedAndTheLoadSaysWhereTheFileEnds) {
    const PartialWordCase& c = GetParam();
    boot(c.family);
    writeFile("p.bin", std::string("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA", 10));
    board->withMemory([&](BoardMemory& m) { return m.dram.write32(c.firstWord + 8, 0xA5A5A5A5); });
    EXPECT_EQ(run({"load", "--type", c.type, c.address, dir.file("p.bin")}), 1);
    EXPECT_NE(err.str().find("The file " + dir.file("p.bin") +
                             " ends after 10 bytes: the load stopped after 2 of 3 writes."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(board->withMemory([&](BoardMemory& m) { return m.dram.read32(c.firstWord); }), 0x11223344u);
    EXPECT_EQ(board->withMemory([&](BoardMemory& m) { return m.dram.read32(c.firstWord + 4); }), 0x55667788u);
    EXPECT_EQ(board->withMemory([&](BoardMemory& m) { return m.dram.read32(c.firstWord + 8); }), 0xA5A5A5A5u);
}

const PartialWordCase kPartialWordCases[] = {
    {"Zp6610RiscDram", Family::ZP6610, "RISC  DRAM", "400", 0x1000},
    {"Zp6620DramDword", Family::ZP6620, "DRAM (DWORD)", "3100", 0x3100},
};
INSTANTIATE_TEST_SUITE_P(Cases, PartialLastWord, ::testing::ValuesIn(kPartialWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dump, ShortFileStopsTheLoadAndSaysSo) {
    boot(Family::ZP6640);
    writeFile("s.bin", "\x01\x02\x03");
    EXPECT_EQ(run({"load", "--type", "DRAM (BYTE)", "500", dir.file("s.bin"), "--length", "10"}), 1);
    EXPECT_NE(err.str().find("ends after 3 bytes: the load stopped after 3 of 10 writes"), std::string::npos)
        << err.str();
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.dram.read8(0x502); }), 3);
}

TEST_F(Dump, HangUpMidStreamEndsWithAMessageAndKeepsWhatWasRead) {
    sim::BoardOptions o;
    o.pace = true;
    boot(Family::ZP6640, o);
    const Bytes want = pattern(1 << 20);
    board->withMemory([&](BoardMemory& m) {
        for (std::size_t i = 0; i < want.size(); ++i) m.dram.write8(static_cast<std::uint32_t>(i), want[i]);
        return 0;
    });
    writeFile("h.bin", "old");
    std::thread puller([&] {
        waitStreaming();
        board->hangUp(100);
    });
    EXPECT_EQ(run({"dump", "--type", "DRAM (BYTE)", "0", "1048576", dir.file("h.bin"), "--fast"}), 1);
    puller.join();
    EXPECT_NE(err.str().find("The port failed"), std::string::npos) << err.str();
    // What was read is beside the old file, which stays as it was.
    EXPECT_NE(err.str().find("The bytes read are in " + dir.file("h.bin.partial") + ", and the file " +
                             dir.file("h.bin") + " was left as it was."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(fileBytes("h.bin"), (Bytes{'o', 'l', 'd'}));
    const Bytes got = fileBytes("h.bin.partial");
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

TEST_F(Dump, Zp6610CancelSavesTheBytesReceived) {
    sim::BoardOptions o;
    o.pace = true;
    boot(Family::ZP6610, o);
    board->withMemory([](BoardMemory& m) { return m.dram.write32(0, 0x44332211); });
    std::thread stopper([&] {
        waitStreaming();
        interrupted.store(true);
    });
    EXPECT_EQ(run({"dump", "--type", "DRAM", "0", "1000000", dir.file("c.bin"), "--fast"}), 1);
    stopper.join();
    // Cut short: the bytes go to c.bin.partial, and no c.bin stands for the memory.
    EXPECT_TRUE(fileBytes("c.bin").empty());
    const Bytes got = fileBytes("c.bin.partial");
    ASSERT_GT(got.size(), 4u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // The count of bytes received; an unfinished last word is in the file whole, with
    // the message naming its fill.
    const std::size_t at = err.str().find("Dram dump ");
    ASSERT_NE(at, std::string::npos) << err.str();
    const std::size_t received = std::stoul(err.str().substr(at + 10));
    EXPECT_EQ(got.size(), (received + 3) / 4 * 4);
    EXPECT_NE(err.str().find("Dram dump " + std::to_string(received) + " bytes to file!!"), std::string::npos)
        << err.str();
    const std::size_t fill = got.size() - received;
    EXPECT_EQ(err.str().find("are zero fill") != std::string::npos, fill > 0) << err.str();
    if (fill > 0) {
        EXPECT_NE(err.str().find("The last word came with " + std::to_string(4 - fill) + " of its 4 bytes"),
                  std::string::npos)
            << err.str();
    }
    EXPECT_NE(err.str().find("they are in " + dir.file("c.bin.partial") + ", and the file " +
                             dir.file("c.bin") + " was left as it was."),
              std::string::npos)
        << err.str();
}

TEST_F(Dump, RegisterDumpCutByAHangUpKeepsWhatWasReadAndTickPacingStillDumps) {
    sim::BoardOptions o;
    o.pace = true;
    boot(Family::ZP6620, o);
    const Bytes want = pattern(2048, 3);
    board->withMemory([&](BoardMemory& m) {
        for (std::size_t i = 0; i < want.size(); ++i)
            m.dram.write8(0x8000 + static_cast<std::uint32_t>(i), want[i]);
        return 0;
    });
    std::thread puller([&] {
        waitStreaming(400);  // about 150 replies of 2 bytes
        board->hangUp(100);
    });
    EXPECT_EQ(run({"dump", "--type", "DRAM (BYTE)", "8000", "2048", dir.file("r.bin")}), 1);
    puller.join();
    EXPECT_NE(err.str().find("the port failed after"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("bytes read are in " + dir.file("r.bin.partial") + "; " + dir.file("r.bin") +
                             " was left as it was"),
              std::string::npos)
        << err.str();
    EXPECT_TRUE(fileBytes("r.bin").empty());
    const Bytes got = fileBytes("r.bin.partial");
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));

    // With ReplyPacedDump=0 the next request waits for the poll tick; the dump is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the board is back on its new line
    writeFile("zeptool.ini", "[General]\nReplyPacedDump=0\n");
    ASSERT_EQ(run({"dump", "--type", "DRAM (BYTE)", "8000", "8", dir.file("t.bin")}), 0) << err.str();
    EXPECT_EQ(fileBytes("t.bin"), Bytes(want.begin(), want.begin() + 8));
}

TEST_F(Dump, ABoardThatStopsLeavesTheOldFileWhenNothingCame) {
    writeFile("keep.bin", "precious");
    ASSERT_NO_FATAL_FAILURE(bootSilent(Family::ZP6630));
    EXPECT_EQ(run({"dump", "--type", "DRAM (BYTE)", "0", "100", dir.file("keep.bin"), "--fast"}), 1);
    EXPECT_NE(err.str().find("Cannot read message 0 !!"), std::string::npos) << err.str();
    EXPECT_NE(
        err.str().find("Cannot read message 0 !! The file " + dir.file("keep.bin") + " was left as it was."),
        std::string::npos)
        << err.str();
    EXPECT_EQ(fileBytes("keep.bin"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
}

TEST_F(Dump, AFastDumpCancelledBeforeAnyByteLeavesTheOldFileAndSaysSo) {
    writeFile("keep.bin", "precious");
    ASSERT_NO_FATAL_FAILURE(bootSilent(Family::ZP6630));
    // Ctrl-C already pressed: the stop reaches the worker as soon as it started, before
    // it asked for the stream.
    interrupted.store(true);
    EXPECT_EQ(run({"dump", "--type", "DRAM (BYTE)", "0", "100", dir.file("keep.bin"), "--fast"}), 1);
    EXPECT_NE(err.str().find("DRAM dump cancelled before any byte arrived; the file " + dir.file("keep.bin") +
                             " was left as it was."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(sentText(board->received()).find("50 66"), std::string::npos);
    EXPECT_EQ(err.str().find("holds them"), std::string::npos) << err.str();
    EXPECT_EQ(fileBytes("keep.bin"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
}

// The ZP6610 block read ends before its first byte: the user's file is left alone.
class Zp6610NothingCame : public Dump, public ::testing::WithParamInterface<bool> {};

TEST_P(Zp6610NothingCame, TheOldFileStaysAsItWasAndTheMessageSaysSo) {
    const bool hangUp = GetParam();
    writeFile("keep.bin", "precious");
    ASSERT_NO_FATAL_FAILURE(bootSilent(Family::ZP6610));
    // The longest length there is: 2^32 - 1 words.
    const Bytes request{0x30, 0x00, 0x00, 0x00, 0x09, 0x30, 0x00, 0x00,
                        0x00, 0x00, 0x30, 0xFF, 0xFF, 0xFF, 0xFF};
    std::thread ender([&] {
        for (int i = 0; i < 10000; ++i) {
            const std::vector<sim::RxByte> got = board->received();
            if (got.size() >= request.size() &&
                std::equal(request.begin(), request.end(),
                           got.end() - static_cast<std::ptrdiff_t>(request.size()),
                           [](std::uint8_t b, const sim::RxByte& r) { return b == r.sent; }))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (hangUp)
            board->hangUp(100);
        else
            interrupted.store(true);
    });
    EXPECT_EQ(run({"dump", "--type", "DRAM", "0", "4294967295", dir.file("keep.bin"), "--fast"}), 1);
    ender.join();
    const std::string how = hangUp ? "Dram dump stopped: the port failed (" : "Dram dump cancelled before";
    EXPECT_NE(err.str().find(how), std::string::npos) << err.str();
    EXPECT_NE(
        err.str().find("before any byte arrived; the file " + dir.file("keep.bin") + " was left as it was."),
        std::string::npos)
        << err.str();
    EXPECT_EQ(fileBytes("keep.bin"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
}

INSTANTIATE_TEST_SUITE_P(Ends, Zp6610NothingCame, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HangUp" : "Cancel"; });

// The ZP6630 fast load against a board that does not take some chunks: each is sent
// again, up to eleven times, and lands once at its own address.
struct RetryCase {
    const char* name;
    std::uint32_t notTaken;  // chunks in a row the board does not take, from the second on
    bool complete;
};

class FastLoadRetry : public Dump, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FastLoadRetry, ChunksNotTakenAreSentAgainUpToElevenTimes) {
    const RetryCase& c = GetParam();
    boot(Family::ZP6630);
    const Bytes data = pattern(36, 11);
    writeFile("r.bin", std::string(data.begin(), data.end()));
    ASSERT_EQ(bringUp(), 0);
    regmem::DramWorker worker(session->link());
    regmem::FastDramJob job;
    job.transferMode = 1;
    job.address = 0x7000;
    job.length = 36;
    job.fileName = dir.file("r.bin");
    job.ackWaitMs = 300;  // the board answers a chunk it took within a few milliseconds
    std::atomic<bool> done{false};
    regmem::DramResult result;
    regmem::DramCallbacks cb;
    cb.progress = [&](std::uint64_t p) {
        // After the first chunk, the board stops taking chunks for a while.
        if (p > 0 && p < 100)
            board->withMemory([&](BoardMemory& m) {
                if (m.dramLoad.chunks == 1 && m.dramLoad.dropped == 0) m.dramLoad.dropAcks = c.notTaken;
                return 0;
            });
    };
    cb.finished = [&](const regmem::DramResult& r) {
        result = r;
        done.store(true);
    };
    ASSERT_TRUE(worker.startFast(job, cb));
    for (int i = 0; i < 60000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done.load());
    worker.join();
    EXPECT_EQ(result.complete, c.complete);
    const auto [chunks, dropped] =
        board->withMemory([](BoardMemory& m) { return std::pair(m.dramLoad.chunks, m.dramLoad.dropped); });
    EXPECT_EQ(dropped, std::min<std::uint32_t>(c.notTaken, 11));
    // Memory as a word-wise load stores it: each group of four in file order.
    const std::size_t stored = c.complete ? 36 : 12;
    EXPECT_EQ(chunks, stored / 12);
    board->withMemory([&](BoardMemory& m) {
        for (std::size_t i = 0; i < 36; ++i)
            EXPECT_EQ(m.dram.read8(0x7000 + static_cast<std::uint32_t>(i)), i < stored ? data[i] : 0) << i;
        return 0;
    });
    if (c.complete) {
        EXPECT_TRUE(result.messages.empty());
    } else {
        ASSERT_FALSE(result.messages.empty());
        EXPECT_EQ(result.messages[0].text, "Transmit Fail!!");
        EXPECT_EQ(result.bytes, 12u);
    }
}

const RetryCase kRetryCases[] = {
    // Every chunk not taken costs a real acknowledgement time-out against the board: the
    // count of attempts, up to the eleventh and the failure after it, is the worker
    // test's on the fake port and the test clock.
    {"ThreeNotTakenStillLoadsItAll", 3, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, FastLoadRetry, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::e2e
