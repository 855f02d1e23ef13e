// zeptool-cli reg against the virtual board: every address form of Register Access,
// the variable selection through the shipped maps, and a saved refresh table run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "e2e_fixture.h"

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;

// Runs the command-line tool inside the test process and checks its exit status, its two output
// streams and the memory of a simulated board. A test first boots one family, then plants values
// through withMemory or lets the tool write them, and reads them back from the other side. Writes
// that get no answer are polled for with eventually, because the tool can return before the board
// has stored the bytes. In the cases here status 1 goes with a refused or failed operation and
// status 2 with words the command line does not accept.
const std::string kMaps = ZEP_SIM_MAPS;

class Reg : public CliTest {
protected:
    // zeptool-cli with these words on the board booted.
    int run(const std::vector<std::string>& words) {
        // The board's words go first, so a test's own options and its command follow them.
        std::vector<std::string> args = boardWords();
        args.insert(args.end(), words.begin(), words.end());
        // The base class has to be named: this run hides the inherited one, and a plain call would
        // call itself without end.
        return CliTest::run(args);
    }
};

TEST_F(Reg, ZP6610VariableAndSharedMemoryBytesThroughTheMap) {
    boot(Family::ZP6610);
    // withMemory hands back what the lambda returns; the comma makes that a plain 0.
    board->withMemory([](BoardMemory& m) { return m.dram.write32(0x120044, 0x11223344), 0; });
    const std::string map = kMaps + "/map.txt";
    // The map turns the name into 0x120044. The word 0x11223344 prints as 44332211 because its
    // bytes are shown lowest address first.
    EXPECT_EQ(run({"--map", map, "reg", "read", "--type", "RISC DRAM", "--var", "_bIRKey0"}), 0) << err.str();
    EXPECT_EQ(out.str(), "44332211\n");
    // Block 2, byte 1 of the shared memory that "_pbShareMem" points at (0x300000).
    EXPECT_EQ(run({"reg", "write", "--type", "RISC DRAM", "2.1", "5A", "--map", map}), 0) << err.str();
    // The board acknowledges no write: it takes the bytes off the line after the run.
    EXPECT_TRUE(eventually(
        [&] { return board->withMemory([](BoardMemory& m) { return m.dram.read8(0x300040); }) == 0x5A; }));
    EXPECT_EQ(run({"reg", "read", "--type", "RISC DRAM", "2.1", "--map", map}), 0) << err.str();
    EXPECT_EQ(out.str(), "5A\n");
    // Without a map the dotted form is refused with the map-loaded check's message.
    EXPECT_EQ(run({"reg", "read", "--type", "RISC DRAM", "2.1"}), 1);
    EXPECT_NE(err.str().find("Please open map.txt firstly !"), std::string::npos) << err.str();
    // The full list keeps its two blanks.
    EXPECT_EQ(run({"--engineering", "reg", "read", "--type", "RISC  DRAM", "120044"}), 0) << err.str();
    EXPECT_EQ(out.str(), "44332211\n");
    // The name with two blanks is accepted only with --engineering. Without it the same words are
    // a usage error, status 2, not the 1 of the missing map.
    EXPECT_EQ(run({"reg", "read", "--type", "RISC  DRAM", "120044"}), 2);
}

TEST_F(Reg, ZP6610AnsweredWritesWaitForTheirAnswer) {
    boot(Family::ZP6610);
    // The register store is indexed by word: entry 4 is what the reads of hexadecimal address 10
    // below return, 0x10 / 4 = 4.
    board->withMemory([](BoardMemory& m) { return m.riscReg.set(4, 0x11223344), 0; });
    struct {
        const char* type;
        const char* addr;
        const char* data;
        const char* answer;  // as the data box shows it, "Little endian" unchecked
    } cases[] = {
        {"SPEED TEST", "8", "12345678", "12345678"},  // the stored word, sent byte-swapped
        {"EEPROM", "50001000", "AB", "AB000000"},     // the bytes from the written one up
    };
    // An ordinary read follows each write on purpose. If the write left its answer unread, that
    // read would print the write's data instead of 44332211.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(run({"--engineering", "reg", "write", "--type", c.type, c.addr, c.data}), 0) << err.str();
        EXPECT_EQ(out.str(), std::string(c.answer) + "\n");
        // The answer was taken: the next exchange gets its own.
        EXPECT_EQ(run({"--engineering", "reg", "read", "--type", "RISC  REG", "10"}), 0) << err.str();
        EXPECT_EQ(out.str(), "44332211\n");
    }
    // The digits 12345678 are stored as 0x78563412, yet the answer printed above shows them as
    // typed: the swap on the way out is undone on the way back.
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.speedTest.get(8); }), 0x78563412u);
    // The typed address 50001000 lands at 0x500010, which is the typed value without its lowest
    // byte.
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.eeprom.read8((0x50u << 16) | 0x10); }), 0xAB);
}

