// zeptool-cli's commands, run in-process against the virtual board.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "common/speeds.h"
#include "e2e_fixture.h"
#include "regmem/registers.h"
#include "support/tempdir.h"

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;
using zep::test::writeFile;

// Adds a probe for tests that run a command on a second thread: they wait until register 0 holds
// the set-up value of the family, 0x12 in the ZP6610 tests and 0x13 in the ZP6620 ones, before
// they act on the board.
class Cli : public CliTest {
protected:
    // The link set-up pairs are the last bytes of every bring-up.
    bool setUpDone(std::uint8_t reg0) const { return board->reg(0) == reg0; }
};

TEST_F(Cli, ReadPrintsTheValueTextAsOneLine) {
    boot(Family::ZP6620);
    // Two unequal bytes make the order visible: by default the low byte is printed first (3412),
    // and --little-endian turns the text into the number itself (1234).
    board->withMemory([](BoardMemory& m) { return m.servo2[0x56] = 0x1234; });
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "3", "56"}), 0) << err.str();
    EXPECT_EQ(out.str(), "3412\n");
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "--little-endian", "read", "3", "0x56"}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "1234\n");
    // Options may also follow the command.
    EXPECT_EQ(run({"read", "3", "56", "--family", "6620", "--port", slave()}), 0) << err.str();
    EXPECT_EQ(out.str(), "3412\n");
}

TEST_F(Cli, ReadOnZP6610IsTheDefaultFamilyWithEightDigits) {
    boot(Family::ZP6610);
    board->withMemory([](BoardMemory& m) {
        // The simulator indexes these registers by word while the command takes a byte address:
        // 0x1004 / 4 = 0x401.
        m.riscReg.set(0x401, 0xAB);
        return 0;
    });
    EXPECT_EQ(run({"--port", slave(), "--little-endian", "read", "0", "1004"}), 0) << err.str();
    EXPECT_EQ(out.str(), "000000AB\n");
}

TEST_F(Cli, ReadAtAnotherSpeedLeavesTheBoardAt115200ForTheNextRun) {
    boot(Family::ZP6640);
    board->withMemory([](BoardMemory& m) { return m.xdata[0x8000] = 0xC3; });
    EXPECT_EQ(
        run({"--port", slave(), "--family", "6640", "--baud", "921600", "--delay", "1", "read", "0", "8000"}),
        0)
        << err.str();
    EXPECT_EQ(out.str(), "C3\n");
    // The run can return while its last speed code is still on the line, so the board is polled
    // rather than read once. The next run names no speed and opens at 115200, so it gets an answer
    // only if the board is back there.
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; }));
    EXPECT_EQ(run({"--port", slave(), "--family", "6640", "read", "0", "8000"}), 0) << err.str();
    EXPECT_EQ(out.str(), "C3\n");
}

// A run opens straight at 115200 and tells the board a speed only where it changes:
// at 115200 the bytes are the link set-up and the request alone; at another speed the
// speed code goes once, the auto-set's register checks follow, and the speed code of
// 115200 ends the run.
TEST_F(Cli, TheSpeedIsToldOnceAndOnlyWhereItChanges) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.xdata[0x1000] = 0x5A; });
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "0", "1000"}), 0) << err.str();
    EXPECT_EQ(out.str(), "5A\n");
    // 00 13 and 01 00 are the set-up pairs. The request then sends the address 0x001000 high byte
    // first, each byte behind a 50: 50 00, 50 10, 50 00.
    EXPECT_EQ(sentText(board->received()), "00 13 01 00 50 00 50 10 50 00");

    // The record keeps growing over both runs; this mark lets the second comparison start at the
    // first byte of the second run.
    const std::size_t from = board->received().size();
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "--baud", "921600", "read", "0", "1000"}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "5A\n");
    // 23 is the length of the expected text below: 2 bytes of speed code, 9 of register checks, 4
    // of set-up, 6 of request and 2 to return to 115200.
    ASSERT_TRUE(board->waitReceived(from + 23, 1000));  // the last speed code may still be on the line
    EXPECT_EQ(sentText(board->received(), from),
              "02 03 00 00 80 01 03 81 01 00 81 00 13 01 00 50 00 50 10 50 00 02 00");
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; }));
}

