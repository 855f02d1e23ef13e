/*
 * Joins the arguments after the program name into one text and checks that engineering mode comes
 * on only when that text is exactly one given word, in upper or lower case.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "common/modeword.h"

namespace zep::app {
namespace {

TEST(CommandLine, OnlyTheWholeWordSwitchesEngineeringModeOn) {
    struct Case {
        std::vector<const char*> args;
        const char* text;
        bool engineering;
    };
    const Case cases[] = {
        {{"zeptool"}, "", false},
        {{"zeptool", "vokelu"}, "vokelu", true},
        {{"zeptool", "VoKeLu"}, "VoKeLu", true},
        {{"zeptool", "vokelu", "x"}, "vokelu x", false},
        {{"zeptool", "vokelux"}, "vokelux", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = CommandLineText(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(text, c.text);
        SetCommandLineWord(text);
        EXPECT_EQ(IsEngineeringMode(), c.engineering);
    }
    // The word is kept outside this test, so the last case's text must not stay behind.
    SetCommandLineWord("");
}

}  // namespace
}  // namespace zep::app