TEST_F(Reg, ARefreshWriteRowTheBoardAnswersLeavesTheNextReadItsOwnValue) {
    boot(Family::ZP6610);
    board->withMemory([](BoardMemory& m) { return m.riscReg.set(4, 0x11223344), 0; });
    // The fields are row number, direction, type, address, data, variable name and a last one that
    // is 0 here. Reads sit between the writes so that an answer left over from a write would show
    // up in the next row's cell.
    std::ofstream(dir.file("table.txt"), std::ios::binary)
        << "1, W, SPEED TEST, 8, 12345678, , 0\r\n2, R, RISC  REG, 10, , , 0\r\n"
           "3, W, EEPROM, 50001000, AB, , 0\r\n4, R, RISC  REG, 10, , , 0\r\n";
    const auto cwd = std::filesystem::current_path();
    // From here relative paths start in the temporary folder, so the map is found only if kMaps is
    // an absolute path.
    std::filesystem::current_path(dir.path());
    const int rc = run({"--engineering", "--map", kMaps + "/map.txt", "reg", "refresh", dir.file("table.txt"),
                        "--passes", "2"});
    // The current folder belongs to the whole process; left changed, it would carry over into
    // later tests.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(rc, 0) << err.str();
    // Pads a cell with blanks to 24 characters and leaves longer text uncut: "AB" gets 22 blanks,
    // and an empty string becomes a fully blank cell.
    auto f = [](std::string s) { return s + std::string(s.size() < 24 ? 24 - s.size() : 0, ' '); };
    const std::string pass = f("12345678") + f("44332211") + f("AB") + f("44332211") + "\n";
    // Two passes give three lines of values. The last repeats the cells and adds one blank cell
    // before its line end, which is why the newline is cut off pass there. The EEPROM cell shows
    // AB, not the AB000000 that a single write prints.
    EXPECT_EQ(out.str(), "\n" + f("SPEED TEST : 8") + f("RISC  REG : 10") + f("EEPROM : 50001000") +
                             f("RISC  REG : 10") + "\n" + pass + pass + pass.substr(0, pass.size() - 1) +
                             f("") + "\n");
    EXPECT_EQ(board->withMemory([](BoardMemory& m) { return m.speedTest.get(8); }), 0x78563412u);
}

TEST_F(Reg, AMapWithLeftOutLongLinesIsSaidOnStderrAndStillUsed) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.xdata[0x402] = 0x5C; });
    // The second symbol line has 17 characters before the name and 250 in it, 267 in all, so a cut
    // at 254 falls inside the name. The short line before it must stay usable.
    std::ofstream(dir.file("long.M51"), std::ios::binary)
        << "SYMBOL TABLE OF MODULE\r\n  X:0402H PUBLIC _v\r\n  X:0410H PUBLIC " << std::string(250, 'n')
        << "\r\n";
    EXPECT_EQ(run({"--map", dir.file("long.M51"), "reg", "read", "--var", "_v"}), 0) << err.str();
    EXPECT_EQ(out.str(), "5C\n");
    // The whole of stderr is compared, so the notice must be the only text there, while stdout
    // holds just the value and the status stays 0.
    EXPECT_EQ(
        err.str(),
        "zeptool-cli: 1 symbol line of the map is longer than 254 characters, and the cut split its name or "
        "value: that symbol was left out of the variable list.\n");
}

