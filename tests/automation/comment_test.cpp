// Block comments: the comment ends at the automaton's last accepting state; without
// one, the "/" alone is ignored and everything after it is scanned.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "automation/compiler.h"
#include "automation/scriptparse.h"

namespace {

// The compiled arguments joined by blanks, or "error N" with the parser's line.
std::string Compiled(const std::string& body) {
    std::ostringstream diag;
    const zep::at::ParseResult r = zep::at::ParseScript("#ZEPAT 0.xx script\n\n" + body, diag);
    if (!r.ok) return "error " + std::to_string(r.line);
    std::string out;
    for (const zep::at::CommandInfo& c : zep::at::CompileScript(r.root()).commands)
        out += (out.empty() ? "" : " ") + c.arg;
    return out;
}

struct Case {
    const char* body;
    const char* expected;
};

const Case kCases[] = {
    {"SLEEP(1) /* SLEEP(3) */ SLEEP(2)", "1 2"},
    {"SLEEP(1) /**/ SLEEP(3) */ SLEEP(2)", "1 3 2"},
    {"SLEEP(1) /* a */ SLEEP(3) */ SLEEP(2)", "1 3 2"},            // state 6 stops on the blank
    {"SLEEP(1) /* a **/ SLEEP(3) SLEEP(2)", "1 3 2"},              // through state 7
    {"SLEEP(1) /* a **// SLEEP(3) */ SLEEP(2)", "1 2"},            // 7 on "/" goes on: the last "*/" ends it
    {"SLEEP(1) /* */*/ SLEEP(3) SLEEP(2)", "1 3 2"},               // 6, 8, 6
    {"SLEEP(1) /* */*x SLEEP(2)", "error 3"},                      // 8 stops on x: "x" is scanned
    {"SLEEP(1) /* SLEEP(3) * / SLEEP(4) */ SLEEP(2)", "1 3 4 2"},  // state 5 stops: no comment
    {"SLEEP(1) /* a*b/c */ SLEEP(2)", "error 3"},
    {"SLEEP(1) /* SLEEP(3) *//* SLEEP(4) */ SLEEP(2)", "1 2"},  // 6 stops on "/": a second comment
    {"SLEEP(1) /* SLEEP(2)", "1 2"},                            // never accepted
    {"SLEEP(1) /*", "1"},
    {"SLEEP(1) /*/ SLEEP(2)", "1 2"},
    {"SLEEP(1) /*\n\n*/ SLEEP 2)", "error 5"},  // its newlines count
    {"SLEEP(1) /*;;/*;;/*;;/* SLEEP(2)", "1 2"},
    {"SLEEP(1) // x/ SLEEP(2)", "1 2"},  // "/" ends a line comment
    {"SLEEP(1) // SLEEP(2)\nSLEEP(3)", "1 3"},
};

TEST(BlockComment, EndsAtTheLastAcceptingState) {
    for (const Case& c : kCases) EXPECT_EQ(Compiled(c.body), c.expected) << c.body;
}

// A file full of openers that never close scans in linear time; a quadratic
// scanner would take minutes here.
TEST(BlockComment, UnclosedOpenersDoNotRescanTheRest) {
    std::string body = "SLEEP(1) ";
    for (int i = 0; i < 200000; ++i) body += "/*;;";
    body += " SLEEP(2)";
    EXPECT_EQ(Compiled(body), "1 2");
}

}  // namespace
