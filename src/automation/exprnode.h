// The parse tree of an auto-test script and the state of one parse. Everything a
// parse touches lives in its ParseContext, so two loads never share anything.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zep::at {

// One node per grammar action. The kind and the command word are the grammar's
// literal texts; the token text is kept whole: a token longer than the 254
// characters of the old fixed buffers is neither cut nor refused.
struct ExprNode {
    ExprNode* left = nullptr;
    ExprNode* right = nullptr;
    std::string_view kind;
    std::string_view name;
    std::string text;
};

// Where the front end's memory ends. The defaults never bind; tests lower them to
// reach the overflow paths without exhausting the machine.
struct FrontEndLimits {
    std::size_t scannerBytes = static_cast<std::size_t>(-1);
    std::size_t parserBytes = static_cast<std::size_t>(-1);
};

struct ParseContext {
    explicit ParseContext(std::string_view source, std::ostream& diagnostics, FrontEndLimits lim)
        : input(source), diag(&diagnostics), limits(lim) {}

    // Node and token-text storage; released as a whole when the context goes, so
    // that neither a deep tree nor an aborted parse can leak or recurse.
    ExprNode* makeNode(const char* kind, const char* name, ExprNode* left, ExprNode* right,
                       std::string* text) noexcept;
    std::string* keepText(const char* text, std::size_t length);

    // Scanner input: the whole merged text, handed to the scanner in pieces.
    std::string_view input;
    std::size_t readPos = 0;
    // Position in input of the scanner's next character (advanced by every rule).
    std::size_t offset = 0;
    int line = 1;

    // Where the block comment opened by a "/*" ending at each position ends
    // (exclusive), or npos; built on the first "/*" in one sweep over the input.
    std::vector<std::pair<std::size_t, std::size_t>> commentEnds;
    bool commentsMapped = false;
    std::size_t commentEnd(std::size_t afterOpen);

    std::ostream* diag;
    FrontEndLimits limits;
    std::size_t parserStack = 0;  // entries of the parser's state stack last asked for
    std::string failure;          // the memory message, when the front end gave up

    ExprNode* root = nullptr;
    std::deque<std::string> texts;
    std::deque<ExprNode> nodes;

    // Set: each command is handed over as soon as it is parsed, and its nodes and
    // texts are released, so that the tree of a whole script is never held. The
    // command list is then the mark below instead of a chain of nodes. False from
    // the handler (memory it could not have) fails the parse.
    std::function<bool(const ExprNode& command)> onCommand;
    ExprNode listMark;
    // Hands the command to onCommand and releases everything parsed so far: at the
    // end of a command nothing else holds a node, and the lookahead token, when it
    // carries a text, can only be a syntax error. False when the handler failed.
    bool takeCommand(const ExprNode* command) noexcept;
};

}  // namespace zep::at