TEST_F(Reg, AMapThatIsNoMapIsNamedWithTheWindowsMessage) {
    boot(Family::ZP6620);
    std::ofstream(dir.file("junk.M51"), std::ios::binary) << "junk\r\n";
    // Address 402 needs no map, but a --map that cannot be loaded still ends the command, and
    // nothing is printed on stdout.
    EXPECT_EQ(run({"--map", dir.file("junk.M51"), "reg", "read", "402"}), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("zeptool-cli: --map " + dir.file("junk.M51") + ": the map was not loaded\n"),
              std::string::npos)
        << err.str();
}

TEST_F(Reg, ZP6630BitsAndRegisterTypes) {
    boot(Family::ZP6630);
    // On this space the dotted form means byte and bit, not block and byte: 20.3 is bit 3 of byte
    // 0x20, so setting it in a zero byte gives 0x08.
    EXPECT_EQ(run({"reg", "write", "--type", "8032 IDATA", "20.3", "1"}), 0) << err.str();
    EXPECT_TRUE(
        eventually([&] { return board->withMemory([](BoardMemory& m) { return m.idata[0x20]; }) == 0x08; }));
    EXPECT_EQ(run({"reg", "read", "--type", "8032 IDATA", "20.3"}), 0) << err.str();
    EXPECT_EQ(out.str(), "1\n");
    EXPECT_EQ(run({"reg", "read", "--type", "8032 IDATA", "20.2"}), 0) << err.str();
    EXPECT_EQ(out.str(), "0\n");
    // Register type F2 with address A0 reads the entry at 0x2A0: the 2 of the type stands above
    // the two address digits.
    board->withMemory([](BoardMemory& m) { return m.selected.set(0x2A0, 0x12345678), 0; });
    EXPECT_EQ(run({"reg", "read", "--type", "8032 XDATA", "--reg-type", "F2", "A0"}), 0) << err.str();
    EXPECT_EQ(out.str(), "78563412\n");
    // The same stored word in the other byte order: --little-endian changes only how 0x12345678 is
    // shown.
    EXPECT_EQ(run({"--little-endian", "reg", "read", "--type", "8032 XDATA", "--reg-type", "F2", "A0"}), 0);
    EXPECT_EQ(out.str(), "12345678\n");
    // cbRegType is only there for "8032 XDATA".
    EXPECT_EQ(run({"reg", "read", "--type", "8032 IDATA", "--reg-type", "F2", "A0"}), 2);
    // A bit beyond the byte is refused before anything is sent.
    EXPECT_EQ(run({"reg", "write", "--type", "8032 IDATA", "20.9", "1"}), 1);
    EXPECT_NE(err.str().find("must be 0 to 7"), std::string::npos);
}

