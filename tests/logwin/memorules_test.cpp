/*
 * Tables of worked cases pin down how many lines must leave a memo that has outgrown its limit,
 * and how a text is cut into memo lines.
 */
#include "logwin/memorules.h"

#include <gtest/gtest.h>

using zep::logwin::EffectiveMaxLines;
using zep::logwin::LinesToTrim;
using zep::logwin::SplitMemoLines;

TEST(LinesToTrim, RemovesDownToMaxLinesAndTreatsZeroOrLessAsOneHundred) {
    struct Case {
        int lines, maxLines, trim;
    };
    // With a limit of 0 or -5 the limit becomes 100, so 150 lines lose 50 and 100 lose none.
    const Case cases[] = {
        {250, 200, 50}, {200, 200, 0}, {201, 200, 1}, {0, 200, 0},       {150, 0, 50},
        {150, -5, 50},  {100, 0, 0},   {99, 1, 98},   {5000, 100, 4900},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinesToTrim(c.lines, c.maxLines), c.trim) << c.lines << " lines, MaxLines " << c.maxLines;
    EXPECT_EQ(EffectiveMaxLines(0), 100);
    EXPECT_EQ(EffectiveMaxLines(200), 200);
}

TEST(SplitMemoLines, BreaksOnEveryLineEndWithoutATrailingEmptyLine) {
    struct Case {
        const char* text;
        std::vector<std::string_view> lines;
    };
    // An empty text is still one empty line. CR LF is a single break, but LF CR counts as two,
    // hence the empty second line of the last case.
    const Case cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"abc\r", {"abc"}},
        {"abc\n", {"abc"}},
        {"abc\r\n", {"abc"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitMemoLines(c.text), c.lines) << '"' << c.text << '"';
}
