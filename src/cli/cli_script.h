// zeptool-cli script compile: an auto-test script loaded and compiled as the Auto
// Test window would, without a board.
#pragma once

#include <ostream>
#include <string>

namespace zep::cli {

// Prints each compiled command as name, tab, argument and a tab before each token.
// A failed load prints the window's message text on out and returns 1.
int RunScriptCompile(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace zep::cli