// Before a flash job the speed is told once, by the hand-over to the loader; the
// worker's own auto-set checks it. (Bringing the link up at the speed first told it
// three times, with a second auto-set, before the job began.)
TEST_F(Cli, AFlashJobAtAnotherSpeedIsToldTheSpeedOnceBeforeTheWorker) {
    boot(Family::ZP6620);
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "--baud", "921600", "flash", "identify"}), 0)
        << out.str() << err.str();
    EXPECT_EQ(out.str(), "LOG: Start to upgrade\nLOG: Init Rs232 ...\nLOG: Flash Type - AMD(AM29LV320DT)\n");
    const auto record = board->received();
    // worker starts at the record's size, meaning not found. The loop stops as soon as it is set,
    // so only speed codes sent before the worker are counted.
    std::size_t codes = 0, worker = record.size();
    for (std::size_t i = 0; i + 3 < record.size() && worker == record.size(); ++i) {
        // Reads ahead of position i. The loop keeps i + 3 inside the record, so offsets up to 3
        // are valid.
        const auto at = [&](std::size_t k) { return record[i + k].sent; };
        // 02 03 is the speed code of 921600. The window moves by single bytes, because the record
        // is a plain stream without marks between commands.
        if (at(0) == 0x02 && at(1) == 0x03) ++codes;
        // The worker's link set-up.
        if (at(0) == 0x00 && at(1) == 0x10 && at(2) == 0x20 && at(3) == 0x02) worker = i;
    }
    // Without this check a missing worker would make the count below cover the whole record and
    // say nothing about the order.
    ASSERT_LT(worker, record.size()) << sentText(record);
    EXPECT_EQ(codes, 1u) << sentText(record, 0, worker);
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; }));
}

// A board left at another speed by a run that could not set it back is found at
// it, set back and then to the speed asked for (the auto-set falls back to 115200 only).
TEST_F(Cli, ABoardLeftAtAnotherSpeedIsFoundThereAndSetBack) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.servo2[0x56] = 0x1234; });
    struct Case {
        // Index into the speed table, not a speed: as the messages show, 0 is 57600, 3 is 460800
        // and 4 is 921600.
        int leftItem;
        const char* baud;
        const char* says;
    };
    const Case cases[] = {
        {4, "230400",
         "zeptool-cli: the link did not come up at 230400, but the board answers at 921600 (left there by a "
         "run "
         "that did not end); setting it back to 115200, then to 230400 (--baud 921600 talks to it at that "
         "speed)\n"},
        {0, "115200",
         "zeptool-cli: no reply at 115200, but the board answers at 57600 (left there by a run that did not "
         "end); "
         "setting it back to 115200 and reading again (--baud 57600 talks to it at that speed)\n"},
        {3, "115200", "but the board answers at 460800"},
    };
    // All cases use the same board. Each one relies on the run before it having returned the board
    // to 115200, which the last check of the loop body makes sure of.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ASSERT_EQ(bringUp(c.leftItem), 0) << err.str();
        const std::uint32_t left = SpeedOfItem(c.leftItem)->baud;
        ASSERT_TRUE(eventually([&] { return board->speed() == left; }));
        // Abandoned as a pulled cable leaves it: nothing sets the board back.
        session->port().close();
        // The order matters: with the port already closed, tearing down the session cannot put a
        // speed code on the line. The assert below confirms that the board is still at the
        // abandoned speed.
        session.reset();
        ASSERT_EQ(board->speed(), left);

        EXPECT_EQ(run({"--port", slave(), "--family", "6620", "--baud", c.baud, "read", "3", "56"}), 0)
            << err.str();
        EXPECT_EQ(out.str(), "3412\n");
        // Part of the message is enough; the third case gives only the middle of it.
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; })) << "set back at exit";
    }
}

TEST_F(Cli, WriteChangesTheBoardAndPrintsNothing) {
    boot(Family::ZP6630);
    EXPECT_EQ(run({"--port", slave(), "--family", "6630", "write", "8", "1000", "CAFEBABE"}), 0) << err.str();
    EXPECT_EQ(out.str(), "");
    // A write prints nothing and may return before the board has taken the last byte, so the
    // memory is polled until the value shows up.
    EXPECT_TRUE(eventually([&] {
        return board->withMemory([](BoardMemory& m) { return m.dram.read32(0x1000); }) == 0xCAFEBABE;
    }));
}

