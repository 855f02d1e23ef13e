// The Flash Upgrade window's rules without the window: job parameters from the
// boxes, the address edits, the recent list, the CPPM numbering, and the file
// tools Compare and Check Sum on real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flash_form.h"
#include "support/tempdir.h"

namespace zep::flash {
namespace {

using test::TempDir;
using test::writeFile;

TEST(FlashForm, JobAddressesKeepInsideTheLoadersReach) {
    struct Case {
        const char* sa;
        const char* len;
        std::uint32_t start, end;
    } cases[] = {
        {"0", "800000", 0, 0x800000},
        {"10000", "024000", 0x10000, 0x24000},
        {"900000", "7FFFFF", 0, 0x7FFFFF},  // past the limit: the defaults
        {"", "", 0, 0x800000},
        {"7fffff", "800000", 0x7FFFFF, 0x800000},
        {"12G", "xyz", 0, 0x800000},
    };
    for (const Case& c : cases) {
        FlashFormState s;
        s.flashSA = c.sa;
        s.flashLen = c.len;
        const FlashJobParams p = BuildJobParams(s, FlashJobKind::Upgrade, 0);
        EXPECT_EQ(p.startAddress, c.start) << c.sa;
        EXPECT_EQ(p.endAddress, c.end) << c.len;
    }
}

TEST(FlashForm, ParametersTakeTheBoxesAndTheNameOfTheJob) {
    FlashFormState s;
    s.bridge = true;
    s.verify = false;
    s.direct = true;
    s.handshake = true;
    s.partialErase = true;
    s.highSpeed = true;
    s.serialFlash = true;
    s.binName = "image.bin";
    s.bakName = "backup.bin;0:4096";
    s.chipKind = link::ChipKind::ZP6640;
    s.baudItem = 4;
    const FlashJobParams up = BuildJobParams(s, FlashJobKind::Upgrade, 7);
    EXPECT_TRUE(up.bridge && !up.verify && up.direct && up.handshake && up.partialErase && up.highSpeed &&
                up.serialFlash);
    EXPECT_EQ(up.fileName, "image.bin");
    EXPECT_EQ(up.cppmKeyNo, 7u);
    EXPECT_EQ(up.chipKind, link::ChipKind::ZP6640);
    EXPECT_EQ(up.baudItem, 4);
    const FlashJobParams back = BuildJobParams(s, FlashJobKind::Backup, 7);
    EXPECT_EQ(back.kind, FlashJobKind::Backup);
    EXPECT_EQ(back.fileName, "backup.bin;0:4096");
    EXPECT_EQ(back.cppmKeyNo, 0u);  // a backup writes no key
}

TEST(FlashForm, TheSpecialNamesAreCommandsOfAnUpgradeOnly) {
    struct Case {
        const char* name;
        FlashJobKind upgrade;
    } cases[] = {{"identify", FlashJobKind::Identify}, {"IDENTIFY", FlashJobKind::Identify},
                 {"Erase", FlashJobKind::Erase},       {"erase.bin", FlashJobKind::Upgrade},
                 {" erase", FlashJobKind::Upgrade},    {"", FlashJobKind::Upgrade}};
    for (const Case& c : cases) {
        FlashFormState s;
        s.binName = c.name;
        s.bakName = c.name;
        EXPECT_EQ(BuildJobParams(s, FlashJobKind::Upgrade, 0).kind, c.upgrade) << c.name;
        EXPECT_EQ(BuildJobParams(s, FlashJobKind::Backup, 0).kind, FlashJobKind::Backup) << c.name;
    }
}

TEST(FlashForm, EndAddressIsStartPlusSizeRoundedTo8K) {
    EXPECT_EQ(RecomputedEndText(0x12345, "10000"), "024000");
    EXPECT_EQ(RecomputedEndText(0x2000, "0"), "002000");  // already a multiple
    EXPECT_EQ(RecomputedEndText(1, "0"), "002000");
    EXPECT_EQ(RecomputedEndText(0, "0"), "000000");
    EXPECT_EQ(AddressEditText(0), "000000");
    EXPECT_EQ(AddressEditText(0xABCDE), "0ABCDE");
}

TEST(FlashForm, RecentListPromotesOrShifts) {
    RecentNames r{"a", "b", "c", "d"};
    PromoteRecent(r, "c");  // found: to the top, those above move down
    EXPECT_EQ(r, (RecentNames{"c", "a", "b", "d"}));
    PromoteRecent(r, "new");  // not found: the last drops out
    EXPECT_EQ(r, (RecentNames{"new", "c", "a", "b"}));
    PromoteRecent(r, "new");
    EXPECT_EQ(r, (RecentNames{"new", "c", "a", "b"}));
    RecentNames empty{};
    PromoteRecent(empty, "x");
    EXPECT_EQ(empty, (RecentNames{"x", "", "", ""}));
    PushRecent(r, "browsed");  // Browse always shifts, even a name already there
    EXPECT_EQ(r, (RecentNames{"browsed", "new", "c", "a"}));
}

TEST(FlashForm, CppmKeyZeroStartsTheAutomaticNumbering) {
    CppmNumbering n;
    EXPECT_EQ(n.nextKey(false, "0"), 0u);  // not ticked: an image
    EXPECT_FALSE(n.autoNumbering);
    EXPECT_EQ(n.nextKey(true, "5"), 5u);  // a typed key
    EXPECT_FALSE(n.autoNumbering);
    EXPECT_EQ(n.nextKey(true, "0"), 1u);
    EXPECT_EQ(n.nextKey(true, "1"), 2u);  // the edit shows the key just used
    EXPECT_EQ(n.nextKey(true, "2"), 3u);
    EXPECT_EQ(n.autoNext, 4u);
}

class FileTools : public ::testing::Test {
protected:
    std::vector<std::string> compare(const std::string& a, const std::string& b,
                                     CompareOutcome* out = nullptr) {
        std::vector<std::string> lines;
        const CompareOutcome o = CompareImageFiles(a, b, [&](const std::string& l) { lines.push_back(l); });
        if (out) *out = o;
        return lines;
    }
    static std::string bytes(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
        return s;
    }
    TempDir dir;
};

constexpr const char* kSame = "Don't find the different data between target.bin and backup.bin";

TEST_F(FileTools, CompareOfEqualFilesLogsEveryWholeEqualChunk) {
    writeFile(dir.file("t.bin"), bytes(5000));
    writeFile(dir.file("b.bin"), bytes(5000));
    CompareOutcome out;
    EXPECT_EQ(compare(dir.file("t.bin"), dir.file("b.bin"), &out),
              (std::vector<std::string>{"Comparing : ", "Current Address : 0x00000000",
                                        "Current Address : 0x00000800", kSame}));
    EXPECT_TRUE(out.message.empty());
}

TEST_F(FileTools, CompareFindsTheFirstDifferentByte) {
    struct Case {
        std::size_t size, at;
        std::size_t chunks;  // "Current Address" lines before it
    } cases[] = {
        {5000, 0x1234, 2}, {5000, 0, 0}, {5000, 4999, 2}, {0x300000, 0x2FFFFF, 0x5FF}, {4096, 0x800, 1}};
    for (const Case& c : cases) {
        std::string b = bytes(c.size);
        b[c.at] = static_cast<char>(b[c.at] ^ 0x10);
        writeFile(dir.file("t.bin"), bytes(c.size));
        writeFile(dir.file("b.bin"), b);
        const auto lines = compare(dir.file("t.bin"), dir.file("b.bin"));
        ASSERT_EQ(lines.size(), c.chunks + 2) << c.at;
        char want[40];
        std::snprintf(want, sizeof want, "different Address : 0x%08zX", c.at);
        EXPECT_EQ(lines.back(), want);
    }
}

TEST_F(FileTools, CompareCoversTheShorterLengthAndReportsUnreadableFiles) {
    writeFile(dir.file("long.bin"), bytes(3000) + "tail");
    writeFile(dir.file("short.bin"), bytes(3000));
    writeFile(dir.file("empty.bin"), "");
    EXPECT_EQ(compare(dir.file("long.bin"), dir.file("short.bin")).back(), kSame);
    EXPECT_EQ(compare(dir.file("short.bin"), dir.file("long.bin")).back(), kSame);

    CompareOutcome out;
    EXPECT_EQ(compare(dir.file("none.bin"), dir.file("short.bin"), &out), (std::vector<std::string>{kSame}));
    EXPECT_EQ(out.message, "Please select target.bin");
    EXPECT_EQ(out.caption, "Zeptool");
    EXPECT_EQ(compare(dir.file("short.bin"), dir.file("none.bin"), &out),
              (std::vector<std::string>{"different Address : 0x00000000"}));
    EXPECT_EQ(out.message, "Please select BackUp.bin");
    EXPECT_EQ(compare(dir.file("empty.bin"), dir.path(), &out), (std::vector<std::string>{kSame}));
    EXPECT_EQ(out.message, "Please select BackUp.bin");  // a folder is no backup
}

TEST_F(FileTools, CheckSumPadsTo64KAndRepeatsTheLastBlockForErasedOnes) {
    // Block 0 sums to 0x0102 + ..., block 1 is erased (counts block 0's value
    // again), the rest of the 64 KiB window is padding (each counts it too).
    std::string img(0x200, '\xFF');
    img[0] = 1;
    img[1] = 2;
    writeFile(dir.file("a.bin"), img);
    std::uint16_t sum = 0;
    ASSERT_TRUE(ImageCheckSum(dir.file("a.bin"), sum));
    EXPECT_EQ(sum, static_cast<std::uint16_t>(256 * (1 + 2 + 254 * 0xFF)));
    EXPECT_EQ(CheckSumLine("a.bin", 0x0A1B), "a.bin's Sum: 0A1B");

    // A second window: its first block starts a new value.
    std::string two(0x10001, '\xFF');
    two[0x10000] = 5;
    writeFile(dir.file("b.bin"), two);
    ASSERT_TRUE(ImageCheckSum(dir.file("b.bin"), sum));
    EXPECT_EQ(sum, static_cast<std::uint16_t>(256 * (5 + 255 * 0xFF)));

    EXPECT_FALSE(ImageCheckSum(dir.file("none.bin"), sum));
    EXPECT_FALSE(ImageCheckSum(dir.path(), sum));
}

// The sample image that ships for the virtual board: its header, and the sum written
// beside it by the script that made it (an implementation of its own) is the one
// Check Sum finds.
TEST(ShippedSample, ItsSumFileHoldsItsCheckSum) {
    const std::string image = std::string(ZEP_SIM_IMAGES) + "/sample.bin";
    const std::string bytes = test::readFile(image);
    ASSERT_GT(bytes.size(), 100000u);
    EXPECT_EQ(bytes.rfind("ZEPTOOL SAMPLE IMAGE", 0), 0u);
    std::uint16_t sum = 0;
    ASSERT_TRUE(ImageCheckSum(image, sum));
    EXPECT_EQ(test::readFile(std::string(ZEP_SIM_IMAGES) + "/sample.sum"),
              CheckSumLine("sample.bin", sum) + "\n");
}

}  // namespace
}  // namespace zep::flash
