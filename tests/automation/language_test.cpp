// The script language through zeptool-cli script compile: what each script text
// compiles to, or where it fails.
#include <atomic>
#include <string>
#include <thread>

#include "automation/compiler.h"
#include "automation/scriptparse.h"
#include "script_fixture.h"

namespace {

struct Case {
    const char* body;      // the lines after the header
    const char* expected;  // stdout; "@" stands for the script's full name
    int status;
};

const Case kCases[] = {
    {"SLEEP(1) SLEEP(2)\n", "SLEEP\t1\nSLEEP\t2\n", 0},
    {"SLEEP(1) sleep(1)\n", "Script file :@, Parser error in lines: 3 SLEEP(1) sleep(1)\n", 1},
    {"  LOAD(x)\n", "Script file :@, Parser error in lines: 3 LOAD(x)\n", 1},
    {"SLEEP(0x10)\n", "SLEEP\t16\n", 0},
    {"SLEEP(0x99999999999)\n", "SLEEP\t-1\n", 0},
    {"SLEEP(0x1A)\n", "Script file :@, Parser error in lines: 3 SLEEP(0x1A)\n", 1},
    {"SLEEP(1+2)\n", "SLEEP\t1\n", 0},
    {"IR(IR_PLAY)\nIR(18)\nREAD(v)\nWRITE(v, 5)\n", "IR\tIR_PLAY\nIR\t18\nREAD\tv\nWRITE\tv,5\n", 0},
    {"IR(IR_)\nIR(IR_NUM1)\n", "IR\tIR_\nIR\tIR_NUM1\n", 0},
    {"IR(IR)\n", "Script file :@, Parser error in lines: 3 IR(IR)\n", 1},
    {"PRINT(\"a\\\"b\")\n", "PRINT\ta\\\"b\n", 0},
    {"IF(READ(v) == 1)\n", "IF\tRuntime_Evaluation\t==\t1\tREAD v\n", 0},
    {"IF(5 == READ(v))\n", "IF\t5\n", 0},
    {"SLEEP(RAND(1,5))\n", "SLEEP\tRuntime_Random\tRAND\t5\t1\n", 0},
    {"IF(READ(a) == 1 || READ(b) == 2)\n", "IF\tRuntime_Evaluation\t||\t==\t2\tREAD b\t==\t1\tREAD a\n", 0},
    {"IF(READ(v) + 0x10 > 3 && READ(w) != 2)\n",
     "IF\tRuntime_Evaluation\t&&\t!=\t2\tREAD w\t>\t3\t+\t16\tREAD v\n", 0},
    {"ELSE\nENDIF\nLOOP(3)\nLOOPEND\nEXIT\n", "ELSE\t\nENDIF\t\nLOOP\t3\nLOOPEND\t\nEXIT\t\n", 0},
    {"SLEEP(1) // note a/b\n", "Script file :@, Parser error in lines: 3 SLEEP(1) // note a/b\n", 1},
    {"SLEEP(1) // note\nSLEEP(2)\n", "SLEEP\t1\nSLEEP\t2\n", 0},
    {"SLEEP(1) /* x */\n", "SLEEP\t1\n", 0},
    {"SLEEP(1) /* a*b/c */\n", "Script file :@, Parser error in lines: 3 SLEEP(1) /* a*b/c */\n", 1},
    // The newlines inside a block comment and a string count.
    {"SLEEP(1) /*\nIF x */ SLEEP 2)\n", "Script file :@, Parser error in lines: 4 IF x */ SLEEP 2)\n", 1},
    {"PRINT(\"a\\\nIR b\") SLEEP 1)\n", "Script file :@, Parser error in lines: 4 IR b\") SLEEP 1)\n", 1},
    {"PRINT(\"a\\\nIR b\")\n", "PRINT\ta\\\nIR b\n", 0},
    {"SLEEP(1)\nSLEEP(2)\nSLEEP 1)\n", "Script file :@, Parser error in lines: 5 SLEEP 1)\n", 1},
    {"", "Script file :@, Parser error in lines: 3 \n", 1},
    {"SLEEP(1) SLEEP(\n", "Script file :@, Parser error in lines: 4 \n", 1},
    // An identifier beginning with READ is an operand, not a read.
    {"IF(READ(v) == READY)\n", "IF\tRuntime_Evaluation\t==\tREADY\tREAD v\n", 0},
    // A string-led argument is evaluated at once; a string has no value.
    {"IF(\"s\" == READY)\n", "A string has no value in an expression!\n", 1},
    {"SLEEP(\"s\")\n", "A string has no value in an expression!\n", 1},
    {"IF(\"s\" == READ(v))\n", "IF\tRuntime_Evaluation\t==\tREAD v\n", 0},
    // The argument keeps only the leftmost operand; trailing string operands do not matter.
    {"SLEEP(1 + \"s\")\n", "SLEEP\t1\n", 0},
    // Nothing is computed at compile time when an integer leads: 1 && 2 (which
    // evaluates to 0), 1 || 2 and 3 - 5 keep their first operand alone.
    {"IF(1 && 2)\nIF(1 || 2)\nSLEEP(3 - 5)\n", "IF\t1\nIF\t1\nSLEEP\t3\n", 0},
    // Led by a read or a RAND they keep their token list for the run.
    {"IF(READ(v) && 2)\nIF(READ(v) || 2)\nSLEEP(RAND(3,9) - 5)\n",
     "IF\tRuntime_Evaluation\t&&\t2\tREAD v\nIF\tRuntime_Evaluation\t||\t2\tREAD v\n"
     "SLEEP\tRuntime_Random\t-\t5\tRAND\t9\t3\n",
     0},
    // A WRITE's argument is the name, a comma and the value, so a marker in the value
    // is not the whole argument and no token list is kept; nor for a marker name.
    {"WRITE(v, READ(x))\nWRITE(v, RAND(1,5))\nWRITE(READ(x), 1)\n",
     "WRITE\tv,Runtime_Evaluation\nWRITE\tv,Runtime_Random\nWRITE\tRuntime_Evaluation,1\n", 0},
    // The value shares the name's work list: a string-led value evaluates the name's
    // tokens, and a read among them makes it a marker.
    {"WRITE(v, \"s\")\nWRITE(READ(x), \"s\")\n", "WRITE\tv,v\nWRITE\tRuntime_Evaluation,Runtime_Evaluation\n",
     0},
};

class Language : public ScriptFolder {};

TEST_F(Language, EachCaseCompilesOrFailsThroughTheCli) {
    for (const Case& c : kCases) {
        write("t.txt", std::string("#ZEPAT 0.xx script\n") + c.body);
        std::string expected = c.expected;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, dir.file("t.txt"));
        EXPECT_EQ(compile("t.txt"), c.status) << c.body;
        EXPECT_EQ(out.str(), expected) << c.body;
    }
}