TEST_F(Cli, DottedFormReachesTheDramByteByItsShortAddress) {
    boot(Family::ZP6620);
    // Dotted: 8B A1 A0 D0 and 0B A1 A0; plain: 88 A2 A1 A0 D0 and 08 A2 A1 A0.
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "write", "6", "1234", "5C", "--dotted"}), 0)
        << err.str();
    EXPECT_TRUE(eventually(
        [&] { return board->withMemory([](BoardMemory& m) { return m.dram.read8(0x1234); }) == 0x5C; }));
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "6", "1234", "--dotted"}), 0) << err.str();
    EXPECT_EQ(out.str(), "5C\n");
    // 0x21234 and 0x1234 differ only in A2, the byte the dotted form does not send. If the plain
    // form lost it as well, this read would return the 5C written above.
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "read", "6", "21234"}), 0) << err.str();
    EXPECT_EQ(out.str(), "00\n") << "the plain form reaches the whole address";
}

TEST_F(Cli, SelectorPicksTheRegisterTypeOfTheZP6630SelectedSpaces) {
    boot(Family::ZP6630);
    // 47 S A0 D3 D2 D1 D0 and 48 S A0 00.
    EXPECT_EQ(
        run({"--port", slave(), "--family", "6630", "write", "71", "12", "01020304", "--selector", "3"}), 0)
        << err.str();
    // Code 72 reads back what code 71 wrote, and both need the same selector to reach the same
    // register. The value has four different bytes, so a wrong order would show.
    EXPECT_EQ(run({"--port", slave(), "--family", "6630", "--little-endian", "read", "72", "12", "--selector",
                   "3"}),
              0)
        << err.str();
    EXPECT_EQ(out.str(), "01020304\n");
    // The same address without --selector uses selector 0. Nothing was written there, so zeros
    // prove that the selector took part in the address.
    EXPECT_EQ(run({"--port", slave(), "--family", "6630", "--little-endian", "read", "72", "12"}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "00000000\n") << "selector 0 is another register type";
}

TEST_F(Cli, UsageErrorsGiveStatus2AndSendNothing) {
    boot(Family::ZP6620);
    // The port of a running board, so that the zero count at the end means the words were refused
    // and not that there was nothing to talk to.
    const std::string port = slave();
    struct Case {
        std::vector<std::string> words;
        const char* message;  // part of what stderr says
    };
    // Several entries sit just past a limit: 256 for a space code or selector that ends at 255,
    // nine digits where eight are allowed, and a 0x prefix with no digit behind it. Others are
    // well formed but ask for a space code that the chosen family lacks.
    const Case cases[] = {
        {{}, "subcommand"},
        {{"read", "0"}, "ADDR"},
        {{"read", "x", "1000"}, "CODE must be a decimal space code 0..255, not \"x\""},
        {{"read", "256", "1000"}, "CODE must be"},
        {{"read", "0", "10G0"}, "ADDR must be hexadecimal (1 to 8 digits), not \"10G0\""},
        {{"read", "0", "123456789"}, "ADDR must be hexadecimal"},
        {{"read", "0", "0x"}, "ADDR must be hexadecimal"},
        {{"write", "0", "1000", "zz"}, "DATA must be hexadecimal"},
        {{"--family", "6650", "read", "0", "0"}, "6650"},
        {{"--baud", "9600", "read", "0", "0"}, "9600"},
        {{"--delay", "-1", "read", "0", "0"}, "--delay"},
        {{"--timeout", "soon", "read", "0", "0"}, "--timeout"},
        {{"--bogus", "read", "0", "0"}, "--bogus"},
        {{"monitor", "--seconds", "x"}, "--seconds"},
        {{"--family", "6620", "read", "13", "0"}, "space code 13 read does not exist on ZP6620"},
        {{"--family", "6620", "write", "11", "0", "1"}, "space code 11 write does not exist on ZP6620"},
        {{"read", "2", "0"}, "space code 2 read does not exist on ZP6610"},
        // The 5-byte ZP6610 parser write would lose its data byte in the carriage.
        {{"write", "6", "123456", "7"}, "space code 6 write does not fit the ZP6610 command groups"},
        {{"read", "10", "1234", "--dotted"},
         "space code 10 dotted read does not fit the ZP6610 command groups"},
        {{"--family", "6630", "read", "72", "0", "--selector", "256"}, "--selector"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"--port", port};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // Status 2 marks a wrong command line; failures of the port or the board give 1. Scripts
        // can tell the two apart, so a new check has to pick the right one.
        EXPECT_EQ(run(words), 2) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "") << c.message;
    }
    // The count is never cleared in the loop, so one zero here covers all the cases.
    EXPECT_EQ(board->receivedCount(), 0u);
}

