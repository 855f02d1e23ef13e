// The command-line word and the hidden modes.
#include <gtest/gtest.h>

#include <string>

#include "common/modeword.h"
#include "support/params.h"

namespace {

// Checks the command-line word, which is kept for the whole process, and the mode tests that
// compare it with their own words regardless of case. A test sets the word, directly or from an
// argument list, and then asks the modes. Since the word outlives a test, the fixture empties it
// afterwards so that no mode leaks into the next one.
class ModeWordTest : public ::testing::Test {
protected:
    void TearDown() override { zep::SetCommandLineWord(""); }
};

struct WordCase {
    const char* argv1;
    bool engineering;
    bool junBravel;
    bool ourQPlans;
};
// GoogleTest finds this by the argument's type, so it must stay in the same namespace as WordCase.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.argv1, c.engineering, c.junBravel, c.ourQPlans);
}

// The base is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ModeWordCases : public ModeWordTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ModeWordCases, WholeWordInAnyCase) {
    zep::SetCommandLineWord(GetParam().argv1);
    EXPECT_EQ(zep::IsEngineeringMode(), GetParam().engineering) << GetParam().argv1;
    EXPECT_EQ(zep::IsJunBravelMode(), GetParam().junBravel) << GetParam().argv1;
    EXPECT_EQ(zep::IsOurQPlansMode(), GetParam().ourQPlans) << GetParam().argv1;
}

// The match is exact apart from case: a space on either side, one letter more or one fewer turns
// every mode off.
INSTANTIATE_TEST_SUITE_P(
    Words, ModeWordCases,
    ::testing::Values(WordCase{"vokelu", true, false, false}, WordCase{"VOKELU", true, false, false},
                      WordCase{"VoKeLu", true, false, false}, WordCase{"vokelu2", false, false, false},
                      WordCase{"vokelu ", false, false, false}, WordCase{" vokelu", false, false, false},
                      WordCase{"vokel", false, false, false}, WordCase{"", false, false, false},
                      WordCase{"junbravel", false, true, false}, WordCase{"JunBravel", false, true, false},
                      WordCase{"OURQPLANS", false, false, true}, WordCase{"OurQPlansX", false, false, false}),
    [](const auto& info) { return zep::test::textName(info.param.argv1); });

TEST_F(ModeWordTest, KeepsAtMost63Characters) {
    const std::string long70(70, 'a');
    zep::SetCommandLineWord(long70);
    EXPECT_EQ(zep::CommandLineWord(), std::string(63, 'a'));
    EXPECT_TRUE(zep::IsModeWord(std::string(63, 'A')));
    // The text asked about is not cut to 63 before comparing, so even the word that was originally
    // set no longer matches.
    EXPECT_FALSE(zep::IsModeWord(long70));

    // The cut keeps the start; the rest still stops the word from matching.
    zep::SetCommandLineWord("vokelu" + std::string(60, 'x'));
    EXPECT_FALSE(zep::IsEngineeringMode());
}

TEST_F(ModeWordTest, TakenFromTheFirstArgument) {
    const char* withWord[] = {"zeptool", "VOKELU", "ignored"};
    zep::SetCommandLineWordFromArgs(3, withWord);
    EXPECT_EQ(zep::CommandLineWord(), "VOKELU");
    EXPECT_TRUE(zep::IsEngineeringMode());

    const char* without[] = {"zeptool"};
    // With no argument the earlier word is emptied, not kept.
    zep::SetCommandLineWordFromArgs(1, without);
    EXPECT_EQ(zep::CommandLineWord(), "");
    EXPECT_FALSE(zep::IsEngineeringMode());
}

TEST_F(ModeWordTest, ComparesAnyTextWithAWord) {
    EXPECT_TRUE(zep::IsModeWord("JUNbravel", "JunBravel"));
    EXPECT_FALSE(zep::IsModeWord("JunBrave", "JunBravel"));
    EXPECT_TRUE(zep::IsModeWord("", ""));
}

}  // namespace
