// Gang flashing: zeptool-cli flash with several ports against as many zepboard
// programs, one of them pulling its cable mid-job; and the names a gang gives its
// ports and backups.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "board_process.h"
#include "cli/cli.h"
#include "cli/cli_gang.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "support/tempdir.h"

namespace zep::flash::e2e {
namespace {

using zep::test::readFile, zep::test::TempDir, zep::test::writeFile;

// Checks the gang's naming rules on plain strings, then runs the command line inside the test
// process against simulated boards started as separate processes. The fixture swaps in its own
// clock and dialogs, boots the boards on links in a temporary directory, and keeps the output
// streams and the interrupt flag that the command line is handed. A test boots its boards, calls
// cli(), and then judges the exit status, the lines tagged with a port and the summary table at
// the end. Where a job was cut short, each board is read once more at the default speed, which
// needs the boards still running.
TEST(GangNames, PortsGiveShortNamesAndBackupsOneFileEach) {
    struct Case {
        const char* port;
        const char* shortName;
        const char* file;
        const char* backup;
    };
    // The short name goes in before the last extension of the file name itself. A dot in a
    // directory (/tmp/x.y/back) or at the start of the name (.bin) does not count as one, and a
    // range after the semicolon stays at the end. In an IPv6 address the brackets go and colons
    // turn into dashes, so [::1]:23 gives --1-23.
    const Case cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0", "back.bin", "back.ttyUSB0.bin"},
        {"/dev/pts/5", "pts5", "/tmp/x.y/back.bin;0:4096", "/tmp/x.y/back.pts5.bin;0:4096"},
        {"COM3", "COM3", "/tmp/x.y/back", "/tmp/x.y/back.COM3"},
        {"rfc2217://10.0.0.7:2001", "10.0.0.7-2001", ".bin", ".bin.10.0.0.7-2001"},
        {"socket://[::1]:23", "--1-23", "a.tar.gz;5", "a.tar.--1-23.gz;5"},
        {"/tmp/b1.tty", "b1.tty", "back.bin", "back.b1.tty.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::PortShortName(c.port), c.shortName) << c.port;
        EXPECT_EQ(cli::GangBackupName(c.file, cli::PortShortName(c.port)), c.backup) << c.port;
    }
    EXPECT_EQ(cli::GangPortsProblem({"/dev/ttyUSB0", "/dev/ttyUSB1"}, true), "");
    EXPECT_EQ(cli::GangPortsProblem({"/dev/ttyUSB0", "/dev/ttyUSB0"}, false),
              "port /dev/ttyUSB0 is given twice; each board gets one job");
    // Equal short names matter only when the last argument is true, as for a backup, where both
    // boards would write to the same file.
    EXPECT_EQ(cli::GangPortsProblem({"/dev/ttyUSB0", "/tmp/ttyUSB0"}, false), "");
    EXPECT_EQ(
        cli::GangPortsProblem({"/dev/ttyUSB0", "/tmp/ttyUSB0"}, true),
        "ports /tmp/ttyUSB0 and another have the same short name ttyUSB0; their backups would go to one "
        "file");

    TempDir dir;
    // The file mixes a comment, a blank line, spaces around a name and a CR LF ending; just the
    // two bare port names may come out, in file order.
    writeFile(dir.file("ports"), "# line 3\n  /dev/ttyUSB0 \r\n\n/dev/ttyUSB1\n");
    std::vector<std::string> ports;
    std::string problem;
    ASSERT_TRUE(cli::ReadPortsFile(dir.file("ports"), ports, problem));
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_FALSE(cli::ReadPortsFile(dir.file("none"), ports, problem));
    EXPECT_EQ(problem, "--ports-from " + dir.file("none") + " cannot be read");
}

class Gang : public ::testing::Test {
protected:
    void SetUp() override {
        // The setters hand back what was installed before, which TearDown needs in order to leave
        // the process-wide clock and dialogs as it found them for later tests.
        previousClock_ = setClock(&clock_);
        previousDialogs_ = setDialogs(&dialogs_);
    }
    void TearDown() override {
        for (auto& b : boards) b->stop();
        setDialogs(previousDialogs_);
        setClock(previousClock_);
    }
    // Board i answers at dir/bI.tty, where it also comes back after a hang-up.
    void boot(std::size_t n, const std::vector<std::string>& common, std::size_t faulty = SIZE_MAX,
              const std::vector<std::string>& fault = {}) {
        // The common options go to every board and the fault options to board number faulty alone.
        // The default SIZE_MAX equals no index, so without it no board gets a fault.
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<std::string> o{
                "--family",      "6620",    "--quiet-log",
                "--time-factor", "0",       "--link",
                link(i),         "--flash", dir.file("flash" + std::to_string(i) + ".bin")};
            o.insert(o.end(), common.begin(), common.end());
            if (i == faulty) o.insert(o.end(), fault.begin(), fault.end());
            boards.push_back(std::make_unique<BoardProcess>());
            std::string error;
            ASSERT_TRUE(boards.back()->start(o, &error)) << error;
        }
    }
    std::string link(std::size_t i) const { return dir.file("b" + std::to_string(i) + ".tty"); }
    int cli(std::vector<std::string> words) { return cli(words, out); }
    // Runs the command line in this process with the family already given. Both string streams are
    // emptied first, even if the output goes elsewhere, so out and err describe the latest run
    // only.
    int cli(std::vector<std::string> words, std::ostream& output) {
        std::vector<std::string> args{"zeptool-cli", "--family", "6620"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not grow or change once this
        // loop has begun.
        for (auto& a : args) argv.push_back(a.data());
        out.str("");
        err.str("");
        cli::CliEnvironment env;
        env.settingsPath = dir.file("zeptool.ini");
        env.discovery.devDir = dir.path();
        env.discovery.sysfsRoot = dir.path();
        env.flashinfPath = dir.file("Flashinf.ini");
        // The command line gets the address of the flag, so another thread can set it in the
        // middle of a run.
        env.interrupted = &interrupted;
        // A name before :: is looked up among namespaces and types only, so this finds the
        // namespace although the member function is called cli too.
        return cli::RunCli(static_cast<int>(argv.size()), argv.data(), output, err, env);
    }
    // Every board answers a read at 115200 at once: none was left at another speed.
    void expectEveryBoardAt115200() {
        // The Ctrl-C test leaves the flag set, and these reads must start without it.
        interrupted = false;
        for (std::size_t i = 0; i < boards.size(); ++i) {
            EXPECT_EQ(cli({"--port", link(i), "read", "0", "1000"}), 0) << i << ": " << err.str();
            EXPECT_EQ(err.str().find("answers at"), std::string::npos) << i << ": " << err.str();
        }
    }
    // Returns everything in out from the first line that starts with "port " to the end: the
    // heading, one row a board and the total. It is empty if no table was printed, so check the
    // size before indexing.
    std::vector<std::string> summaryRows() const {
        std::vector<std::string> rows;
        std::istringstream in(out.str());
        std::string line;
        bool table = false;
        while (std::getline(in, line)) {
            if (line.rfind("port ", 0) == 0) table = true;
            if (table) rows.push_back(line);
        }
        return rows;
    }

    CappedClock clock_{10};
    ScriptedDialogs dialogs_;
    TempDir dir;
    std::vector<std::unique_ptr<BoardProcess>> boards;
    std::ostringstream out, err;
    std::atomic<bool> interrupted{false};

private:
    Clock* previousClock_ = nullptr;
    Dialogs* previousDialogs_ = nullptr;
};

TEST_F(Gang, ABoardThatHangsUpFailsAloneAndEveryBoardEndsAt115200) {
    boot(4, {"--no-pace"}, 2, {"--hang-up-after", "20000", "--away", "300"});
    std::string image(0x30000, '\0');
    // The i / 251 term keeps 256-byte blocks from being alike. With i * 7 alone, bytes 0 and 256
    // would both be 0, since 1792 is a multiple of 256; with it, byte 256 is 1. Data written to
    // the wrong block therefore shows.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 251);
    writeFile(dir.file("image.bin"), image);

    std::vector<std::string> words{"--baud", "921600"};
    for (std::size_t i = 0; i < 4; ++i) words.insert(words.end(), {"--port", link(i)});
    words.insert(words.end(), {"flash", "upgrade", dir.file("image.bin"), "--high-speed"});
    // One failed board makes the whole command return 1, although the other three finish.
    EXPECT_EQ(cli(words), 1) << out.str() << err.str();

    // Each board's lines carry its port; the one that hung up says so in its own.
    EXPECT_NE(out.str().find("[" + link(2) + "] ERR: serial port " + link(2) + ": device hung up\n"),
              std::string::npos)
        << out.str();
    for (std::size_t i : {0, 1, 3})
        EXPECT_NE(out.str().find("[" + link(i) + "] LOG: Flash Type - AMD(AM29LV320DT)\n"),
                  std::string::npos);

    const std::vector<std::string> rows = summaryRows();
    // Six rows are the heading, four boards and the total.
    ASSERT_EQ(rows.size(), 6u) << out.str();
    EXPECT_NE(rows[0].find("chip"), std::string::npos);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& row = rows[i + 1];
        // Rows follow the order of the --port options, not the order in which the boards finish.
        EXPECT_EQ(row.rfind(link(i), 0), 0u) << row;
        // This holds for board 2 as well: it had been identified before it hung up, and its row
        // keeps the chip.
        EXPECT_NE(row.find("AMD(AM29LV320DT)"), std::string::npos) << row;
        if (i == 2) {
            EXPECT_NE(row.find("failed: serial port " + link(2) + ": device hung up"), std::string::npos)
                << row;
        } else {
            // 196608 is 0x30000, the size of the image in bytes.
            EXPECT_NE(row.find(" 196608 "), std::string::npos) << row;
            EXPECT_EQ(row.substr(row.size() - 4), "  ok") << row;
        }
    }
    EXPECT_EQ(rows[5], "3 of 4 boards succeeded");

