// zeptool-cli flash against the virtual board's flash loader (the zepboard program):
// images go on and come back in every form and family, and every fault ends with an
// "ERR: " line and a failure status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "board_process.h"
#include "cli/cli.h"
#include "common/zepbase.h"
#include "flash/chipdb.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "support/tempdir.h"

namespace zep::flash::e2e {
namespace {

using zep::HexText;
using zep::test::readFile, zep::test::TempDir, zep::test::writeFile;

std::vector<std::uint8_t> image(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    // A run of FF blocks, a single FF block and a short last block.
    if (n > 0x8000) {
        std::fill(v.begin() + 0x2000, v.begin() + 0x2800, 0xFF);
        std::fill(v.begin() + 0x5000, v.begin() + 0x5100, 0xFF);
    }
    return v;
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    const std::string s = readFile(path);
    return {s.begin(), s.end()};
}

class FlashE2e : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = setClock(&clock_);
        previousDialogs_ = setDialogs(&dialogs_);
    }
    void TearDown() override {
        board.stop();
        setDialogs(previousDialogs_);
        setClock(previousClock_);
    }
    void boot(const std::string& family, const std::string& chip, std::vector<std::string> more = {}) {
        std::vector<std::string> o{"--family", family,        "--chip",
                                   chip,       "--quiet-log", "--time-factor",
                                   "0",        "--flash",     dir.file("flash.bin")};
        if (!paced) o.push_back("--no-pace");
        o.insert(o.end(), more.begin(), more.end());
        std::string error;
        ASSERT_TRUE(board.start(o, &error)) << error;
    }
    int cli(const std::string& family, std::vector<std::string> words) { return cli(family, words, out); }
    int cli(const std::string& family, std::vector<std::string> words, std::ostream& output) {
        std::vector<std::string> args{"zeptool-cli", "--port", board.device(), "--family", family};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        out.str("");
        err.str("");
        cli::CliEnvironment env;
        env.settingsPath = dir.file("zeptool.ini");
        env.discovery.devDir = dir.path();
        env.discovery.sysfsRoot = dir.path();
        env.flashinfPath = dir.file("Flashinf.ini");
        env.interrupted = &interrupted;
        return cli::RunCli(static_cast<int>(argv.size()), argv.data(), output, err, env);
    }
    bool logged(const std::string& line) const { return out.str().find(line + "\n") != std::string::npos; }
    std::string writeImage(const std::vector<std::uint8_t>& v) {
        writeFile(dir.file("image.bin"), std::string(v.begin(), v.end()));
        return dir.file("image.bin");
    }

    bool paced = false;  // the board at the line's speed
    CappedClock clock_{10};
    ScriptedDialogs dialogs_;
    TempDir dir;
    BoardProcess board;
    std::ostringstream out, err;
    std::atomic<bool> interrupted{false};

private:
    Clock* previousClock_ = nullptr;
    Dialogs* previousDialogs_ = nullptr;
};

struct Trip {
    std::string family, chip, name;
    std::vector<std::string> options;
    std::size_t size;
    // A ranged upgrade: where the image goes (its --start); it ends the chip, and the
    // flash below it keeps what it had.
    std::size_t at = 0;
};

const Trip kTrips[] = {
    {"6610", "AM29LV320DT", "AMD(AM29LV320DT)", {}, 0x400000},
    // The other forms move a few 64 KiB input windows and a part of one: the same
    // steps as a whole chip, without moving 4 MiB through every form.
    {"6610", "AM29LV320DT", "AMD(AM29LV320DT)", {"--high-speed"}, 0x2A000},
    {"6620", "MX29LV320T", "MXIC(MX29LV320T)", {}, 0x2A000},
    {"6620", "AM29LV320DT", "AMD(AM29LV320DT)", {"--high-speed"}, 0x2A000},
    {"6630", "AM29LV320DT", "AMD(AM29LV320DT)", {"--high-speed", "--handshake"}, 0x2A000},
    {"6640", "AM29LV320DT", "AMD(AM29LV320DT)", {"--handshake"}, 0x2A000},
    {"6640", "AM29LV320DT", "AMD(AM29LV320DT)", {"--high-speed"}, 0x2A000},
    {"6620", "MX29LV008T", "MXIC(MX29LV008T)", {"--high-speed"}, 0x30000},
    // The C2 7E part is reset before each block, which moves the loader's address.
    {"6640", "MX29LV640MB", "MXIC(MX29LV640MB/T)", {"--high-speed"}, 0x12345},
    {"6630", "AM29F010", "AMD(AM29F010)/NEX(NX29F010)", {}, 0x12345},
    {"6610", "MX29F001T", "MXIC(MX29F001T)", {"--high-speed"}, 0x1F000},
    {"6620", "AM29LV320DT", "AMD(AM29LV320DT)", {"--direct"}, 0x3000},
    {"6630", "AM29LV320DT", "AMD(AM29LV320DT)", {"--direct", "--high-speed"}, 0x3000},
    {"6630", "M25P16", "ST(M25P16)", {"--serial-flash"}, 0x9000},
    {"6640", "25VF16", "SST(25VF16)", {"--serial-flash"}, 0x3000},
    // One range at the top of the chip: the top boot block's small sectors.
    {"6620",
     "AM29LV320DT",
     "AMD(AM29LV320DT)",
     {"--partial-erase", "--start", "3F0000", "--end", "400000"},
     0x10000,
     0x3F0000},
};

