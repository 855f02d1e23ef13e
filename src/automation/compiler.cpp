/*
 * Turns a script's parse tree into a flat list of commands and reduces their argument expressions.
 * CompileScript collects the command nodes, CompileCommand gives each a name and an argument, and
 * CompileArgument flattens an expression into operator-first tokens in a shared work list.
 * EvaluateTokens reduces such a list, either at once during compilation or later with the read and
 * random operations of its caller. When a value has to wait for the run, the argument is a marker
 * text and the command carries the tokens. The work list must be empty at the start of each
 * command.
 */
#include "automation/compiler.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zep::at {

namespace {

const char* const kNoOperator = "Can't find the operator for expression!";
const char* const kNoValue = "A string has no value in an expression!";

// substr cuts the count to what is there, so an s shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsOperator(const std::string& t) {
    // The whole token has to match, so "-" is an operator while "-5" is an operand.
    static const char* const kOps[] = {"+", "-", "==", "!=", ">", "<", ">=", "<=", "&&", "||", "RAND"};
    return std::any_of(std::begin(kOps), std::end(kOps), [&](const char* op) { return t == op; });
}

// Returns null for a kind without a two-operand symbol; CompileArgument adds the RAND and READ
// tokens itself.
const char* OperatorText(std::string_view kind) {
    static const struct {
        const char* kind;
        const char* op;
    } kKinds[] = {{"Expr_OpPlus", "+"},  {"Expr_OpMINUS", "-"}, {"Expr_OpEQ", "=="}, {"Expr_OpNE", "!="},
                  {"Expr_OpGT", ">"},    {"Expr_OpLT", "<"},    {"Expr_OpGE", ">="}, {"Expr_OpLE", "<="},
                  {"Expr_OpDAMP", "&&"}, {"Expr_OpDBAR", "||"}};
    for (const auto& k : kKinds)
        if (kind == k.kind) return k.op;
    return nullptr;
}