// What the window would quietly change (a length put back to its default, an
// address cut to its space) is refused, naming the limit; nothing reaches the board.
TEST_F(Cli, ArgumentsTheBoardCannotTakeAsGivenAreUsageErrorsNamingTheLimit) {
    boot(Family::ZP6620);
    const std::string port = slave();
    struct Case {
        std::vector<std::string> words;
        const char* message;
        // The default lets most entries leave the family out; only those that need another board
        // type name it as a third value.
        const char* family = "6620";
    };
    // Lengths are decimal and addresses hexadecimal. 10 lies within 4 to 10240 but is no multiple
    // of 4; 2561 is one word over the limit; 12345 means 0x12345 and does not fit 16 bits. The
    // expected texts include the limit, so a changed limit has to be changed here too.
    const Case cases[] = {
        {{"dump", "--type", "DRAM (BYTE)", "0", "20000"},
         "LENGTH 20000 is out of range for \"DRAM (BYTE)\": 4 to 10240 bytes, a multiple of 4"},
        {{"dump", "--type", "DRAM (BYTE)", "0", "10"}, "LENGTH 10 is out of range"},
        {{"dump", "--type", "DRAM (BYTE)", "0", "0"}, "LENGTH must be at least 1"},
        {{"dump", "--type", "RISC  DRAM", "0", "2561"},
         "LENGTH 2561 is out of range for \"RISC  DRAM\": 1 to 2560 words",
         "6610"},
        {{"dump", "--type", "DRAM", "0", "0", "--fast"}, "LENGTH must be at least 1", "6610"},
        {{"dump", "--type", "DRAM (BYTE)", "0x", "4"},
         "ADDR must be hexadecimal (1 to 8 digits), not \"0x\""},
        {{"dump", "--type", "DRAM (BYTE)", "ten", "4"}, "ADDR must be hexadecimal"},
        {{"load", "--type", "DRAM (BYTE)", "0xg", "x.bin"}, "ADDR must be hexadecimal"},
        {{"reg", "read", "12345"},
         "ADDR 12345 is wider than the 16-bit address of \"8032 XDATA\" (at most FFFF)"},
        {{"reg", "read", "0x12345"}, "ADDR 12345 is wider than the 16-bit address"},
        {{"reg", "read", "--type", "8032 IDATA", "100"},
         "ADDR 100 is wider than the 8-bit address of \"8032 IDATA\" (at most FF)"},
        {{"reg", "write", "--type", "8032 IDATA", "1FF", "1"}, "ADDR 1FF is wider than the 8-bit address"},
        {{"--engineering", "reg", "read", "--type", "DRAM (BYTE)", "1.A"}, "ADDR \"1.A\" is not an address"},
        {{"read", "13", "0"},
         "space code 13 read does not exist on ZP6620; the ZP6620 read codes are 0-12, 240"},
        {{"write", "13", "0", "1"},
         "space code 13 write does not exist on ZP6640; the ZP6640 write codes are 0-12",
         "6640"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> words{"--port", port, "--family", c.family};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), 2);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(board->receivedCount(), 0u);
}