// What the compiler leaves for the run reduces to the values the evaluator gives the
// same expressions: the operand order of the list matches the evaluator's, also for
// the operators that do not commute.
TEST(Compiler, TokenListsEvaluateToTheExpressionsValue) {
    const struct {
        const char* expr;
        int a, b;  // the values read for a and b
        const char* value;
    } kRuns[] = {
        {"READ(a) && 2", 1, 0, "0"},
        {"READ(a) || 2", 1, 0, "1"},
        {"READ(a) - 5", 3, 0, "-2"},
        {"READ(a) - READ(b)", 3, 5, "-2"},
        {"READ(a) - 5 < 0", 3, 0, "1"},
        {"READ(a) >= READ(b)", 3, 5, "0"},
        {"READ(a) == 1 || READ(b) == 2", 0, 2, "1"},
        {"READ(a) + 2 > 4 && READ(b) != 0", 3, 1, "1"},
    };
    for (const auto& run : kRuns) {
        const zep::at::ParseResult r =
            zep::at::ParseScript(std::string("#ZEPAT . script IF(") + run.expr + ")");
        ASSERT_TRUE(r.ok) << run.expr;
        zep::at::CompileResult c = zep::at::CompileScript(r.root());
        ASSERT_EQ(c.commands.size(), 1u) << run.expr;
        ASSERT_EQ(c.commands[0].arg, "Runtime_Evaluation") << run.expr;
        std::vector<std::string> tokens = c.commands[0].tokens;
        std::string read;
        zep::at::EvalOps ops;
        ops.startRead = [&](const std::string& name) { read = name; };
        zep::at::Evaluation e = zep::at::EvaluateTokens(tokens, ops);
        for (int reads = 0; e.text == "Runtime_Evaluation" && reads < 4; ++reads) {
            tokens[static_cast<std::size_t>(e.readIndex)] = std::to_string(read == "a" ? run.a : run.b);
            e = zep::at::EvaluateTokens(tokens, ops);
        }
        EXPECT_EQ(e.error, "") << run.expr;
        EXPECT_EQ(e.text, run.value) << run.expr;
    }
}

