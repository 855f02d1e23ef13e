/*
 * Checks how a block of traffic bytes is turned into text lines: a five-character direction mark,
 * then two hex digits and a space for each byte. Long blocks are generated, formatted and then
 * read back from the text, so a byte lost or doubled where a line is split shows up as a
 * difference.
 */
#include "logwin/notefmt.h"

#include <gtest/gtest.h>

#include <numeric>

using zep::logwin::FormatNoteLines;

namespace {

// The values step by 7 and repeat only after 256 bytes, so neighbours always differ and a shifted
// byte is noticed.
std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}

// The bytes a line shows, read back from its hexadecimal digits.
std::vector<std::uint8_t> bytesOf(const std::string& line) {
    std::vector<std::uint8_t> out;
    // Starts behind the five-character mark and moves three characters per byte, stopping when no
    // full digit pair is left.
    for (std::size_t i = 5; i + 2 < line.size() + 1; i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

TEST(FormatNoteLines, MarksTheDirectionAndShowsUpperCaseHexBytes) {
    const std::uint8_t sent[] = {0x50, 0x12};
    EXPECT_EQ(FormatNoteLines(sent, 2, false), std::vector<std::string>{"<<   50 12 "});
    const std::uint8_t got[] = {0xAB, 0x0F, 0x00, 0xFF};
    EXPECT_EQ(FormatNoteLines(got, 4, true), std::vector<std::string>{">>>> AB 0F 00 FF "});
    // An empty block still gives one line, with the mark alone.
    EXPECT_EQ(FormatNoteLines(got, 0, true), std::vector<std::string>{">>>> "});
}

TEST(FormatNoteLines, APollChunkOf2048BytesIsOneLine) {
    const auto bytes = ramp(2048);
    const auto lines = FormatNoteLines(bytes.data(), bytes.size(), true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 5u + 3u * 2048u);
    EXPECT_EQ(bytesOf(lines[0]), bytes);
}

TEST(FormatNoteLines, LongBlocksAreSplitWithinTheLineBufferWithoutLosingBytes) {
    struct Case {
        std::size_t n;
        std::vector<std::size_t> perLine;
    };
    // 2331 bytes take 5 + 3 * 2331 = 6998 characters, and one more byte would make 7001. An exact
    // multiple such as 4662 leaves no empty third line.
    const Case cases[] = {
        {2331, {2331}},
        {2332, {2331, 1}},
        {5000, {2331, 2331, 338}},
        {4662, {2331, 2331}},
    };
    for (const Case& c : cases) {
        const auto bytes = ramp(c.n);
        const auto lines = FormatNoteLines(bytes.data(), bytes.size(), false);
        // Must stop the test on a mismatch, since perLine is indexed by line below.
        ASSERT_EQ(lines.size(), c.perLine.size()) << c.n;
        std::vector<std::uint8_t> all;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(0, 5), "<<   ");
            EXPECT_EQ(lines[i].size(), 5 + 3 * c.perLine[i]);
            // With its terminating zero every line fits the 7000-character buffer.
            EXPECT_LE(lines[i].size() + 1, 7000u);
            const auto part = bytesOf(lines[i]);
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_EQ(all, bytes) << c.n;
    }
}
