#include "automation/scriptparse.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "automation/compiler.h"
#include "automation/scanfail.h"
#include "myparser.hpp"

int zepatscanlex_init_extra(zep::at::ParseContext* extra, yyscan_t* scanner);
int zepatscanlex_destroy(yyscan_t scanner);
int zepatscanlex(ZEPATSTYPE* lval, yyscan_t scanner);

namespace zep::at {

ExprNode* ParseContext::makeNode(const char* kind, const char* name, ExprNode* left, ExprNode* right,
                                 std::string* text) noexcept {
    try {
        ExprNode& node = nodes.emplace_back();
        node.kind = kind;
        node.name = name;
        node.left = left;
        node.right = right;
        if (text != nullptr) node.text = std::move(*text);  // each token text goes to one node
        return &node;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool ParseContext::takeCommand(const ExprNode* command) noexcept {
    bool ok = true;
    try {
        ok = onCommand(*command);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    nodes.clear();
    texts.clear();
    return ok;
}

std::string* ParseContext::keepText(const char* text, std::size_t length) {
    texts.emplace_back(text, length);
    return &texts.back();
}

namespace {

constexpr std::size_t kNone = std::string::npos;

// The block-comment automaton after "/*": states 1..8, 0 = stop; columns "*", "/", other.
constexpr std::array<std::array<int, 3>, 9> kComment = {{
    {0, 0, 0},  // unused
    {2, 1, 1},
    {4, 6, 3},
    {2, 5, 1},
    {2, 7, 1},
    {0, 3, 0},
    {8, 0, 0},
    {8, 3, 0},
    {0, 6, 0},
}};

constexpr bool Accepting(int state) { return state == 6 || state == 7; }

}  // namespace

// One backward sweep computes, for every state and position, the last accepting
// position the automaton reaches from there; the answer for each "/*" is the value
// for state 1 right after it. Scanning a comment attempt by running the automaton
// forward from every "/*" would take quadratic time on a file of unclosed openers.
std::size_t ParseContext::commentEnd(std::size_t afterOpen) {
    if (!commentsMapped) {
        commentsMapped = true;
        std::array<std::size_t, 9> next{};
        for (int s = 0; s < 9; ++s) next[s] = Accepting(s) ? input.size() : kNone;
        if (input.size() >= 2 && input[input.size() - 2] == '/' && input.back() == '*')
            commentEnds.emplace_back(input.size(), kNone);
        for (std::size_t p = input.size(); p-- > 0;) {
            const char c = input[p];
            const int column = c == '*' ? 0 : (c == '/' ? 1 : 2);
            std::array<std::size_t, 9> here{};
            for (int s = 1; s < 9; ++s) {
                const int t = kComment[s][column];
                const std::size_t further = t == 0 ? kNone : next[t];
                here[s] = further != kNone ? further : (Accepting(s) ? p : kNone);
            }
            next = here;
            if (p >= 2 && input[p - 2] == '/' && input[p - 1] == '*') commentEnds.emplace_back(p, next[1]);
        }
    }
    // Filled from the end backwards: positions descend.
    std::size_t lo = 0, hi = commentEnds.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (commentEnds[mid].first > afterOpen)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < commentEnds.size() && commentEnds[lo].first == afterOpen) return commentEnds[lo].second;
    return kNone;
}

int ReadInput(ParseContext& ctx, char* buf, std::size_t max) {
    const std::size_t n = std::min(max, ctx.input.size() - ctx.readPos);
    if (n > 0) std::memcpy(buf, ctx.input.data() + ctx.readPos, n);
    ctx.readPos += n;
    return static_cast<int>(n);
}

void* ScannerAlloc(ParseContext& ctx, void* ptr, std::size_t size) {
    void* p = size <= ctx.limits.scannerBytes ? std::realloc(ptr, size) : nullptr;
    if (p == nullptr && size != 0)
        throw ScanFailure("lexer text buffer overflow (" + std::to_string(size) + ")");
    return p;
}

void ScannerFatal(const char* message) {
    if (std::strstr(message, "push-back") != nullptr) throw ScanFailure("lexer unput buffer overflow (0)");
    throw ScanFailure(message);
}

namespace {

ParseResult Parse(std::string_view text, std::ostream& diag, FrontEndLimits limits,
                  std::function<bool(const ExprNode&)> onCommand) {
    ParseResult result;
    try {
        result.tree = std::make_unique<ParseContext>(text, diag, limits);
        result.tree->onCommand = std::move(onCommand);
    } catch (const std::bad_alloc&) {
        result.failure = "parser stack overflow (0)";
        return result;
    }
    ParseContext& ctx = *result.tree;
    yyscan_t scanner = nullptr;
    try {
        if (zepatscanlex_init_extra(&ctx, &scanner) != 0) scanner = nullptr;
    } catch (const ScanFailure& failure) {
        scanner = nullptr;
        ctx.failure = failure.what();
    }
    if (scanner == nullptr) {
        if (ctx.failure.empty()) ctx.failure = "lexer text buffer overflow (0)";
        diag << ctx.failure << '\n';
        result.failure = ctx.failure;
        return result;
    }
    const int status = zepatparse(&ctx, scanner);
    zepatscanlex_destroy(scanner);
    result.line = ctx.line;
    result.failure = ctx.failure;
    result.ok = status == 0 && ctx.root != nullptr && ctx.failure.empty();
    return result;
}

}  // namespace

ParseResult ParseScript(std::string_view text, std::ostream& diag, FrontEndLimits limits) {
    return Parse(text, diag, limits, nullptr);
}

CompiledScript ParseAndCompile(std::string_view text, std::ostream& diag, FrontEndLimits limits,
                               std::size_t expectedCommands) {
    CompiledScript out;
    try {
        out.compiled.commands.reserve(expectedCommands);
    } catch (const std::exception&) {
        // Only a hint: the list grows as it must.
    }
    std::vector<std::string> workList;
    out.parsed = Parse(text, diag, limits, [&](const ExprNode& command) {
        // After an expression error the parse goes on (a later syntax error is the
        // one reported, as when the whole tree is compiled afterwards), but nothing
        // more is compiled.
        if (out.compiled.error.empty())
            out.compiled.commands.push_back(CompileCommand(command, workList, out.compiled.error));
        return true;
    });
    out.parsed.tree.reset();
    return out;
}

}  // namespace zep::at

int zepatlex(ZEPATSTYPE* lval, yyscan_t scanner, zep::at::ParseContext* ctx) noexcept {
    try {
        return zepatscanlex(lval, scanner);
    } catch (const std::exception& e) {
        // A scanner that cannot go on fails the parse; no "syntax error" follows.
        // Memory for a token's text that cannot be had counts as the text buffer's.
        ctx->failure = dynamic_cast<const zep::at::ScanFailure*>(&e) != nullptr
                           ? e.what()
                           : "lexer text buffer overflow (" + std::to_string(ctx->offset) + ")";
        *ctx->diag << ctx->failure << '\n';
        return ZEPATerror;
    }
}

void zepaterror(zep::at::ParseContext* ctx, yyscan_t, const char* message) {
    if (std::strcmp(message, "memory exhausted") == 0) {
        ctx->failure = "parser stack overflow (" + std::to_string(ctx->parserStack) + ")";
        *ctx->diag << ctx->failure << '\n';
        return;
    }
    *ctx->diag << message << '\n';
}

void* zepatstackalloc(zep::at::ParseContext* ctx, std::size_t bytes, std::ptrdiff_t entries) noexcept {
    ctx->parserStack = static_cast<std::size_t>(entries);
    if (bytes > ctx->limits.parserBytes) return nullptr;
    return std::malloc(bytes);
}