class RoundTrip : public FlashE2e, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RoundTrip, TheImageGoesOnAndComesBackIdentical) {
    const Trip& t = kTrips[GetParam()];
    const auto img = image(t.size, static_cast<unsigned>(GetParam() + 1));
    const auto at = static_cast<std::ptrdiff_t>(t.at);
    const auto old = image(t.at + t.size, 77);
    if (t.at != 0) writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot(t.family, t.chip);
    std::vector<std::string> words{"flash", "upgrade", writeImage(img)};
    words.insert(words.end(), t.options.begin(), t.options.end());
    ASSERT_EQ(cli(t.family, words), 0) << out.str() << err.str();
    EXPECT_TRUE(logged("LOG: Flash Type - " + t.name)) << out.str();
    EXPECT_EQ(out.str().find("ERR: "), std::string::npos);
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    ASSERT_GE(flash.size(), t.at + img.size());
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin() + at));
    if (t.at != 0) {
        EXPECT_EQ(flash.size(), t.at + img.size());
        EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + at, old.begin()));
    } else {
        EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(img.size()), flash.end(),
                                [](auto b) { return b == 0xFF; }));
    }

    // Back again, in the same form: the whole chip for the whole-chip image, else
    // only the image's range.
    boot(t.family, t.chip);
    const bool direct = t.size < 0x400000;
    std::vector<std::string> back{
        "flash", "backup",
        dir.file("backup.bin") +
            (direct ? ";" + std::to_string(t.at) + ":" + std::to_string(t.at + img.size()) : "")};
    for (std::size_t i = 0; i < t.options.size(); ++i) {
        const std::string& o = t.options[i];
        if (o == "--start" || o == "--end")
            ++i;  // the backup's range is in its name
        else if (o != "--handshake" && o != "--partial-erase")
            back.push_back(o);
    }
    ASSERT_EQ(cli(t.family, back), 0) << out.str() << err.str();
    EXPECT_TRUE(bytesOf(dir.file("backup.bin")) ==
                (direct
                     ? std::vector<std::uint8_t>(flash.begin() + at,
                                                 flash.begin() + at + static_cast<std::ptrdiff_t>(img.size()))
                     : flash));
}

INSTANTIATE_TEST_SUITE_P(FormsAndFamilies, RoundTrip, ::testing::Range<std::size_t>(0, std::size(kTrips)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             const Trip& t = kTrips[info.param];
                             std::string name = "ZP" + t.family + "_" + t.chip;
                             for (const auto& o : t.options)
                                 if (o.rfind("--", 0) == 0) name += "_" + o.substr(2);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Every built-in row of the tool's chip database, on a board that carries that part
// (chosen by the row's name): the tool names it, or the earlier row with the same ids
// that its lookup finds first, and the board's flash has the row's size.
struct ChipRow {
    bool serial;
    std::size_t pos;
};

std::vector<ChipRow> builtInRows() {
    const ChipDatabase db;
    std::vector<ChipRow> rows;
    for (std::size_t i = 0; i + 1 < db.parallel.size(); ++i) rows.push_back({false, i});
    for (std::size_t i = 0; i + 1 < db.serial.size(); ++i) rows.push_back({true, i});
    return rows;
}

class EveryChip : public FlashE2e, public ::testing::WithParamInterface<ChipRow> {};

TEST_P(EveryChip, IsIdentifiedByNameAndHasItsSize) {
    const ChipDatabase db;
    const ChipRow row = GetParam();
    std::string name, found;
    std::uint32_t size = 0;
    if (row.serial) {
        const auto& r = db.serial[row.pos];
        name = r.name;
        size = r.size;
        found = db.serial[db.lookupSerial(r.manufacturerId, r.memoryType, r.capacityId)].name;
    } else {
        const auto& r = db.parallel[row.pos];
        name = r.name;
        size = r.size;
        found = db.parallel[db.lookupParallel(r.manufacturerId, r.deviceId)].name;
    }
    // The families take turns, so that each meets parts of every bus class.
    const std::string family = std::vector<std::string>{"6610", "6620", "6630", "6640"}[row.pos % 4];
    std::filesystem::remove(dir.file("flash.bin"));
    boot(family, name);
    std::vector<std::string> words{"flash", "identify"};
    if (row.serial) words.push_back("--serial-flash");
    ASSERT_EQ(cli(family, words), 0) << out.str() << err.str();
    EXPECT_EQ(out.str(), "LOG: Start to upgrade\nLOG: Init Rs232 ...\nLOG: Flash Type - " + found + "\n");
    board.stop();
    EXPECT_EQ(std::filesystem::file_size(dir.file("flash.bin")), size);
}

INSTANTIATE_TEST_SUITE_P(BuiltInRows, EveryChip, ::testing::ValuesIn(builtInRows()),
                         [](const ::testing::TestParamInfo<ChipRow>& info) {
                             return std::string(info.param.serial ? "Serial" : "Parallel") +
                                    std::to_string(info.param.pos);
                         });

TEST_F(FlashE2e, TheSumsEqualTheCheckSum) {
    // Check Sum of a 300-byte file: block 0's sum, then block 1's (with FF padding) 255 times.
    const auto img = image(300, 42);
    std::uint16_t s0 = 0, s1 = 0;
    for (std::size_t i = 0; i < 256; ++i) s0 = static_cast<std::uint16_t>(s0 + img[i]);
    for (std::size_t i = 256; i < 512; ++i) s1 = static_cast<std::uint16_t>(s1 + (i < 300 ? img[i] : 0xFF));
    char want[32];
    std::snprintf(want, sizeof want, "Finished!(%04X)", static_cast<std::uint16_t>(s0 + 255 * s1));
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--high-speed"}}) {
        boot("6620", "AM29LV320DT");
        std::vector<std::string> words{"flash", "upgrade", writeImage(img)};
        words.insert(words.end(), form.begin(), form.end());
        ASSERT_EQ(cli("6620", words), 0) << out.str() << err.str();
        EXPECT_TRUE(logged(want)) << out.str();
        board.stop();
    }
}

TEST_F(FlashE2e, IdentifyAndErase) {
    writeFile(dir.file("flash.bin"), std::string(0x1000, '\x00'));
    boot("6630", "MX29LV320T");
    ASSERT_EQ(cli("6630", {"flash", "identify"}), 0) << out.str() << err.str();
    EXPECT_EQ(out.str(), "LOG: Start to upgrade\nLOG: Init Rs232 ...\nLOG: Flash Type - MXIC(MX29LV320T)\n");
    ASSERT_EQ(cli("6630", {"flash", "erase"}), 0) << out.str() << err.str();
    EXPECT_EQ(
        out.str(),
        "LOG: Start to upgrade\nLOG: Init Rs232 ...\nLOG: Flash Type - MXIC(MX29LV320T)\nLOG: Erasing ...\n");
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](auto b) { return b == 0xFF; }));
}