TEST_F(Language, SyntaxErrorIsWrittenToStandardError) {
    write("t.txt", "#ZEPAT\nSLEEP(\n");
    EXPECT_EQ(compile("t.txt"), 1);
    EXPECT_EQ(err.str(), "syntax error\n");
}

// A token longer than the old 254-character buffers is kept whole.
TEST_F(Language, LongStringIsKeptWhole) {
    const std::string a(190, 'a'), b(190, 'b');
    write("t.txt", "#ZEPAT\nPRINT(\"" + a + "\\\nIR" + b + "\")\n");
    EXPECT_EQ(compile("t.txt"), 0);
    EXPECT_EQ(out.str(), "PRINT\t" + a + "\\\nIR" + b + "\n");
}

TEST(Parser, HeaderNeedsItsFourTokensAndVersionsMayBeEmpty) {
    for (const char* header :
         {"#ZEPAT . script", "#ZEPAT 1.0 script", "# ZEPAT xx.12 script", "#ZEPAT 0.xx\nscript"}) {
        const zep::at::ParseResult r = zep::at::ParseScript(std::string(header) + " EXIT");
        EXPECT_TRUE(r.ok) << header;
    }
    std::ostringstream diag;
    for (const char* header :
         {"#ZEPAT 1 script", "#zepat 1.0 script", "ZEPAT 1.0 script", "#ZEPAT 1.0.0 script"})
        EXPECT_FALSE(zep::at::ParseScript(std::string(header) + " EXIT", diag).ok) << header;
}

// Nesting is bounded by memory only: the parser's stack grows past its first 100
// entries and the compiler walks the tree without recursing.
TEST(Parser, DeeplyNestedRandParsesAndCompiles) {
    const int depth = 100000;
    std::string text = "#ZEPAT 0.xx script\nSLEEP(";
    for (int i = 0; i < depth; ++i) text += "RAND(1,";
    text += "7";
    text += std::string(depth, ')');
    text += ")";
    const zep::at::ParseResult r = zep::at::ParseScript(text);
    ASSERT_TRUE(r.ok);
    zep::at::CompileResult c = zep::at::CompileScript(r.root());
    ASSERT_EQ(c.commands.size(), 1u);
    EXPECT_EQ(c.commands[0].arg, "Runtime_Random");
    ASSERT_EQ(c.commands[0].tokens.size(), 2u * depth + 1);
    EXPECT_EQ(c.commands[0].tokens[0], "RAND");
    EXPECT_EQ(c.commands[0].tokens[1], "RAND");
    EXPECT_EQ(c.commands[0].tokens.back(), "1");
    int draws = 0;
    zep::at::EvalOps ops;
    ops.drawRandom = [&](const std::string& bounds) {
        ++draws;
        return std::string(bounds == "1,7" || bounds == "1,2" ? "2" : "x");
    };
    EXPECT_EQ(zep::at::EvaluateTokens(c.commands[0].tokens, ops).text, "2");
    EXPECT_EQ(draws, depth);
}