// A signed 32-bit operand: decimal with an optional sign, or hexadecimal after
// "0x" or "$" (up to eight digits, taken as two's complement). Anything else,
// including a decimal outside the 32-bit range, is no number.
std::optional<std::int32_t> ToInt32(const std::string& t) {
    std::size_t i = 0;
    if (StartsWith(t, "0x") || StartsWith(t, "0X") || StartsWith(t, "$")) {
        i = t[0] == '$' ? 1 : 2;
        while (i + 1 < t.size() && t[i] == '0') ++i;
        // Leading zeros have been skipped and do not count towards the eight digits:
        // "0x000000001F" is left with "1F" and gives 31. The skip keeps the last digit, so "0x0"
        // is still a number, while a bare "0x" or "$" is none.
        if (i == t.size() || t.size() - i > 8) return std::nullopt;
        std::uint32_t v = 0;
        for (; i < t.size(); ++i) {
            const char c = t[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return std::nullopt;
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        // Eight digits can set the sign bit: "0xFFFFFFFF" gives -1.
        return static_cast<std::int32_t>(v);
    }
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
        // Checked after each digit, so a long string cannot overflow the 64-bit sum. The limit is
        // one above INT32_MAX to let "-2147483648" through; the same digits without the minus are
        // refused by the range check below.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The compile-time "0x" form: 0x and decimal digits, read as hexadecimal; -1 when
// it does not fit 32 bits.
std::string HexIntegerText(const std::string& text) {
    const std::optional<std::int32_t> v = ToInt32(text);
    return std::to_string(v ? *v : -1);
}

Evaluation Failed(std::string message) { return Evaluation{"0", -1, std::move(message)}; }

}  // namespace

bool IsReadToken(const std::string& token) { return StartsWith(token, "READ "); }

Evaluation EvaluateTokens(std::vector<std::string>& tokens, const EvalOps& ops) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (IsReadToken(tokens[i])) {
            // Only the left-most read is started, and the token list stays as it is. The returned
            // index tells the caller which token the value belongs to; 5 is the length of "READ ".
            if (ops.startRead) ops.startRead(tokens[i].substr(5));
            return Evaluation{kRuntimeEvaluation, static_cast<int>(i), {}};
        }
    }
    // The right-most operator's operands always follow it directly, so reducing the
    // list from its end is a stack evaluation. First the shape alone: every operator
    // needs two operands after it, and one token must remain.
    std::size_t depth = 0;
    // Counts operands from the end: "+ 3 5" goes 1, 2, then back to 1, which is valid. "+ 3" has
    // only one operand at the operator and fails with kNoValue, while "3 5" ends at 2 and fails
    // with kNoOperator.
    for (std::size_t i = tokens.size(); i-- > 0;) {
        if (IsOperator(tokens[i])) {
            if (depth < 2) return Failed(kNoValue);
            --depth;
        } else {
            ++depth;
        }
    }
    if (tokens.empty()) return Failed(kNoValue);
    if (depth > 1) return Failed(kNoOperator);

    std::vector<std::string> stack;
    stack.reserve(tokens.size());
    for (std::size_t i = tokens.size(); i-- > 0;) {
        const std::string& t = tokens[i];
        if (!IsOperator(t)) {
            stack.push_back(t);
            continue;
        }
        // The token next to the operator is the right operand, because CompileArgument writes the
        // right side first. 5 - 3 is stored as "-", "3", "5", so b is "3", a is "5" and the result
        // is 2. Swapping the pops would reverse subtraction, the order comparisons and the RAND
        // bounds.
        std::string b = std::move(stack.back());
        stack.pop_back();
        std::string a = std::move(stack.back());
        stack.pop_back();
        if (t == "RAND") {
            // a is the low bound and b the high one. Without a drawRandom operation the result is
            // "0".
            stack.push_back(ops.drawRandom ? ops.drawRandom(a + "," + b) : std::string("0"));
            continue;
        }
        const std::optional<std::int32_t> x = ToInt32(a), y = ToInt32(b);
        // The shape check accepts any text as an operand, so a name used in arithmetic is found
        // only here.
        if (!x) return Failed(a + " is not a number in the expression!");
        if (!y) return Failed(b + " is not a number in the expression!");
        std::int64_t r = 0;
        // Adds as unsigned so that overflow wraps instead of being undefined: 2147483647 + 1 gives
        // -2147483648. Subtraction does the same.
        if (t == "+")
            r = static_cast<std::int32_t>(static_cast<std::uint32_t>(*x) + static_cast<std::uint32_t>(*y));
        if (t == "-")
            r = static_cast<std::int32_t>(static_cast<std::uint32_t>(*x) - static_cast<std::uint32_t>(*y));
        if (t == "==") r = *x == *y;
        if (t == "!=") r = *x != *y;
        if (t == ">") r = *x > *y;
        if (t == "<") r = *x < *y;
        if (t == ">=") r = *x >= *y;
        if (t == "<=") r = *x <= *y;
        if (t == "&&") r = (*x & *y) != 0;
        if (t == "||") r = (*x | *y) != 0;
        stack.push_back(std::to_string(r));
    }
    // A list of one operand comes back unchanged, so a lone name or "$1F" stays text and is not
    // converted to decimal.
    tokens.assign(1, std::move(stack.back()));
    return Evaluation{tokens.front(), -1, {}};
}

