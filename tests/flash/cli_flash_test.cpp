// zeptool-cli flash: the chip list and the words checked before any traffic.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/flash_progress.h"
#include "support/tempdir.h"

namespace zep::cli {
namespace {

using zep::test::TempDir, zep::test::writeFile;

class CliFlash : public ::testing::Test {
protected:
    int run(std::vector<std::string> words) {
        words.insert(words.begin(), "zeptool-cli");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        out.str("");
        err.str("");
        CliEnvironment env;
        env.settingsPath = dir.file("zeptool.ini");
        env.discovery.devDir = dir.path();
        env.discovery.sysfsRoot = dir.path();
        env.flashinfPath = dir.file("Flashinf.ini");
        return RunCli(static_cast<int>(argv.size()), argv.data(), out, err, env);
    }
    TempDir dir;
    std::ostringstream out, err;
};

TEST_F(CliFlash, ChipsListsBothTablesWithTheFileRowsFirst) {
    writeFile(dir.file("Flashinf.ini"), "[Flash]\r\n12, 34, 80000, 1000, Mine\r\n");
    EXPECT_EQ(run({"flash", "chips"}), 0) << err.str();
    const std::string s = out.str();
    EXPECT_EQ(s.rfind("[Flash]\tpos\tmfr dev\tsize\tsector\tname\n\t0\t12 34\t080000\t1000\tMine\n"
                      "\t1\t01 F6\t400000\t2000\tAMD(AM29LV320DT)\n",
                      0),
              0u)
        << s;
    EXPECT_NE(s.find("\t92\tFF FF\t200000\t1000\tUnknown Flash Type\n[ZP6650]"), std::string::npos);
    EXPECT_NE(s.find("\t5\tBF 41 EE\t200000\t10000\tSST(25VF16)\n"), std::string::npos);
}

// A Flashinf.ini that is not a regular file is named and the built-in tables are
// used: reading a folder throws, a FIFO blocks and a device never ends.
TEST_F(CliFlash, AFlashinfThatIsNotAFileIsRefusedForTheBuiltInTables) {
    const std::string path = dir.file("Flashinf.ini");
    for (const std::string kind : {"folder", "fifo"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(path);
        if (kind == "folder") {
            std::filesystem::create_directory(path);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        EXPECT_EQ(run({"flash", "chips"}), 0) << err.str();
        EXPECT_NE(err.str().find(path + " is not a regular file; the built-in flash chip tables are used."),
                  std::string::npos)
            << err.str();
        EXPECT_EQ(out.str().rfind("[Flash]\tpos\tmfr dev\tsize\tsector\tname\n\t0\t01 F6\t400000", 0), 0u)
            << out.str();
    }
}

TEST_F(CliFlash, BadWordsAreRefusedBeforeThePortIsTouched) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"flash", "upgrade", "a.bin", "--start", "12345G"}, "--start must be hexadecimal"},
        {{"flash", "upgrade", "a.bin", "--end", "1000000"}, "--end must be hexadecimal (1 to 6 digits)"},
        {{"flash", "backup", "b.bin;12x"}, "backup FILE must be a name"},
        {{"flash", "backup", ";100"}, "backup FILE must be a name"},
        {{"flash", "identify", "--cppm-key", "2"}, "--cppm-key goes with flash upgrade"},
        {{"flash", "backup", "b.bin;4096:4096"}, "backup range 4096:4096 is empty or reversed"},
        {{"flash", "backup", "b.bin;8192:4096"}, "backup range 8192:4096 is empty or reversed"},
        {{"flash", "backup", "b.bin", "--start", "1000"}, "--start goes with --partial-erase"},
        {{"flash", "backup", "b.bin", "--end", "1000"}, "--end goes with --partial-erase"},
        {{"flash", "upgrade", "a.bin", "--end", "1000"}, "--end goes with --partial-erase"},
        {{"flash", "erase", "--start", "1000"}, "--start goes with --partial-erase"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.words), 2);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    EXPECT_EQ(run({"flash", "upgrade"}), 2);  // FILE is required
}

// ---- the progress line --------------------------------------------------------------

// What a terminal shows of text: "\r" goes back to the start of the line, whose
// characters the next ones overwrite.
std::vector<std::string> screen(const std::string& text) {
    std::vector<std::string> lines{""};
    std::size_t col = 0;
    for (const char ch : text) {
        if (ch == '\n') {
            lines.emplace_back();
            col = 0;
        } else if (ch == '\r') {
            col = 0;
        } else {
            std::string& l = lines.back();
            if (col < l.size())
                l[col] = ch;
            else
                l.push_back(ch);
            ++col;
        }
    }
    for (std::string& l : lines)
        while (!l.empty() && l.back() == ' ') l.pop_back();
    return lines;
}

// An upgrade as the terminal shows it: the erase with its time while it runs and how
// long it took, then the rate and time left of the transfer alone (an erase of 8 s
// counted in would show 0.2 KiB/s and 0:09 left), every line of the job and every
// message above the progress line, and nothing of the line after the job.
TEST(FlashProgress, TheEraseIsTimedAndTheRateCountsTheTransferAlone) {
    std::ostringstream tty;  // standard output and standard error on one terminal
    FlashProgressLine p(tty, true);
    p.line(tty, "LOG: Flash Type - AMD(AM29LV320DT)", 0);
    p.line(tty, "LOG: Erasing ...", 100);
    p.tick(5200);
    EXPECT_EQ(screen(tty.str()).back(), "Erasing ... 0:05");
    p.line(tty, "LOG: Updating...", 8300);
    p.progress(256, 4096, 8400);
    p.message(tty, "Error: something to say", 8900);
    p.progress(2048, 4096, 9400);
    EXPECT_EQ(p.text(9400), "[###############...............] 2048/4096 bytes  1.8 KiB/s  0:01 left");
    EXPECT_EQ(
        screen(tty.str()),
        (std::vector<std::string>{"LOG: Flash Type - AMD(AM29LV320DT)", "LOG: Erasing ...",
                                  "Erase done in 8.2 s", "LOG: Updating...", "Error: something to say",
                                  "[###############...............] 2048/4096 bytes  1.8 KiB/s  0:01 left"}));
    p.line(tty, "Finished!(1234)", 9500);
    p.finish(9600);
    const auto end = screen(tty.str());
    ASSERT_EQ(end.size(), 7u);
    EXPECT_EQ(end[5], "Finished!(1234)");
    EXPECT_EQ(end[6], "");
}

// Without a terminal the job's lines pass as they are: no progress line, no erase time.
TEST(FlashProgress, WithoutATerminalOnlyTheLinesAreWritten) {
    std::ostringstream out, err;
    FlashProgressLine p(out, false);
    p.line(out, "LOG: Erasing ...", 0);
    p.tick(3000);
    p.line(out, "LOG: Updating...", 8000);
    p.progress(256, 512, 8100);
    p.message(err, "Error: x", 8200);
    p.progress(512, 512, 9000);
    p.finish(9100);
    EXPECT_EQ(out.str(), "LOG: Erasing ...\nLOG: Updating...\n");
    EXPECT_EQ(err.str(), "Error: x\n");
}

}  // namespace
}  // namespace zep::cli
