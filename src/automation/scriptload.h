// Loading an auto-test script: the user's file and its includes become the list
// lines, the merged "script.txt" is written, read back, parsed and compiled.
#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "automation/compiler.h"
#include "automation/exprnode.h"

namespace zep::at {

struct LoadOptions {
    // Folders to write the merged script.txt into, tried in order (the first one
    // that can be written wins). Empty: the script's own folder.
    std::vector<std::string> mergedFolders;
    std::ostream* diag = &std::cerr;  // "syntax error" and the overflow messages
    FrontEndLimits limits;
};

struct LoadResult {
    bool ok = false;                     // compiled: the script can run
    bool notFound = false;               // the chosen file does not exist (the load stops silently)
    std::vector<std::string> listLines;  // the command list box, each line with its newline
    std::vector<std::string> messages;   // the message list
    std::vector<CommandInfo> commands;
    std::string error;       // the message box text of a failed load
    std::string mergedPath;  // where script.txt was written
};

// Includes nest at most this many files deep (the main file counts).
inline constexpr int kMaxIncludeDepth = 9;

// Splits a file's bytes into the pieces a line-by-line read of at most 199
// characters yields; CR LF counts as one newline, as in a text-mode read.
std::vector<std::string> ReadPieces(const std::string& bytes);

LoadResult LoadScriptFile(const std::string& path, const LoadOptions& options = {});

}  // namespace zep::at