std::string CompileArgument(const ExprNode* node, std::vector<std::string>& workList, std::string& error) {
    // One frame per pending call: phase 0 at the current node, 1 after its right
    // operand, 2 and 3 after a RAND's high and low bound.
    struct Frame {
        const ExprNode* cur;
        int phase;
    };
    std::vector<Frame> calls{{node, 0}};
    // Shared by all frames: each finished call overwrites it, and the outermost call finishes
    // last, so its value is the one returned.
    std::string result;
    while (!calls.empty()) {
        // push_back can move the frames and leave f dangling, so each branch sets f.phase before
        // it pushes and then goes straight back to the loop.
        Frame& f = calls.back();
        const ExprNode* cur = f.cur;
        if (f.phase == 2) {
            f.phase = 3;
            calls.push_back({cur->left, 0});
            continue;
        }
        if (f.phase == 3) {
            // A random value is drawn only at run time, so the marker is returned and the tokens
            // of RAND and its bounds stay in the work list.
            result = kRuntimeRandom;
            calls.pop_back();
            continue;
        }
        if (f.phase == 0) {
            if (cur == nullptr) {
                // A left chain that ends without an integer or identifier arrives here, and its
                // value comes from all tokens gathered so far. A variable cannot be read while
                // compiling, so a read token postpones the evaluation.
                if (std::any_of(workList.begin(), workList.end(), IsReadToken)) {
                    result = kRuntimeEvaluation;
                } else {
                    const Evaluation e = EvaluateTokens(workList, EvalOps{});
                    // Only the evaluation that gives the argument its value can fail
                    // it: one inside a discarded operand stays without effect.
                    if (!e.error.empty() && error.empty() && calls.size() == 1) error = e.error;
                    result = e.text;
                }
                calls.pop_back();
                continue;
            }
            if (const char* op = OperatorText(cur->kind)) workList.emplace_back(op);
            if (cur->kind == "Expr_RAND") {
                workList.emplace_back("RAND");
                f.phase = 2;
                calls.push_back({cur->right, 0});
                continue;
            }
            if (cur->kind == "Expr_READ") workList.push_back("READ " + cur->text);
            // The right side goes into the list before the left one, the order in which
            // EvaluateTokens takes its operands.
            if (cur->right != nullptr) {
                f.phase = 1;
                calls.push_back({cur->right, 0});
                continue;
            }
        }
        // Phase 1: the node's own value, or on down its left chain.
        if (cur->kind == "Expr_Integer") {
            result = StartsWith(cur->text, "0x") ? HexIntegerText(cur->text) : cur->text;
            workList.push_back(result);
            calls.pop_back();
            continue;
        }
        if (cur->kind == "Expr_Ident" || cur->kind == "Expr_Ircmd") {
            result = cur->text;
            workList.push_back(result);
            calls.pop_back();
            continue;
        }
        // Reuses the frame for the left child, so a long left chain does not make the stack grow.
        f.cur = cur->left;
        f.phase = 0;
    }
    return result;
}

CommandInfo CompileCommand(const ExprNode& c, std::vector<std::string>& workList, std::string& error) {
    CommandInfo info;
    info.name = std::string(c.name);
    // Without an expression on its right, the command's own text is the argument and nothing is
    // evaluated.
    if (c.right == nullptr || !StartsWith(c.right->kind, "Expr")) {
        info.arg = c.text;
    } else if (info.name == "WRITE") {
        // Both sides are compiled into the same work list and joined by a comma, so the texts V
        // and 5 give "V,5".
        info.arg = CompileArgument(c.left, workList, error);
        info.arg += ",";
        info.arg += CompileArgument(c.right, workList, error);
    } else {
        info.arg = CompileArgument(c.right, workList, error);
    }
    if (info.arg == kRuntimeEvaluation || info.arg == kRuntimeRandom) info.tokens = workList;
    // Must follow the copy above; leftover tokens would become part of the next command's
    // expression.
    workList.clear();
    return info;
}

CompileResult CompileScript(const ExprNode* root) {
    CompileResult out;
    std::vector<const ExprNode*> commands;
    // The list is linked through left from the last command to the first, with each command on the
    // right, so it is collected backwards and then reversed into script order.
    for (const ExprNode* n = root; n != nullptr; n = n->left)
        if (n->right != nullptr) commands.push_back(n->right);
    std::reverse(commands.begin(), commands.end());
    out.commands.reserve(commands.size());
    std::vector<std::string> workList;
    for (const ExprNode* c : commands) {
        out.commands.push_back(CompileCommand(*c, workList, out.error));
        // Stops at the first error; the command that caused it is already in the list, so callers
        // have to check error before using the commands.
        if (!out.error.empty()) break;
    }
    return out;
}

}  // namespace zep::at