// 0x is taken wherever an address is hexadecimal, as read takes it.
TEST_F(Cli, EveryHexadecimalAddressMayBeWrittenWith0x) {
    boot(Family::ZP6620);
    const std::vector<std::string> port = boardWords();
    // Puts the port and family words in front of a command. words is taken by value, so each call
    // extends its own copy and port stays as it is.
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.begin(), port.begin(), port.end());
        return words;
    };
    EXPECT_EQ(run(with({"write", "6", "0x1234", "0x5C"})), 0) << err.str();
    EXPECT_TRUE(eventually(
        [&] { return board->withMemory([](BoardMemory& m) { return m.dram.read8(0x1234); }) == 0x5C; }));
    EXPECT_EQ(run(with({"read", "6", "0X1234"})), 0) << err.str();
    EXPECT_EQ(out.str(), "5C\n");
    EXPECT_EQ(run(with({"--engineering", "reg", "read", "--type", "DRAM (BYTE)", "0x1234"})), 0) << err.str();
    EXPECT_EQ(out.str(), "5C\n");
    // Writes the neighbour of the byte set at 0x1234. The dump below reads both, so these steps
    // depend on each other and on their order.
    EXPECT_EQ(run(with({"--engineering", "reg", "write", "--type", "DRAM (BYTE)", "0x1235", "0x6D"})), 0)
        << err.str();
    EXPECT_TRUE(eventually(
        [&] { return board->withMemory([](BoardMemory& m) { return m.dram.read8(0x1235); }) == 0x6D; }));
    EXPECT_EQ(run(with({"dump", "--type", "DRAM (BYTE)", "0x1234", "4", dir.file("d.bin")})), 0) << err.str();
    std::ifstream in(dir.file("d.bin"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Of the four bytes dumped only the first two were written by this test, 5C at 0x1234 and 6D
    // at 0x1235, so only those are compared.
    EXPECT_EQ(bytes.substr(0, 2), "\x5C\x6D");
    writeFile(dir.file("l.bin"), "\x11\x22\x33\x44");
    EXPECT_EQ(run(with({"load", "--type", "DRAM (BYTE)", "0x2000", dir.file("l.bin")})), 0) << err.str();
    // Asks only whether something arrived at 0x2000; the order of the four bytes is not tested
    // here.
    EXPECT_TRUE(eventually(
        [&] { return board->withMemory([](BoardMemory& m) { return m.dram.read32(0x2000); }) != 0; }));
}

TEST_F(Cli, HelpShowsTheDefaultsTheSpaceCodesAndTheVersion) {
    EXPECT_EQ(run({"--help"}), 0);
    // The equals sign belongs to the default as the help prints it, so a number that merely occurs
    // in a description does not satisfy the search.
    for (const char* shown : {"=6610", "=115200", "=2000", "=4"})
        EXPECT_NE(out.str().find(shown), std::string::npos) << shown << "\n" << out.str();
    EXPECT_EQ(run({"reg", "refresh", "--help"}), 0);
    EXPECT_NE(out.str().find("passes to run"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("1000000]=1\n"), std::string::npos) << out.str();
    for (const bool write : {false, true}) {
        EXPECT_EQ(run({write ? "write" : "read", "--help"}), 0);
        // Goes through the family table itself, so a family added there must also appear in the
        // help of both read and write, with the codes that SpaceCodesText gives for it.
        for (const link::FamilyRow& f : link::kFamilies)
            EXPECT_NE(out.str().find(std::string(f.name) + " " + regmem::SpaceCodesText(f.kind, write)),
                      std::string::npos)
                << out.str();
    }
    EXPECT_EQ(run({"--version"}), 0);
    // ZEP_VERSION is joined to its neighbours by the preprocessor's rule for adjacent literals, so
    // it has to be defined as a quoted string.
    EXPECT_EQ(out.str(), "zeptool-cli " ZEP_VERSION "\n");
    EXPECT_EQ(err.str(), "");
}

// Without --port the settings' port is used and said; settings that name none are
// not guessed from.
TEST_F(Cli, WithoutPortTheSettingsPortIsSaidAndNoneIsRefusedWithTheList) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.idata[0x7F] = 0x81; });
    const std::string ini = dir.file("zeptool.ini");
    // ComPort is a position in the list of ports and not the number in the name: 0 picks the first
    // entry, which is COM5.
    writeFile(ini, "[General]\r\nComPort=0\r\n[Ports]\r\nCOM5=" + slave() + "\r\n");
    EXPECT_EQ(run({"--family", "6620", "read", "1", "7F"}), 0) << err.str();
    EXPECT_EQ(out.str(), "81\n");
    // The notice goes to the error stream, so the standard output holds nothing but the value and
    // can be piped on.
    EXPECT_EQ(err.str(),
              "zeptool-cli: no --port given: using COM5 (" + slave() + "), ComPort of " + ini + "\n");

    // The successful run above did reach the board. Clearing the record here makes the final zero
    // speak for the refused runs alone.
    board->clearReceived();
    // Two ways of naming no port: no ComPort entry at all, and position 3 in a list of one.
    // Neither falls back to the only port there is; it is merely offered in the message.
    for (const std::string& settings : {"[Ports]\r\nCOM5=" + slave() + "\r\n",
                                        "[General]\r\nComPort=3\r\n[Ports]\r\nCOM5=" + slave() + "\r\n"}) {
        writeFile(ini, settings);
        EXPECT_EQ(run({"--family", "6620", "read", "1", "7F"}), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "zeptool-cli: no --port given and " + ini +
                                 " names no port of the list; give --port with one of: COM5 (" + slave() +
                                 ")\n");
    }
    EXPECT_EQ(board->receivedCount(), 0u);
}