// The names the Flash Upgrade window's file combo offers as commands are plain file
// names on the command line: an upgrade of "erase" programs the file of that name, or
// fails when there is none, and never erases the chip; the same for "identify".
TEST_F(FlashE2e, UpgradeOfAFileNamedEraseOrIdentifyProgramsThatFile) {
    const auto img = image(0x3000, 21);
    const auto old = image(0x3000, 22);
    // The names are taken as given, relative to the working folder.
    struct InFolder {
        explicit InFolder(const std::string& path) { std::filesystem::current_path(path); }
        ~InFolder() { std::filesystem::current_path(here); }
        std::filesystem::path here = std::filesystem::current_path();
    } inFolder(dir.path());
    for (const std::string name : {"erase", "ERASE", "identify", "Identify"}) {
        SCOPED_TRACE(name);
        writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
        boot("6630", "MX29LV320T");
        // No such file: the job fails and the flash keeps what it had.
        std::filesystem::remove(dir.file(name));
        EXPECT_EQ(cli("6630", {"flash", "upgrade", name}), 1) << out.str() << err.str();
        EXPECT_TRUE(logged("ERR: fail to open input file!")) << out.str();
        EXPECT_FALSE(logged("LOG: Erasing ..."));
        // The file there: it is programmed.
        writeFile(dir.file(name), std::string(img.begin(), img.end()));
        EXPECT_EQ(cli("6630", {"flash", "upgrade", name}), 0) << out.str() << err.str();
        EXPECT_TRUE(logged("LOG: Updating...")) << out.str();
        board.stop();
        const auto flash = bytesOf(dir.file("flash.bin"));
        ASSERT_GE(flash.size(), img.size());
        EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
        std::filesystem::remove(dir.file(name));
    }
}

TEST_F(FlashE2e, AStuckBitFailsTheVerify) {
    auto img = image(0x4000, 5);
    img[0x1234] |= 0x01;
    for (const std::string form : {"", "--high-speed"}) {
        std::filesystem::remove(dir.file("flash.bin"));
        boot("6620", "AM29LV320DT", {"--stuck-bit", "1234:0"});
        std::vector<std::string> words{"flash", "upgrade", writeImage(img)};
        if (!form.empty()) words.push_back(form);
        EXPECT_EQ(cli("6620", words), 1);
        EXPECT_TRUE(logged("ERR: verify flash failed!")) << out.str();
        EXPECT_TRUE(logged("Fail Addr : 4608")) << out.str();  // the block at 0x1200
        EXPECT_NE(err.str().find("Error: Failed to verify flash, Please Burn it again !!!"),
                  std::string::npos);
        board.stop();
    }
}

TEST_F(FlashE2e, AHangUpMidJobEndsItAndKeepsTheOldBackup) {
    writeFile(dir.file("backup.bin"), "yesterday's backup");
    boot("6620", "AM29LV320DT", {"--hang-up-after", "20000", "--away", "500"});
    EXPECT_EQ(cli("6620", {"flash", "backup", dir.file("backup.bin")}), 1);
    EXPECT_NE(out.str().find("ERR: serial port " + board.device() + ": "), std::string::npos) << out.str();
    EXPECT_EQ(readFile(dir.file("backup.bin")), "yesterday's backup");
    EXPECT_TRUE(
        logged("LOG: Backup not complete; what was read is kept in " + dir.file("backup.bin.partial")));
    board.stop();

    boot("6640", "AM29LV320DT", {"--hang-up-after", "30000", "--away", "500"});
    EXPECT_EQ(cli("6640", {"flash", "upgrade", writeImage(image(0x20000, 9)), "--high-speed"}), 1);
    EXPECT_NE(out.str().find("ERR: serial port "), std::string::npos) << out.str();
}

TEST_F(FlashE2e, CtrlCStopsABoardThatNoLongerAnswers) {
    boot("6630", "AM29LV320DT", {"--silent-after", "40000"});
    std::thread press([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        interrupted = true;
    });
    EXPECT_EQ(cli("6630", {"flash", "upgrade", writeImage(image(0x40000, 3))}), 1);
    press.join();
    EXPECT_TRUE(logged("ERR: terminate upgrade/backup flash!")) << out.str();
}

TEST_F(FlashE2e, AFlippedByteIsProgrammedAgainInTheNormalForm) {
    const auto img = image(0x8000, 12);
    boot("6620", "AM29LV320DT", {"--flip-after", "3000"});
    EXPECT_EQ(cli("6620", {"flash", "upgrade", writeImage(img)}), 0) << out.str();
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
}

// The byte a burst write leaves pending in the loader (the one-late read-back) comes
// through flipped: the flash decides, read through a form that answers the same
// whether or not the loader still holds a byte.
TEST_F(FlashE2e, AFlippedCarriedByteIsReadFromTheFlashWhateverTheLoaderHolds) {
    const auto img = image(0x8000, 13);
    boot("6610", "AM29LV320DT", {"--flip-after", "3084"});
    EXPECT_EQ(cli("6610", {"flash", "upgrade", writeImage(img)}), 0) << out.str();
    EXPECT_EQ(out.str().find("ERR: "), std::string::npos) << out.str();
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
}

// A serial chip busy with a page program hears nothing else; at 921600 baud the next
// write enable reaches it before the program ends, so each step waits for it.
TEST_F(FlashE2e, ASerialPageProgramIsWaitedForAtFullLineSpeed) {
    const auto img = image(0x1000, 14);
    boot("6630", "M25P16", {"--time-factor", "0.4"});
    EXPECT_EQ(cli("6630", {"--baud", "921600", "flash", "upgrade", writeImage(img), "--serial-flash"}), 0)
        << out.str();
    EXPECT_EQ(out.str().find("ERR: "), std::string::npos) << out.str();
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
}

