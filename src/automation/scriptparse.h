// Scanning and parsing of the merged auto-test script text.
#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace zep::at