TEST_F(Cli, HelpIsStatus0OnStdout) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.str().find("monitor"), std::string::npos);
    EXPECT_EQ(err.str(), "");
}

TEST_F(Cli, NoReplyInTimeIsStatus1) {
    boot(Family::ZP6620);
    sim::LineFaults silent;
    silent.silent = true;
    board->setFaults(silent);
    // At the default speed there is no auto-set, so the silence is first noticed by the read
    // itself, after the 300 ms given here.
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "--timeout", "300", "read", "0", "1000"}), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "zeptool-cli: no reply from the board within 300 ms\n");
}

TEST_F(Cli, FailedAutoSetIsStatus1WithTheLinksMessage) {
    boot(Family::ZP6620);
    sim::LineFaults silent;
    silent.silent = true;
    board->setFaults(silent);
    // A write prints no value, but at a speed other than 115200 the auto-set has to hear from the
    // board first. The silence therefore ends the run there, with the link's own message.
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "--baud", "230400", "write", "0", "0", "1"}), 1);
    EXPECT_EQ(err.str(), "Error: BaudRate AutoSet Fail!!!\n");
}

TEST_F(Cli, PortThatCannotBeOpenedIsStatus1WithTheMessage) {
    EXPECT_EQ(run({"--port", dir.file("ttyNone"), "read", "0", "0"}), 1);
    EXPECT_EQ(err.str(),
              "Error: Unable to open COM port, please check your port settings!\n"
              "zeptool-cli: " +
                  dir.file("ttyNone") + ": device not found\n");
    // A COM name has to be found in the list of ports before anything is opened, so this fails
    // with a different message from the device path above.
    EXPECT_EQ(run({"--port", "COM7", "read", "0", "0"}), 1);
    EXPECT_EQ(err.str(), "zeptool-cli: COM7 not found (see zeptool-cli ports)\n");
    // Neither --port nor any known port. This is status 1, while settings that list ports but
    // choose none are a usage error with status 2.
    EXPECT_EQ(run({"read", "0", "0"}), 1);
    EXPECT_EQ(err.str(), "zeptool-cli: no COM port found\n");
}

TEST_F(Cli, APortNoTransportServesIsStatus1WithItsReason) {
    EXPECT_EQ(run({"--port", "ftp://board:23", "read", "0", "0"}), 1);
    EXPECT_EQ(err.str(),
              "Error: Unable to open ftp://board:23: unknown kind of port (use a device path such as "
              "/dev/ttyUSB0).\n"
              "zeptool-cli: ftp://board:23: unknown kind of port (use a device path such as /dev/ttyUSB0)\n");
    // The scheme is known here but the port number is missing, so the message names the expected
    // form instead of calling the kind of port unknown.
    EXPECT_EQ(run({"--port", "rfc2217://board", "read", "0", "0"}), 1);
    EXPECT_NE(err.str().find("zeptool-cli: rfc2217://board: not HOST:PORT (rfc2217://HOST:PORT or "
                             "socket://HOST:PORT)\n"),
              std::string::npos)
        << err.str();
}

TEST_F(Cli, ComNamesResolveThroughThePortsSection) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.idata[0x7F] = 0x81; });
    writeFile(dir.file("zeptool.ini"), "[General]\r\nComPort=0\r\n[Ports]\r\nCOM5=" + slave() + "\r\n");

    EXPECT_EQ(run({"ports"}), 0) << err.str();
    EXPECT_EQ(out.str(), "COM5\t" + slave() + "\t-\t-\n");
    // The name is matched without regard to case: the settings say COM5.
    EXPECT_EQ(run({"--port", "com5", "--family", "6620", "read", "1", "7F"}), 0) << err.str();
    EXPECT_EQ(out.str(), "81\n");
    // Without --port, the saved ComPort entry, as the GUI chooses.
    EXPECT_EQ(run({"--family", "6620", "read", "1", "7F"}), 0) << err.str();
    EXPECT_EQ(out.str(), "81\n");
}