// A bit flipped on the line during a backup: the block's two readings differ, it is
// read again, and the backup holds what the flash holds, in either form asked.
TEST_F(FlashE2e, ABitFlippedDuringABackupIsReadAgain) {
    const auto content = image(0x400000, 15);
    for (const std::string form : {"", "--high-speed"}) {
        SCOPED_TRACE(form);
        writeFile(dir.file("flash.bin"), std::string(content.begin(), content.end()));
        boot("6620", "AM29LV320DT", {"--flip-after", "5000"});
        std::vector<std::string> words{"flash", "backup", dir.file("backup.bin") + ";0:16384"};
        if (!form.empty()) words.push_back(form);
        EXPECT_EQ(cli("6620", words), 0) << out.str() << err.str();
        EXPECT_TRUE(bytesOf(dir.file("backup.bin")) ==
                    std::vector<std::uint8_t>(content.begin(), content.begin() + 16384));
        board.stop();
    }
}

// A board whose firmware prints without pause still has prints on their way when
// the loader takes the line: they are not taken for its answers (the chip is found
// and the backup holds the flash), on a line paced as a real one.
TEST_F(FlashE2e, AFloodingFirmwaresPrintsAreNotTakenForTheLoader) {
    const auto content = image(0x400000, 16);
    for (const std::string family : {"6610", "6620"}) {
        SCOPED_TRACE(family);
        writeFile(dir.file("flash.bin"), std::string(content.begin(), content.end()));
        std::string error;
        ASSERT_TRUE(board.start({"--family", family, "--chip", "AM29LV320DT", "--flood", "--time-factor", "0",
                                 "--flash", dir.file("flash.bin")},
                                &error))
            << error;
        EXPECT_EQ(cli(family, {"flash", "backup", dir.file("backup.bin") + ";0:2048"}), 0)
            << out.str() << err.str();
        EXPECT_TRUE(logged("LOG: Flash Type - AMD(AM29LV320DT)")) << out.str();
        EXPECT_TRUE(bytesOf(dir.file("backup.bin")) ==
                    std::vector<std::uint8_t>(content.begin(), content.begin() + 2048));
        board.stop();
    }
}

// The image is checked before the flash is touched: what cannot be read (missing,
// a folder, a FIFO that would block the open) before the board is handed to its
// loader, naming the file; an empty image the same, never after an erase.
TEST_F(FlashE2e, AnImageThatIsNotAReadableFileIsRefusedBeforeTheLoader) {
    const auto old = image(0x2000, 30);
    const std::string path = dir.file("image.bin");
    struct Case {
        std::string kind, err, problem;
    } cases[] = {
        {"missing", "ERR: fail to open input file!", path + ": No such file or directory"},
        {"folder", "ERR: fail to open input file!", path + ": not a regular file"},
        {"fifo", "ERR: fail to open input file!", path + ": not a regular file"},
        {"empty", "ERR: fail to read input file!", path + ": the file is empty"},
    };
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6630", "MX29LV320T");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove_all(path);
        if (c.kind == "folder") std::filesystem::create_directory(path);
        if (c.kind == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        if (c.kind == "empty") writeFile(path, "");
        EXPECT_EQ(cli("6630", {"flash", "upgrade", path}), 1) << out.str() << err.str();
        EXPECT_EQ(out.str(), c.err + "\n");
        EXPECT_NE(err.str().find("zeptool-cli: " + c.problem + "\n"), std::string::npos) << err.str();
    }
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    ASSERT_GE(flash.size(), old.size());
    EXPECT_TRUE(std::equal(old.begin(), old.end(), flash.begin()));
}

// Nothing recognisable answered the identification: only identify goes on (with the
// catch-all row); every other job fails before it reads, erases or writes anything.
TEST_F(FlashE2e, AnUnknownChipFailsEveryJobButIdentify) {
    const std::string refusal = "ERR: fail to identify the flash type! The board may not be in its loader.";
    writeImage(image(0x1000, 31));
    boot("6620", "none");
    EXPECT_EQ(cli("6620", {"flash", "identify"}), 0) << out.str() << err.str();
    EXPECT_TRUE(logged("LOG: Flash Type - Unknown Flash Type")) << out.str();
    for (const std::vector<std::string>& job : {std::vector<std::string>{"flash", "erase"},
                                                {"flash", "upgrade", dir.file("image.bin")},
                                                {"flash", "backup", dir.file("backup.bin")}}) {
        SCOPED_TRACE(job[1]);
        EXPECT_EQ(cli("6620", job), 1) << out.str() << err.str();
        EXPECT_TRUE(logged("LOG: Flash Type - Unknown Flash Type")) << out.str();
        EXPECT_TRUE(logged(refusal)) << out.str();
        EXPECT_EQ(out.str().find("LOG: Erasing"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("Finished!"), std::string::npos) << out.str();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("backup.bin")));
}