    expectEveryBoardAt115200();
    // The three that succeeded hold the image.
    for (auto& b : boards) b->stop();
    // The flash file may be longer than the image, so only its start is compared. EXPECT_TRUE
    // keeps a failure from printing both contents.
    for (std::size_t i : {0, 1, 3})
        EXPECT_TRUE(readFile(dir.file("flash" + std::to_string(i) + ".bin")).substr(0, image.size()) == image)
            << i;
    boards.clear();
}

// What the gang writes, readable by the test while the gang runs.
class SharedOutput : public std::streambuf {
public:
    std::string text() {
        std::lock_guard<std::mutex> lock(m_);
        return s_;
    }

protected:
    int_type overflow(int_type c) override {
        std::lock_guard<std::mutex> lock(m_);
        if (!traits_type::eq_int_type(c, traits_type::eof())) s_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* p, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(m_);
        s_.append(p, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex m_;
    std::string s_;
};

// Counts the places where what occurs. The search resumes one character further on, so overlapping
// matches count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Gang, CtrlCCancelsEveryJobAndSetsEveryBoardBackAt115200) {
    // Paced boards, a backup that takes seconds at 921600, and Ctrl-C once every
    // board is reading.
    boot(3, {});
    writeFile(dir.file("ports"), link(0) + "\n" + link(1) + "\n" + link(2) + "\n");
    SharedOutput shared;
    std::ostream output(&shared);
    std::thread press([&] {
        // The limit is measured on the real steady clock, not on the one the fixture installs.
        // When the 60 seconds are up the flag is set all the same, so the command below is still
        // told to stop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (count(shared.text(), "] LOG: Reading ...\n") < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        interrupted = true;
    });
    // 1048576 bytes at ten bits each take about 11.4 s at 921600, which leaves time to interrupt
    // all three boards while they read.
    EXPECT_EQ(cli({"--baud", "921600", "flash", "backup", dir.file("back.bin;0:1048576"), "--high-speed",
                   "--ports-from", dir.file("ports")},
                  output),
              1);
    // The thread uses shared and other locals by reference, and destroying a std::thread that was
    // not joined would end the program.
    press.join();
    const std::string text = shared.text();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(text.find("[" + link(i) + "] ERR: terminate upgrade/backup flash!\n"), std::string::npos)
            << text;
    EXPECT_NE(text.find("0 of 3 boards succeeded\n"), std::string::npos) << text;
    expectEveryBoardAt115200();
}

TEST_F(Gang, APortThatDoesNotOpenFailsItsRowWithTheReason) {
    boot(1, {"--no-pace"});
    EXPECT_EQ(cli({"--port", link(0), "--port", dir.file("gone.tty"), "flash", "identify"}), 1) << out.str();
    const std::vector<std::string> rows = summaryRows();
    ASSERT_EQ(rows.size(), 4u) << out.str();
    EXPECT_EQ(rows[1].substr(rows[1].size() - 4), "  ok") << rows[1];
    // The port that is missing still gets its row, and the board beside it does its job.
    EXPECT_NE(rows[2].find("failed: " + dir.file("gone.tty") + ": device not found"), std::string::npos)
        << rows[2];
    EXPECT_EQ(rows[3], "1 of 2 boards succeeded");
    EXPECT_NE(err.str().find("[" + dir.file("gone.tty") + "] zeptool-cli: " + dir.file("gone.tty") +
                             ": device not found\n"),
              std::string::npos)
        << err.str();
}

TEST_F(Gang, SeveralPortsGoWithFlashJobsOnly) {
    // Status 2 marks a command line that is refused, where a job that fails gives 1. No board is
    // booted here, and the whole of err is compared, so nothing but the one message may appear.
    EXPECT_EQ(cli({"--port", "/dev/a", "--port", "/dev/b", "read", "0", "0"}), 2);
    EXPECT_EQ(
        err.str(),
        "zeptool-cli: --port is given 2 times; several ports go with flash identify, erase, upgrade and "
        "backup only\n");
    EXPECT_EQ(cli({"--port", "/dev/a", "--port", "/dev/a", "flash", "identify"}), 2);
    EXPECT_EQ(err.str(), "zeptool-cli: port /dev/a is given twice; each board gets one job\n");
    // The file can be read but holds only a comment, which is reported differently from a file
    // that cannot be read.
    writeFile(dir.file("ports"), "# none yet\n");
    EXPECT_EQ(cli({"flash", "erase", "--ports-from", dir.file("ports")}), 2);
    EXPECT_EQ(err.str(), "zeptool-cli: --ports-from " + dir.file("ports") + " names no port\n");
}

}  // namespace
}  // namespace zep::flash::e2e