TEST_F(Cli, SendPutsTheBytesOnTheLineAsTheyAre) {
    boot(Family::ZP6620);
    // 01 5A is a write of board register 1.
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "send", " 01   5a "}), 0) << err.str();
    // The echo shows the bytes as they were parsed, two digits each with a comma between, and not
    // the spacing that was typed.
    EXPECT_EQ(out.str(), "<< 01, 5a\n");
    EXPECT_TRUE(eventually([&] { return board->reg(1) == 0x5A; }));

    std::string tooMany;
    // Thirty-three bytes are more than one send takes. The whole command is refused; sending the
    // first part of it would leave the board with half a message.
    for (int i = 0; i < 33; ++i) tooMany += "11 ";
    // Removes the bytes of the first send and its link set-up, so that the record below belongs to
    // the refused command only.
    board->clearReceived();
    EXPECT_EQ(run({"--port", slave(), "--family", "6620", "send", tooMany}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("nothing was sent"), std::string::npos) << err.str();
    // Refused before the port was opened: nothing reached the board.
    EXPECT_EQ(sentText(board->received()), "");
}

TEST_F(Cli, MonitorPrintsEachLineUntilItsTimeIsUp) {
    boot(Family::ZP6610);
    int status = -1;
    // The command blocks for its two seconds, so it runs on its own thread while the test plays
    // the board. Its status and output are looked at only after the join.
    std::thread cli([&] { status = run({"--port", slave(), "monitor", "--seconds", "2"}); });
    // Prints injected before the link is up could be lost, so the test waits for the set-up value
    // in register 0 first.
    ASSERT_TRUE(eventually([&] { return setUpDone(0x12); }));
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("[NAV] tray open\n")));
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::bytes({0xDE, 0xAD})));
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("done")));
    cli.join();
    EXPECT_EQ(status, 0) << err.str();
    // One line for each packet: a text that brings its own line end gets no second one, a text
    // without one gets it added, and raw bytes are printed as hex with a blank after each.
    EXPECT_EQ(out.str(), "[NAV] tray open\nDE AD \ndone\n");
}

// --timestamps stamps each line as the Log window's "show time stamp" does; --log
// writes the Log window's file for the run: its header, then the same lines.
TEST_F(Cli, MonitorStampsItsLinesAndWritesTheLogWindowsFile) {
    boot(Family::ZP6610);
    int status = -1;
    std::thread cli([&] {
        status = run({"--port", slave(), "monitor", "--seconds", "2", "--timestamps", "--log"});
    });
    ASSERT_TRUE(eventually([&] { return setUpDone(0x12); }));
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("[NAV] tray open\n")));
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("done")));
    cli.join();
    EXPECT_EQ(status, 0) << err.str();
    // The milliseconds are padded with blanks and not zeros, so their first two places may be a
    // blank or a digit: 7 ms ends in two blanks and a 7.
    const std::string stamp = R"(\(\d\d:\d\d:\d\d\.[ \d]{2}\d\))";
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(stamp + R"(\[NAV\] tray open\n)" + stamp + "done\n")))
        << out.str();
    std::smatch m;
    const std::string said = err.str();
    ASSERT_TRUE(std::regex_match(
        said, m, std::regex("zeptool-cli: logging to (.*ZepLog_\\d\\d_\\d\\d_\\d\\d\\.txt)\n")))
        << said;
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the ZepLog folder under the test directory.
    EXPECT_EQ(m[1].str().rfind(dir.file("ZepLog/ZepLog_"), 0), 0u) << m[1];
    const std::string file = zep::test::readFile(m[1].str());
    // The header starts with an empty line, then the start time with a date that has no blanks,
    // and a rule of 47 dashes.
    EXPECT_TRUE(std::regex_match(file, std::regex(R"(\nLog start : \d\d:\d\d:\d\d, \S+\n-{47}\n)" + stamp +
                                                  R"(\[NAV\] tray open\n)" + stamp + "done\n")))
        << file;
    // The end of the file must equal the printed text, stamps included. Each line is therefore
    // stamped once for both; taking the time separately for the file could differ by a
    // millisecond.
    EXPECT_EQ(file.substr(file.size() - out.str().size()), out.str());
}

// A log file that cannot be had ends the run before the board is touched.
TEST_F(Cli, MonitorWithALogThatCannotBeWrittenTouchesNoBoard) {
    boot(Family::ZP6610);
    // A plain file where the log folder belongs makes the folder impossible to create, even for a
    // user whom file permissions would not stop.
    writeFile(dir.file("ZepLog"), "not a folder");
    EXPECT_EQ(run({"--port", slave(), "monitor", "--seconds", "1", "--log"}), 1);
    EXPECT_NE(err.str().find("zeptool-cli: the log file cannot be written: "), std::string::npos)
        << err.str();
    EXPECT_EQ(zep::test::readFile(dir.file("ZepLog")), "not a folder");
    // Not even the link set-up was sent, so the log has to be opened before the link is brought
    // up.
    EXPECT_TRUE(board->received().empty());
}