// A Flashinf.ini row for the board's chip whose size no chip has (which made a
// backup of 0 bytes over the old one, or one that never ended) is left out, naming
// its line; the built-in row is found and the backup is the whole chip.
TEST_F(FlashE2e, AFlashinfRowWithASizeNoChipHasIsLeftOutNamingItsLine) {
    const auto content = image(0x20000, 36);
    writeFile(dir.file("flash.bin"), std::string(content.begin(), content.end()));
    boot("6630", "AM29F010");
    struct Case {
        std::string size, problem;
    } cases[] = {
        {"0", "size 0 is no chip size"},
        {"FFFFFFFF", "size FFFFFFFF is above 64 MiB"},
        {"1F000", "size 01F000 is not a multiple of the sector size 4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        writeFile(dir.file("Flashinf.ini"), "[Flash]\r\n//// mine\r\n01, 20, " + c.size + ", 4000, Mine\r\n");
        writeFile(dir.file("backup.bin"), "yesterday's backup");
        EXPECT_EQ(cli("6630", {"flash", "backup", dir.file("backup.bin")}), 0) << out.str() << err.str();
        EXPECT_NE(err.str().find("Flashinf.ini line 3: " + c.problem + "; the row is left out"),
                  std::string::npos)
            << err.str();
        EXPECT_TRUE(logged("LOG: Flash Type - AMD(AM29F010)/NEX(NX29F010)")) << out.str();
        EXPECT_TRUE(bytesOf(dir.file("backup.bin")) == content);
    }
}

// An image larger than the chip, or than the range asked, is refused after the
// identification and before any erase, naming both sizes.
TEST_F(FlashE2e, AnImageLargerThanWhereItGoesIsRefusedBeforeTheErase) {
    struct Case {
        std::string chip;
        std::size_t size;
        std::vector<std::string> options;
        std::string refusal;
    } cases[] = {
        {"AM29LV320DT", 0x400001, {}, "the image is 4194305 bytes, larger than the flash (4194304 bytes)"},
        {"MX29LV008T",
         0x101000,
         {"--high-speed"},
         "the image is 1052672 bytes, larger than the flash (1048576 bytes)"},
        {"AM29LV320DT",
         0x2000,
         {"--start", "3FF000"},
         "the image is 8192 bytes, larger than the flash from 3FF000 (4096 bytes)"},
        {"AM29LV320DT",
         0x10001,
         {"--partial-erase", "--start", "0", "--end", "10000"},
         "the image is 65537 bytes, larger than the range 000000-010000 asked (65536 bytes)"},
    };
    const auto old = image(0x3000, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
        boot("6620", c.chip);
        std::vector<std::string> words{"flash", "upgrade", writeImage(image(c.size, 33))};
        words.insert(words.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(cli("6620", words), 1) << out.str() << err.str();
        EXPECT_TRUE(logged("ERR: " + c.refusal + "; nothing was erased")) << out.str();
        EXPECT_EQ(out.str().find("LOG: Erasing"), std::string::npos) << out.str();
        board.stop();
        const auto flash = bytesOf(dir.file("flash.bin"));
        ASSERT_GE(flash.size(), old.size());
        EXPECT_TRUE(std::equal(old.begin(), old.end(), flash.begin()));
    }
}

// A partial erase clears whole sectors; what lies in them outside --start..--end is
// read first, programmed back and checked. Each part takes its erase and program
// cycles where it was identified to take them (5555/2AAA, 555/2AA, AAA/555), and a
// part that erased nothing fails the erase instead of programming over old data.
TEST_F(FlashE2e, APartialEraseKeepsWhatLiesOutsideItsRange) {
    struct Case {
        std::string family, chip;
        std::uint32_t size, start, end, image;
        std::vector<std::string> options;
        std::vector<std::string> kept;  // the lines naming what was kept; none: a failed erase
    } cases[] = {
        // A 64 KB first sector (top boot blocks), the range inside it.
        {"6620",
         "AM29LV160DT",
         0x200000,
         0x1000,
         0x2000,
         0x1000,
         {},
         {"LOG: Kept 0x000000 ~ 0x001000", "LOG: Kept 0x002000 ~ 0x010000"}},
        // The range across two of the 8 KB top boot sectors, unaligned on both ends.
        {"6640",
         "AM29LV320DT",
         0x400000,
         0x3F1000,
         0x3F5000,
         0x3000,
         {"--high-speed"},
         {"LOG: Kept 0x3F0000 ~ 0x3F1000", "LOG: Kept 0x3F5000 ~ 0x400000"}},
        // 64 KB sectors between the boot blocks, on the family whose loader echoes late.
        {"6610",
         "AM29LV160DB",
         0x200000,
         0x13000,
         0x2F000,
         0x1C000,
         {},
         {"LOG: Kept 0x010000 ~ 0x013000", "LOG: Kept 0x02F000 ~ 0x030000"}},
        // The 5555/2AAA and 555/2AA parts, unchecked but for the kept bytes.
        {"6630",
         "SST39SF010",
         0x20000,
         0x1000,
         0x3000,
         0x2000,
         {"--no-verify"},
         {"LOG: Kept 0x000000 ~ 0x001000", "LOG: Kept 0x003000 ~ 0x010000"}},
        {"6620",
         "AM29F010",
         0x20000,
         0x4000,
         0x9000,
         0x4800,
         {"--no-verify"},
         {"LOG: Kept 0x000000 ~ 0x004000", "LOG: Kept 0x009000 ~ 0x010000"}},
        // The direct form: its own erase and program cycles, in the 555/2AA form.
        {"6630",
         "AM29F010",
         0x20000,
         0x14000,
         0x1C000,
         0x3000,
         {"--direct", "--no-verify"},
         {"LOG: Kept 0x010000 ~ 0x014000", "LOG: Kept 0x01C000 ~ 0x020000"}},
        // A part whose partial-erase step (64 KB) is coarser than its boot sectors.
        {"6640",
         "HY29F002T",
         0x40000,
         0x3A000,
         0x3E000,
         0x3000,
         {"--no-verify"},
         {"LOG: Kept 0x030000 ~ 0x03A000", "LOG: Kept 0x03E000 ~ 0x040000"}},
        // A part with no sector erase: nothing is erased, so nothing is programmed.
        {"6620", "SST27SF010", 0x20000, 0x1000, 0x3000, 0x2000, {"--no-verify"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip + " " + HexText(c.start, 6));
        const auto old = image(c.size, 40);
        const auto img = image(c.image, 41);
        writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
        boot(c.family, c.chip);
        std::vector<std::string> words{"flash",   "upgrade",           writeImage(img), "--partial-erase",
                                       "--start", HexText(c.start, 1), "--end",         HexText(c.end, 1)};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const bool erases = !c.kept.empty();
        EXPECT_EQ(cli(c.family, words), erases ? 0 : 1) << out.str() << err.str();
        for (const std::string& line : c.kept) EXPECT_TRUE(logged(line)) << out.str();
        EXPECT_EQ(out.str().find("Finished!") != std::string::npos, erases) << out.str();
        if (!erases) {
            EXPECT_TRUE(logged("ERR: fail to erase flash!")) << out.str();
        }
        board.stop();
        const auto flash = bytesOf(dir.file("flash.bin"));
        ASSERT_EQ(flash.size(), c.size);
        std::vector<std::uint8_t> want = old;
        if (erases) {
            std::fill(want.begin() + c.start, want.begin() + c.end, 0xFF);
            std::copy(img.begin(), img.end(), want.begin() + c.start);
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < want.size(); ++i) differ += flash[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

// The terminal's output as a test sees it, which fails the write of one line: the
// command line cancels the job there and then, on the worker's thread, as Ctrl-C does.
class CancelAtLine final : public std::streambuf {
public:
    explicit CancelAtLine(std::string line) : line_(std::move(line)) {}
    std::string text;

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        text.push_back(static_cast<char>(c));
        if (c == '\n' && text.size() >= line_.size() + 1 &&
            text.compare(text.size() - line_.size() - 1, line_.size(), line_) == 0)
            return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i)
            if (overflow(traits_type::to_int_type(s[i])) == traits_type::eof()) return i;
        return n;
    }

private:
    std::string line_;
};

// A cancel before the first sector erase erases nothing; one after it still puts the
// kept bytes back, checked, before the job ends (the range stays erased, no image).
TEST_F(FlashE2e, ACancelDuringAPartialEraseStillPutsTheKeptBytesBack) {
    struct Case {
        std::string at;  // the line the cancel comes at
        bool erases;
    } cases[] = {
        {"LOG: Erasing Partial 0x3F1000 ~ 0x3F5000", false},
        {"LOG: Kept 0x3F0000 ~ 0x3F1000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const auto old = image(0x400000, 47);
        writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
        boot("6640", "AM29LV320DT");
        CancelAtLine buf(c.at);
        std::ostream output(&buf);
        EXPECT_EQ(cli("6640",
                      {"flash", "upgrade", writeImage(image(0x3000, 48)), "--high-speed", "--partial-erase",
                       "--start", "3F1000", "--end", "3F5000"},
                      output),
                  1)
            << buf.text;
        EXPECT_NE(buf.text.find(c.at + "\n"), std::string::npos) << buf.text;
        board.stop();
        const auto flash = bytesOf(dir.file("flash.bin"));
        ASSERT_EQ(flash.size(), old.size());
        std::vector<std::uint8_t> want = old;
        if (c.erases) std::fill(want.begin() + 0x3F1000, want.begin() + 0x3F5000, 0xFF);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < want.size(); ++i) differ += flash[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

// Presses Ctrl-C (the tests' interrupt flag) at the first pause between two status
// reads of a running erase, and gives the command line's watch time to see it.
class PressAtErasePoll final : public Clock {
public:
    PressAtErasePoll(Clock& inner, std::atomic<bool>& flag) : inner_(inner), flag_(flag) {}
    std::uint64_t nowMs() override { return inner_.nowMs(); }
    std::uint64_t nowUs() override { return inner_.nowUs(); }
    std::chrono::system_clock::time_point wallNow() override { return inner_.wallNow(); }
    void sleepMs(std::uint32_t ms) override {
        if (ms == 50 && !flag_.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inner_.sleepMs(ms);
    }
    void sleepUs(std::uint32_t us) override { inner_.sleepUs(us); }
    void spinUs(std::uint32_t us) override { inner_.spinUs(us); }

private:
    Clock& inner_;
    std::atomic<bool>& flag_;
};

// Ctrl-C while the sectors are being erased (the erase's first status pause presses
// it): the erase and the kept bytes' return still run before the job ends.
TEST_F(FlashE2e, CtrlCWhileThePartialEraseRunsStillPutsTheKeptBytesBack) {
    PressAtErasePoll press(clock_, interrupted);
    const auto old = image(0x400000, 53);
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6640", "AM29LV320DT", {"--time-factor", "0.1"});
    Clock* previous = setClock(&press);
    EXPECT_EQ(cli("6640", {"flash", "upgrade", writeImage(image(0x3000, 54)), "--high-speed",
                           "--partial-erase", "--start", "3F1000", "--end", "3F5000"}),
              1);
    setClock(previous);
    EXPECT_TRUE(interrupted.load());
    EXPECT_TRUE(logged("LOG: Kept 0x3F0000 ~ 0x3F1000")) << out.str();
    EXPECT_TRUE(logged("LOG: Kept 0x3F5000 ~ 0x400000")) << out.str();
    EXPECT_TRUE(logged("ERR: terminate upgrade/backup flash!")) << out.str();
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    ASSERT_EQ(flash.size(), old.size());
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 0x3F1000, flash.begin()));
    EXPECT_TRUE(std::equal(old.begin() + 0x3F5000, old.end(), flash.begin() + 0x3F5000));
}

// The cable pulled while the kept bytes go back: the log names the range that could
// not go back and the file that holds it, and the command it gives puts it back.
TEST_F(FlashE2e, AHangUpAfterAPartialEraseSavesTheKeptBytesAndSaysHowToPutThemBack) {
    const auto old = image(0x400000, 49);
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6640", "AM29LV320DT", {"--hang-up-after", "30000", "--away", "500"});
    const auto img = image(0x3000, 50);
    EXPECT_EQ(cli("6640", {"flash", "upgrade", writeImage(img), "--high-speed", "--partial-erase", "--start",
                           "3F1000", "--end", "3F5000"}),
              1);
    const std::string saved = dir.file("image.bin.kept-3F5000-400000.bin");
    EXPECT_TRUE(logged("LOG: Kept 0x3F0000 ~ 0x3F1000")) << out.str();
    EXPECT_TRUE(
        logged("LOG: The bytes kept at 0x3F5000 ~ 0x400000 could not be put back; they are saved in " +
               saved + " (zeptool-cli flash upgrade " + saved +
               " --partial-erase --start 3F5000 --end 400000 puts them back)"))
        << out.str();
    EXPECT_NE(out.str().find("ERR: serial port "), std::string::npos) << out.str();
    EXPECT_TRUE(bytesOf(saved) == std::vector<std::uint8_t>(old.begin() + 0x3F5000, old.end()));
    board.stop();

    boot("6640", "AM29LV320DT");
    EXPECT_EQ(
        cli("6640", {"flash", "upgrade", saved, "--partial-erase", "--start", "3F5000", "--end", "400000"}),
        0)
        << out.str() << err.str();
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    ASSERT_EQ(flash.size(), old.size());
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 0x3F1000, flash.begin()));
    EXPECT_TRUE(std::equal(old.begin() + 0x3F5000, old.end(), flash.begin() + 0x3F5000));
}

// A board that stops answering while a cancel waits for the kept bytes to go back:
// the job still ends, and the bytes that could not go back are saved.
TEST_F(FlashE2e, ABoardSilentAfterACancelledPartialEraseEndsTheJobAndSavesTheKeptBytes) {
    PressAtErasePoll press(clock_, interrupted);
    const auto old = image(0x400000, 55);
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6640", "AM29LV320DT", {"--time-factor", "0.1", "--silent-after", "30000"});
    Clock* previous = setClock(&press);
    EXPECT_EQ(cli("6640", {"flash", "upgrade", writeImage(image(0x3000, 56)), "--high-speed",
                           "--partial-erase", "--start", "3F1000", "--end", "3F5000"}),
              1);
    setClock(previous);
    const std::string saved = dir.file("image.bin.kept-3F5000-400000.bin");
    EXPECT_TRUE(logged("LOG: Kept 0x3F0000 ~ 0x3F1000")) << out.str();
    EXPECT_NE(
        out.str().find(
            "LOG: The bytes kept at 0x3F5000 ~ 0x400000 could not be put back; they are saved in " + saved),
        std::string::npos)
        << out.str();
    EXPECT_TRUE(logged("ERR: terminate upgrade/backup flash!")) << out.str();
    EXPECT_TRUE(bytesOf(saved) == std::vector<std::uint8_t>(old.begin() + 0x3F5000, old.end()));
}

// An image that ends the range at an unaligned --end: its last block's FF padding
// lies over kept bytes, which are what the check expects there, in every form.
TEST_F(FlashE2e, AnImageEndingAtAnUnalignedEndIsCheckedAgainstTheKeptBytes) {
    struct Case {
        std::string family;
        std::vector<std::string> options;
        std::uint32_t start, end;
    } cases[] = {
        {"6620", {}, 0x3F1000, 0x3F5080},
        {"6610", {}, 0x3F1010, 0x3F5080},  // the loader echoes late; blocks off 256
        {"6640", {"--high-speed"}, 0x3F1000, 0x3F50F0},
        {"6630", {"--direct"}, 0x3F4F00, 0x3F5001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family + " " + HexText(c.end, 6));
        const auto old = image(0x400000, 51);
        const auto img = image(c.end - c.start, 52);
        writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
        boot(c.family, "AM29LV320DT");
        std::vector<std::string> words{"flash",   "upgrade",           writeImage(img), "--partial-erase",
                                       "--start", HexText(c.start, 1), "--end",         HexText(c.end, 1)};
        words.insert(words.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(cli(c.family, words), 0) << out.str() << err.str();
        EXPECT_EQ(out.str().find("ERR: "), std::string::npos) << out.str();
        board.stop();
        const auto flash = bytesOf(dir.file("flash.bin"));
        ASSERT_EQ(flash.size(), old.size());
        std::vector<std::uint8_t> want = old;
        std::copy(img.begin(), img.end(), want.begin() + c.start);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < want.size(); ++i) differ += flash[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

// A chip whose sectors the tool cannot place (a Flashinf.ini row whose erase step is
// no power of two) gets no partial erase: refused before the erase, the flash as it was.
TEST_F(FlashE2e, APartialEraseOverUnknownSectorsIsRefusedBeforeTheErase) {
    writeFile(dir.file("Flashinf.ini"), "[Flash]\r\n12, 34, 60000, 3000, Odd\r\n");
    const auto old = image(0x60000, 44);
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6620", "1234", {"--flashinf", dir.file("Flashinf.ini")});
    EXPECT_EQ(cli("6620", {"flash", "upgrade", writeImage(image(0x1000, 45)), "--partial-erase", "--start",
                           "1000", "--end", "2000"}),
              1)
        << out.str() << err.str();
    EXPECT_TRUE(logged("LOG: Flash Type - Odd")) << out.str();
    EXPECT_TRUE(
        logged("ERR: the sectors of Odd are not known (its erase step is 3000), so what lies "
               "outside the range could not be kept; nothing was erased"))
        << out.str();
    EXPECT_EQ(out.str().find("LOG: Erasing"), std::string::npos) << out.str();
    board.stop();
    EXPECT_TRUE(bytesOf(dir.file("flash.bin")) == old);
}

// The direct chip erase and program of a 555/2AA part, unchecked: in its own form.
TEST_F(FlashE2e, TheDirectFormUsesTheUnlockThePartWasFoundWith) {
    const auto old = image(0x20000, 42);
    const auto img = image(0x6000, 43);
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6620", "AM29F010");
    EXPECT_EQ(cli("6620", {"flash", "upgrade", writeImage(img), "--direct", "--no-verify"}), 0)
        << out.str() << err.str();
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    ASSERT_EQ(flash.size(), old.size());
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(img.size()), flash.end(),
                            [](auto b) { return b == 0xFF; }));
}

// Unchecked programming still ends only when the loader has taken every block: on a
// board that works at the line's speed the last blocks are still on their way when
// the tool has sent them, and the board is stopped as soon as the tool is done.
TEST_F(FlashE2e, AnUncheckedUpgradeEndsWhenTheBoardHasEveryBlock) {
    paced = true;
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, {"--high-speed"}, {"--direct"}}) {
        SCOPED_TRACE(form.empty() ? "normal" : form[0]);
        // The direct form sends 32 bytes a byte: a few blocks fill the line as long.
        const auto img = image(form.empty() || form[0] != "--direct" ? 0x3000 : 0x400, 46);
        std::filesystem::remove(dir.file("flash.bin"));
        boot("6620", "AM29LV320DT");
        std::vector<std::string> words{"flash", "upgrade", writeImage(img), "--no-verify"};
        words.insert(words.end(), form.begin(), form.end());
        EXPECT_EQ(cli("6620", words), 0) << out.str() << err.str();
        board.stop();
        const auto flash = bytesOf(dir.file("flash.bin"));
        ASSERT_GE(flash.size(), img.size());
        EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    }
}

// A part that ignores the loader's first unlock shows its array, and an array that
// begins like another chip's id (01 20: AM29F010; BF B4: SST39SF512) reads the same in
// read mode: it is not taken for an id.
TEST_F(FlashE2e, DataThatLooksLikeAnIdIsNotTakenForOne) {
    struct Case {
        std::string family, chip, data, name;
    } cases[] = {
        {"6620", "AM29LV320DT", "\x01\x20", "AMD(AM29LV320DT)"},
        {"6640", "MX29LV008T", "\xBF\xB4", "MXIC(MX29LV008T)"},
        {"6610", "AM29LV160DT", std::string("\x01\x00\x20", 3), "AMD(AM29LV160DT  S29AL016MT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        writeFile(dir.file("flash.bin"), c.data);
        boot(c.family, c.chip);
        EXPECT_EQ(cli(c.family, {"flash", "identify"}), 0) << out.str() << err.str();
        EXPECT_EQ(out.str(),
                  "LOG: Start to upgrade\nLOG: Init Rs232 ...\nLOG: Flash Type - " + c.name + "\n");
        board.stop();
    }
}

// One byte garbled during the identification: the id is read twice, and a job whose
// two readings differ fails naming both instead of going on with another chip's size.
TEST_F(FlashE2e, AnIdGarbledOnTheLineFailsTheJobInsteadOfNamingAnotherChip) {
    // The board's fourth byte to the host (after the two answers of the loader check
    // and the maker byte) is the device byte; the seed picks the bit, and 2, 10, 11,
    // 15 and 16 make it another chip's (B4 SST39SF512, B7 SST39SF040). A flip that
    // lands elsewhere (a loader check taken again on a slow machine) is a clean run;
    // either way no other chip is ever named.
    for (const int seed : {2, 3, 10, 11, 15, 16}) {
        SCOPED_TRACE(seed);
        std::filesystem::remove(dir.file("flash.bin"));
        std::filesystem::remove(dir.file("backup.bin"));
        boot("6620", "SST39SF020", {"--flip-after", "3", "--seed", std::to_string(seed)});
        const int rc = cli("6620", {"flash", "backup", dir.file("backup.bin")});
        const std::string text = out.str();
        EXPECT_EQ(text.find("LOG: Flash Type - SST(SST39SF512)"), std::string::npos) << text;
        EXPECT_EQ(text.find("LOG: Flash Type - SST(SST39SF040)"), std::string::npos) << text;
        if (rc == 0) {
            EXPECT_TRUE(logged("LOG: Flash Type - SST(SST39SF020)")) << text;
            EXPECT_EQ(std::filesystem::file_size(dir.file("backup.bin")), 0x40000u);
        } else {
            // Said as a job's error line, or before the job (a speed check that got
            // the flipped byte) on the error stream.
            EXPECT_TRUE(text.find("ERR: ") != std::string::npos || !err.str().empty()) << text << err.str();
            EXPECT_FALSE(std::filesystem::exists(dir.file("backup.bin"))) << text << err.str();
        }
        board.stop();
    }
}

// A board that gives no answer (off, not in its loader, another port or family) ends
// every job after --timeout with what to check, before anything is read or written.
TEST_F(FlashE2e, NoAnswerDuringTheIdentificationEndsTheJobAfterTheTimeout) {
    writeImage(image(0x1000, 36));
    boot("6620", "AM29LV320DT", {"--silent-after", "1"});
    const std::string noAnswer = "no answer from the board on " + board.device() +
                                 ": is it powered, in its loader, on this port and family?";
    for (const std::vector<std::string>& job : {std::vector<std::string>{"flash", "identify"},
                                                {"flash", "erase"},
                                                {"flash", "upgrade", dir.file("image.bin")},
                                                {"flash", "backup", dir.file("backup.bin")}}) {
        SCOPED_TRACE(job[1]);
        std::vector<std::string> words{"--timeout", "300"};
        words.insert(words.end(), job.begin(), job.end());
        EXPECT_EQ(cli("6620", words), 1) << out.str() << err.str();
        EXPECT_EQ(out.str(),
                  std::string(job[1] == "backup" ? "LOG: Start to backup\n" : "LOG: Start to upgrade\n") +
                      "LOG: Init Rs232 ...\nERR: " + noAnswer + "\n");
        EXPECT_NE(err.str().find("zeptool-cli: " + noAnswer + "\n"), std::string::npos) << err.str();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("backup.bin")));
}

// An output that takes the first lines and then fails, as a pipe does once its
// reader (head -2) has gone; it keeps what it took.
class ClosingOutput : public std::streambuf {
public:
    explicit ClosingOutput(int lines) : lines_(lines) {}
    std::string taken;

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (lines_ <= 0) return traits_type::eof();
        taken.push_back(static_cast<char>(c));
        if (c == '\n') --lines_;
        return c;
    }

private:
    int lines_;
};

TEST_F(FlashE2e, AClosedOutputStopsTheJobAsCtrlCDoes) {
    const auto old = image(0x40000, 34);
    writeFile(dir.file("flash.bin"), std::string(old.begin(), old.end()));
    boot("6620", "AM29LV320DT");
    ClosingOutput closing(2);
    std::ostream output(&closing);
    EXPECT_EQ(cli("6620", {"flash", "upgrade", writeImage(image(0x40000, 35))}, output), 1) << err.str();
    EXPECT_EQ(closing.taken, "LOG: Start to upgrade\nLOG: Init Rs232 ...\n");
    EXPECT_NE(err.str().find("zeptool-cli: the output could not be written; the job was stopped"),
              std::string::npos)
        << err.str();
    // The job ended at the first line it could not write, before the erase.
    board.stop();
    const auto flash = bytesOf(dir.file("flash.bin"));
    ASSERT_GE(flash.size(), old.size());
    EXPECT_TRUE(std::equal(old.begin(), old.end(), flash.begin()));
}

}  // namespace
}  // namespace zep::flash::e2e