// The load compiles each command as soon as it is parsed and lets its nodes go: the
// commands, the error and the line it reports are those of the whole tree.
TEST(Parser, OnePassCompileGivesWhatTheTreeGives) {
    const char* const kScripts[] = {
        "#ZEPAT 0.xx script\n\nSLEEP(1) SLEEP(2)\nIF(READ(a) == 1 || READ(b) == 2)\nELSE\nENDIF\n",
        "#ZEPAT 0.xx script\nSLEEP(RAND(1,5)) WRITE(v, 0x10) PRINT(\"a\\\"b\") /* x */ READ(v) LOOP(3) "
        "LOOPEND EXIT",
        "#ZEPAT 0.xx script\nIR(IR_PLAY)\nSLEEP(\"s\")\nSLEEP(2)\n",        // an expression error
        "#ZEPAT 0.xx script\nSLEEP(\"s\")\nSLEEP(2)\nSLEEP 3)\n",           // then a syntax error
        "#ZEPAT 0.xx script\nSLEEP(1)\nWRITE(v, \"s\" + 1)\nIR(IR_x y)\n",  // a syntax error after a text
        "#ZEPAT 0.xx script\n",
    };
    for (const char* text : kScripts) {
        SCOPED_TRACE(text);
        std::ostringstream treeDiag, onePassDiag;
        const zep::at::ParseResult tree = zep::at::ParseScript(text, treeDiag);
        const zep::at::CompiledScript onePass = zep::at::ParseAndCompile(text, onePassDiag);
        EXPECT_EQ(onePass.parsed.ok, tree.ok);
        EXPECT_EQ(onePass.parsed.line, tree.line);
        EXPECT_EQ(onePassDiag.str(), treeDiag.str());
        if (!tree.ok) continue;
        const zep::at::CompileResult compiled = zep::at::CompileScript(tree.root());
        EXPECT_EQ(onePass.compiled.error, compiled.error);
        ASSERT_EQ(onePass.compiled.commands.size(), compiled.commands.size());
        for (std::size_t i = 0; i < compiled.commands.size(); ++i) {
            EXPECT_EQ(onePass.compiled.commands[i].name, compiled.commands[i].name);
            EXPECT_EQ(onePass.compiled.commands[i].arg, compiled.commands[i].arg);
            EXPECT_EQ(onePass.compiled.commands[i].tokens, compiled.commands[i].tokens);
        }
    }
}

TEST(Parser, MemoryThatCannotBeHadFailsTheParseWithItsMessage) {
    const std::string longString = "#ZEPAT 0.xx script\nPRINT(\"" + std::string(5000, 's') + "\")";
    std::ostringstream diag;
    zep::at::FrontEndLimits lexer;
    lexer.scannerBytes = 1000;
    zep::at::ParseResult r = zep::at::ParseScript(longString, diag, lexer);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, "lexer text buffer overflow (1602)");
    EXPECT_EQ(diag.str(), "lexer text buffer overflow (1602)\n");
    EXPECT_TRUE(zep::at::ParseScript(longString, diag).ok);

    std::string nested = "#ZEPAT 0.xx script\nSLEEP(";
    for (int i = 0; i < 150; ++i) nested += "RAND(1,";
    diag.str("");
    zep::at::FrontEndLimits parser;
    parser.parserBytes = 0;
    r = zep::at::ParseScript(nested, diag, parser);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(diag.str(), "parser stack overflow (200)\n");
}

}  // namespace

namespace {

// Parses share no state: two threads parsing different scripts at once each get
// their own commands and their own error line.
TEST(Parser, ParsesOnTwoThreadsShareNothing) {
    std::string good = "#ZEPAT 0.xx script\n";
    for (int i = 0; i < 2000; ++i) good += "SLEEP(" + std::to_string(i) + ") /* c\n */ PRINT(\"p\")\n";
    const std::string bad = "#ZEPAT 0.xx script\n\nSLEEP(1)\n/* x\n*/\nSLEEP 2)";
    std::atomic<int> failures{0};
    auto worker = [&](bool useGood) {
        for (int k = 0; k < 20; ++k) {
            std::ostringstream diag;
            const zep::at::ParseResult r = zep::at::ParseScript(useGood ? good : bad, diag);
            if (useGood) {
                if (!r.ok || zep::at::CompileScript(r.root()).commands.size() != 4000) ++failures;
            } else if (r.ok || r.line != 6) {
                ++failures;
            }
        }
    };
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
