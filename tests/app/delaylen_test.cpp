/*
 * Feeds ApplyDelayLenText typed texts and checks the returned text, the delay passed by reference
 * and the messages shown. An integer from 0 to 1000 replaces the delay, one outside that range
 * brings back the old delay's text, and blank or non-integer text returns nothing. The fixture
 * swaps in scripted dialogs, whose message count shows that only non-integers are reported to the
 * user.
 */
#include "app/delaylen.h"

#include <gtest/gtest.h>

#include "platform/dialogs.h"

namespace zep::app {
namespace {

class DelayLenText : public ::testing::Test {
protected:
    void SetUp() override { previous_ = setDialogs(&dialogs_); }
    // Done before dialogs_ dies with the fixture, or the global pointer would dangle.
    void TearDown() override { setDialogs(previous_); }
    ScriptedDialogs dialogs_;
    Dialogs* previous_ = nullptr;
};

TEST_F(DelayLenText, IntegersBecomeTheDelayInCanonicalForm) {
    struct Case {
        const char* text;
        int delay;
        const char* writtenBack;
    };
    const Case cases[] = {{"12", 12, "12"}, {"  7 ", 7, "7"}, {"007", 7, "7"}, {"+5", 5, "5"}, {"0", 0, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Differs from every expected delay, so a call that changes nothing cannot pass.
        int delay = 4;
        const auto back = ApplyDelayLenText(c.text, delay);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.writtenBack);
        EXPECT_EQ(delay, c.delay);
    }
    EXPECT_EQ(dialogs_.messageCount(), 0u);
}

TEST_F(DelayLenText, EmptyTextsAreIgnoredSilently) {
    for (const char* text : {"", "   "}) {
        SCOPED_TRACE(text);
        int delay = 4;
        EXPECT_FALSE(ApplyDelayLenText(text, delay));
        EXPECT_EQ(delay, 4);
    }
    EXPECT_EQ(dialogs_.messageCount(), 0u);
}

TEST_F(DelayLenText, NumbersOutsideTheRangeAreRefusedAndTheOldValueIsShownAgain) {
    struct Case {
        const char* text;
        int delay, kept;
    };
    // " -0007 " reads as -7, below 0, so the delay stays 12 and "12" comes back.
    const Case cases[] = {{"-1", 4, 4},   {"-20", 9, 9},        {" -0007 ", 12, 12},
                          {"1001", 4, 4}, {"2147483647", 0, 0}, {"-2147483648", 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int delay = c.delay;
        const auto back = ApplyDelayLenText(c.text, delay);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::to_string(c.kept));
        EXPECT_EQ(delay, c.kept);
    }
    // 1000 is the highest delay accepted, right below the refused 1001.
    int delay = 4;
    EXPECT_EQ(ApplyDelayLenText("1000", delay), "1000");
    EXPECT_EQ(delay, 1000);
    EXPECT_EQ(dialogs_.messageCount(), 0u);
}

TEST_F(DelayLenText, NonIntegersShowTheConversionErrorAndKeepTheDelay) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The message quotes the text without its outer blanks. 99999999999 does not fit a 32-bit int,
    // so it is a conversion error and not a range refusal.
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {" 1 2 ", "'1 2' is not a valid integer value"},
        {"4ms", "'4ms' is not a valid integer value"},
        {"-", "'-' is not a valid integer value"},
        {"+-5", "'+-5' is not a valid integer value"},
        {"0x10", "'0x10' is not a valid integer value"},
        {"99999999999", "'99999999999' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Records add up across cases; clearing them lets each case expect exactly one.
        dialogs_.records.clear();
        int delay = 4;
        EXPECT_FALSE(ApplyDelayLenText(c.text, delay));
        EXPECT_EQ(delay, 4);
        ASSERT_EQ(dialogs_.messageCount(), 1u);
        EXPECT_EQ(dialogs_.lastMessage()->text, c.message);
        EXPECT_EQ(dialogs_.lastMessage()->caption, "Error");
        EXPECT_EQ(dialogs_.lastMessage()->flags & mb::IconMask, mb::IconError);
    }
}

}  // namespace
}  // namespace zep::app