// The default family is ZP6610: a ZP6620 board's prints do not fit its framing. The
// tool says once, on the error stream, what the board seems to be, and keeps the
// family it was given.
TEST_F(Cli, ABoardOfAnotherFamilyIsNamedOnceOnTheErrorStream) {
    boot(Family::ZP6620);
    for (const char* family : {"6610", "6620"}) {
        SCOPED_TRACE(family);
        int status = -1;
        // The same board serves both passes and its count keeps growing, so the set-up of this
        // pass shows as growth over the starting value and not as a count above zero.
        const std::size_t before = board->receivedCount();
        // On ZP6610 the run's log file is written too: the hint goes into it as well.
        const bool zp6610 = std::string(family) == "6610";
        std::thread cli([&] {
            std::vector<std::string> words{"--port",  slave(),     "--family", family,
                                           "monitor", "--seconds", "2"};
            if (zp6610) words.push_back("--log");
            status = run(words);
        });
        ASSERT_TRUE(eventually([&] { return board->receivedCount() > before; }));
        // Several packets in a row: they give the tool something to judge the framing by, and they
        // would also expose a hint that is repeated for each packet.
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(board->injectPrint(
                sim::PrintPacket::line("[SRV] focus ok, pass " + std::to_string(i) + "\n")));
        cli.join();
        const std::string e = err.str();
        const std::string hint =
            "zeptool-cli: The board seems to be a ZP6620, ZP6630 or ZP6640, not a ZP6610: its packets are "
            "byte-framed. Choose its family.\n";
        if (std::string(family) == "6610") {
            EXPECT_NE(e.find(hint), std::string::npos) << e;
            // The first and the last place where the hint is found are the same, so it occurs
            // exactly once.
            EXPECT_EQ(e.find(hint), e.rfind(hint)) << "said once: " << e;
            EXPECT_EQ(out.str().find("seems to be"), std::string::npos) << "not among the board's lines";
            std::smatch m;
            ASSERT_TRUE(std::regex_search(e, m, std::regex("logging to (\\S+)\n"))) << e;
            // In the log file the hint stands without the program's name, so that prefix is cut
            // off before the search.
            EXPECT_NE(zep::test::readFile(m[1].str()).find(hint.substr(std::string("zeptool-cli: ").size())),
                      std::string::npos);
        } else {
            EXPECT_EQ(status, 0) << e;
            // With the right family the prints decode normally: no hint appears, and the last of
            // the eight lines reaches the output.
            EXPECT_EQ(e.find("seems to be"), std::string::npos) << e;
            EXPECT_NE(out.str().find("[SRV] focus ok, pass 7"), std::string::npos) << out.str();
        }
    }
}

TEST_F(Cli, MonitorEndsAtInterrupt) {
    boot(Family::ZP6620);
    int status = -1;
    // Without --seconds the monitor has no end of its own; only the interrupt flag set below lets
    // the join return.
    std::thread cli([&] { status = run({"--port", slave(), "--family", "6620", "monitor"}); });
    ASSERT_TRUE(eventually([&] { return setUpDone(0x13); }));
    interrupted = true;
    cli.join();
    // An interrupt is the normal way to end a monitor, so the status is 0, whereas a script run
    // cut short in the same way gives 1.
    EXPECT_EQ(status, 0) << err.str();
    // At 115200 throughout: the link set-up alone, and no speed code to return the
    // board to a speed it never left. The pairs were written before the interrupt;
    // the board may still be taking the last of them off the line.
    ASSERT_TRUE(board->waitReceived(4, 1000));
    EXPECT_EQ(sentText(board->received()), "00 13 01 00");
}

TEST_F(Cli, PulledCableEndsMonitorWithStatus1) {
    boot(Family::ZP6620);
    // The name is taken before the line is hung up, since the error message checked at the end has
    // to start with it.
    const std::string device = slave();
    int status = -1;
    std::thread cli([&] { status = run({"--port", device, "--family", "6620", "monitor"}); });
    ASSERT_TRUE(eventually([&] { return setUpDone(0x13); }));
    board->hangUp();
    cli.join();
    EXPECT_EQ(status, 1);
    // Only the beginning is compared: the program's name and the device. The reason that follows
    // is left open.
    EXPECT_EQ(err.str().rfind("zeptool-cli: " + device + ": ", 0), 0u) << err.str();
}

}  // namespace
}  // namespace zep::e2e
