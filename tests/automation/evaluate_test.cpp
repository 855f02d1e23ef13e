// The argument evaluator on prefix token lists, with the interpreter's two
// operations recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/compiler.h"

namespace {

using zep::at::EvaluateTokens;
using zep::at::Evaluation;

struct Recorder {
    std::vector<std::string> reads, draws;
    zep::at::EvalOps ops() {
        zep::at::EvalOps o;
        o.startRead = [this](const std::string& name) { reads.push_back(name); };
        o.drawRandom = [this](const std::string& bounds) {
            draws.push_back(bounds);
            return std::string("4");
        };
        return o;
    }
};

struct Case {
    std::vector<std::string> tokens;
    const char* text;
    const char* error;
};

const Case kCases[] = {
    {{"&&", "2", "1"}, "0", ""},  // bitwise: 1 & 2 is 0
    {{"&&", "3", "1"}, "1", ""},
    {{"||", "2", "1"}, "1", ""},
    {{"||", "0", "0"}, "0", ""},
    {{"-", "5", "3"}, "-2", ""},
    {{"+", "-2", "7"}, "5", ""},
    {{"==", "1", "1"}, "1", ""},
    {{"!=", "1", "1"}, "0", ""},
    {{">", "2", "3"}, "1", ""},
    {{"<", "2", "3"}, "0", ""},
    {{">=", "3", "3"}, "1", ""},
    {{"<=", "4", "3"}, "1", ""},
    {{"+", "0x10", "$1F"}, "47", ""},
    {{"+", "1", "2147483647"}, "-2147483648", ""},  // 32-bit wrap
    {{"-", "1", "-2147483648"}, "2147483647", ""},
    // a == b + c: "+" first, then "==".
    {{"==", "+", "2", "3", "5"}, "1", ""},
    // Two comparisons joined by ||.
    {{"||", "==", "2", "9", "==", "1", "1"}, "1", ""},
    {{"7"}, "7", ""},
    {{"1", "2"}, "0", "Can't find the operator for expression!"},
    {{"==", "2", "READY"}, "0", "READY is not a number in the expression!"},
    {{"==", "IR_PLAY", "1"}, "0", "IR_PLAY is not a number in the expression!"},
    {{"+", "1", "99999999999"}, "0", "99999999999 is not a number in the expression!"},
    {{"+", "1", "0x123456789"}, "0", "0x123456789 is not a number in the expression!"},
    {{}, "0", "A string has no value in an expression!"},
    {{"=="}, "0", "A string has no value in an expression!"},
    {{"==", "1"}, "0", "A string has no value in an expression!"},
    {{"==", "RAND", "5", "1"}, "0", "A string has no value in an expression!"},
};

TEST(EvaluateTokens, ReducesOrReportsTheError) {
    for (const Case& c : kCases) {
        Recorder rec;
        std::vector<std::string> tokens = c.tokens;
        const Evaluation e = EvaluateTokens(tokens, rec.ops());
        const std::string where = c.tokens.empty() ? "(empty)" : c.tokens.front() + "...";
        EXPECT_EQ(e.text, c.text) << where;
        EXPECT_EQ(e.error, c.error) << where;
        EXPECT_EQ(e.readIndex, -1) << where;
        // An irreducible list draws nothing.
        if (!e.error.empty()) {
            EXPECT_TRUE(rec.draws.empty()) << where;
        } else {
            EXPECT_EQ(tokens, std::vector<std::string>{c.text}) << where;
        }
    }
}

TEST(EvaluateTokens, ARandDrawsWithLowCommaHigh) {
    Recorder rec;
    std::vector<std::string> tokens = {"+", "RAND", "9", "3", "10"};
    EXPECT_EQ(EvaluateTokens(tokens, rec.ops()).text, "14");
    EXPECT_EQ(rec.draws, std::vector<std::string>{"3,9"});
}

// The first read token starts a read and leaves the list as it was; the
// interpreter puts the value in its place and evaluates again.
TEST(EvaluateTokens, ReadsOneVariableAtATimeFromTheFront) {
    Recorder rec;
    std::vector<std::string> tokens = {"||", "==", "2", "READ b", "==", "1", "READ a"};
    const std::vector<std::string> before = tokens;
    Evaluation e = EvaluateTokens(tokens, rec.ops());
    EXPECT_EQ(e.text, "Runtime_Evaluation");
    EXPECT_EQ(e.readIndex, 3);
    EXPECT_EQ(tokens, before);
    tokens[3] = "2";
    e = EvaluateTokens(tokens, rec.ops());
    EXPECT_EQ(e.readIndex, 6);
    tokens[6] = "0";
    e = EvaluateTokens(tokens, rec.ops());
    EXPECT_EQ(e.text, "1");
    EXPECT_EQ(rec.reads, (std::vector<std::string>{"b", "a"}));
}

// READY and READ_x are operands; only "READ " and a name is a read.
TEST(EvaluateTokens, IdentifiersBeginningWithReadAreNoReads) {
    Recorder rec;
    std::vector<std::string> tokens = {"==", "READY", "READ v"};
    const Evaluation e = EvaluateTokens(tokens, rec.ops());
    EXPECT_EQ(e.readIndex, 2);
    EXPECT_EQ(rec.reads, std::vector<std::string>{"v"});
    EXPECT_FALSE(zep::at::IsReadToken("READY"));
    EXPECT_FALSE(zep::at::IsReadToken("READ"));
}

// A long sum reduces in linear time (the list is reduced from its end with a stack).
TEST(EvaluateTokens, LongListsReduce) {
    std::vector<std::string> tokens(200000, "+");
    for (int i = 0; i < 200001; ++i) tokens.push_back("1");
    Recorder rec;
    EXPECT_EQ(EvaluateTokens(tokens, rec.ops()).text, "200001");
}

}  // namespace
