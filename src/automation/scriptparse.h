// Scanning and parsing of the merged auto-test script text.
#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "automation/compiler.h"
#include "automation/exprnode.h"

namespace zep::at {

struct ParseResult {
    bool ok = false;
    // The line at which the parse stopped (on failure).
    int line = 0;
    // Set when the scanner or parser ran out of memory: the message written to the
    // diagnostics stream ("parser stack overflow (N)" and the like).
    std::string failure;
    // The tree; its root is the command-list node when ok.
    std::unique_ptr<ParseContext> tree;
    const ExprNode* root() const { return tree ? tree->root : nullptr; }
};

// Parses one whole script. "syntax error" and the overflow messages go to diag.
ParseResult ParseScript(std::string_view text, std::ostream& diag = std::cerr, FrontEndLimits limits = {});

struct CompiledScript {
    ParseResult parsed;  // without its tree: the commands were compiled as they came
    CompileResult compiled;
};

// Parses and compiles in one pass, each command as soon as it is parsed, so that
// memory holds one command's nodes at a time, never the tree of the whole script.
// The same commands and errors as ParseScript followed by CompileScript. Room for
// expectedCommands is made at once, so that the list does not grow by doubling.
CompiledScript ParseAndCompile(std::string_view text, std::ostream& diag = std::cerr,
                               FrontEndLimits limits = {}, std::size_t expectedCommands = 0);

}  // namespace zep::at