TEST_F(Reg, ZP6620FormsAndTheM51Variables) {
    boot(Family::ZP6620);
    // Four values with commas form one address, highest byte first: 1,2,3,4 becomes 0x01020304.
    EXPECT_EQ(run({"--engineering", "reg", "write", "--type", "8032 XDATA", "1,2,3,4", "0"}), 0) << err.str();
    // The board acknowledges no write: it takes the bytes off the line after the run.
    EXPECT_TRUE(eventually(
        [&] { return board->withMemory([](BoardMemory& m) { return m.commaAddress; }) == 0x01020304u; }));
    EXPECT_EQ(run({"--engineering", "reg", "write", "--type", "DRAM (BYTE)", "3.10", "7"}), 0) << err.str();
    EXPECT_EQ(run({"--engineering", "reg", "read", "--type", "DRAM (BYTE)", "3.10"}), 0) << err.str();
    // One typed digit is stored as a byte, and a byte is shown with two digits.
    EXPECT_EQ(out.str(), "07\n");
    // The same dotted text on another space sends nothing.
    EXPECT_EQ(run({"reg", "read", "--type", "8032 XDATA", "3.10"}), 1);
    EXPECT_NE(err.str().find("nothing was sent"), std::string::npos) << err.str();

    board->withMemory([](BoardMemory& m) { return m.xdata[0x402] = 0x5C; });
    // The same name leads to another place than in map.txt: this map puts _bIRKey0 at 0x402 and
    // _fgIRKeyValid at 0x403.
    EXPECT_EQ(run({"--map", kMaps + "/zepfw.M51", "reg", "read", "--var", "_bIRKey0"}), 0) << err.str();
    EXPECT_EQ(out.str(), "5C\n");
    EXPECT_EQ(run({"--map", kMaps + "/zepfw.M51", "reg", "write", "--var", "_fgIRKeyValid", "1"}), 0)
        << err.str();
    EXPECT_TRUE(
        eventually([&] { return board->withMemory([](BoardMemory& m) { return m.xdata[0x403]; }) == 1; }));
    // An unknown name gives 1, since it takes a loaded map to find out; the map file that does not
    // exist, further down, gives 2.
    EXPECT_EQ(run({"--map", kMaps + "/zepfw.M51", "reg", "read", "--var", "_nothere"}), 1);
    // Usage errors come before the port is opened.
    EXPECT_EQ(run({"reg", "read"}), 2);
    EXPECT_EQ(run({"reg", "write", "--type", "8032 XDATA", "10"}), 2);
    EXPECT_EQ(run({"reg", "write", "--type", "8032 XDATA", "10", "XYZ"}), 2);
    EXPECT_EQ(run({"--map", dir.file("none.M51"), "reg", "read", "--var", "x"}), 2);
    EXPECT_EQ(err.str(), "zeptool-cli: --map " + dir.file("none.M51") + ": no such file\n");
}

TEST_F(Reg, RefreshRunsASavedTableAndPrintsTheLogLines) {
    boot(Family::ZP6620);
    board->withMemory([](BoardMemory& m) { return m.xdata[0x402] = 0x11, m.xdata[0x10] = 0x22; });
    // Row 1 carries both an address, 0, and a name. The name decides: its heading below shows
    // 00000402, while row 2 keeps its address as typed.
    std::ofstream(dir.file("table.txt"), std::ios::binary)
        << "1, R, 8032 XDATA, 0, , _bIRKey0, 0\r\n2, R, 8032 XDATA, 10, , , 0\r\n";
    // autoread.txt goes to the program folder, not the current one.
    zep::test::TempDir elsewhere;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    // The value is copied because setenv may invalidate the pointer from getenv, and the optional
    // keeps an unset variable apart from an empty one.
    const std::optional<std::string> home =
        std::getenv("ZEPTOOL_HOME") ? std::optional<std::string>(std::getenv("ZEPTOOL_HOME")) : std::nullopt;
    ::setenv("ZEPTOOL_HOME", dir.path().c_str(), 1);
    const int rc =
        run({"--map", kMaps + "/zepfw.M51", "reg", "refresh", dir.file("table.txt"), "--passes", "2"});
    if (home)
        ::setenv("ZEPTOOL_HOME", home->c_str(), 1);
    else
        ::unsetenv("ZEPTOOL_HOME");
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("autoread.txt")));
    EXPECT_EQ(rc, 0) << err.str();
    auto f = [](std::string s) { return s + std::string(s.size() < 24 ? 24 - s.size() : 0, ' '); };
    const std::string pass = f("11") + f("22") + "\n";
    // The closing line after the two passes: the same cells, then a blank one.
    const std::string stop = f("11") + f("22") + f("") + "\n";
    EXPECT_EQ(out.str(),
              "\n" + f("8032 XDATA : 00000402") + f("8032 XDATA : 10") + "\n" + pass + pass + stop);
    // Binary mode keeps the carriage returns, so the check can tell the log's line ends from the
    // bare newlines on stdout.
    std::ifstream log(dir.file("autoread.txt"), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    // Without a map the table cannot be loaded.
    EXPECT_EQ(run({"reg", "refresh", dir.file("table.txt")}), 1);
    EXPECT_NE(err.str().find("Please open .M51 file first!"), std::string::npos);
}

}  // namespace
}  // namespace zep::e2e
