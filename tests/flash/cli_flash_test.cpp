// zeptool-cli flash: the chip list and the words checked before any traffic.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.words), 2);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    EXPECT_EQ(run({"flash", "upgrade"}), 2);  // FILE is required
}

}  // namespace
}  // namespace zep::cli
