// Loading an auto-test script: the user's file and its includes become the list
// lines, the merged "script.txt" is written, and its text is parsed and compiled.
#pragma once

#include <cstddef>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "automation/compiler.h"
#include "automation/exprnode.h"

namespace zep::at {

struct LoadOptions {
    // Folders to write the merged script.txt into, tried in order (the first one
    // that can be written wins). Empty: the program folder.
    std::vector<std::string> mergedFolders;
    std::ostream* diag = &std::cerr;  // "syntax error" and the overflow messages
    FrontEndLimits limits;
};

// The command list box's lines, held once: as the merged script's text (the
// header line, an empty line, then every list line with its newline), and where
// each line ends in it. A line is a view into that text.
class ScriptLines {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const_iterator(const ScriptLines* lines, std::size_t i) : lines_(lines), i_(i) {}
        std::string_view operator*() const { return (*lines_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const ScriptLines* lines_;
        std::size_t i_;
    };
    using iterator = const_iterator;

    ScriptLines();
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // Makes room for this many more bytes of lines.
    void reserve(std::size_t bytes);
    // Appends a line that ends with its newline.
    void push_back(std::string_view line);
    // The merged script.txt as it is written and parsed.
    const std::string& mergedText() const { return text_; }

    friend bool operator==(const ScriptLines& a, const std::vector<std::string>& b);

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

struct LoadResult {
    bool ok = false;                    // compiled: the script can run
    bool notFound = false;              // the chosen file does not exist (the load stops silently)
    ScriptLines listLines;              // the command list box
    std::vector<std::string> messages;  // the message list
    std::vector<CommandInfo> commands;
    std::string error;  // the message box text of a failed load
    // The file and line (from 1) that ended a load in the header check, the line
    // filter or an include; errorLine is 0 when the failure stands on no line.
    std::string errorFile;
    int errorLine = 0;
    std::string mergedPath;  // where script.txt was written
    // Why each folder before the one that took script.txt (or every folder, when
    // none did) was passed over: a script.txt there is one of the files loaded, or
    // it could not be written.
    std::vector<std::string> mergedNotes;
};

// Includes nest at most this many files deep (the main file counts).
inline constexpr int kMaxIncludeDepth = 9;

// Splits a file's bytes into the pieces a line-by-line read of at most 199
// characters yields; CR LF counts as one newline, as in a text-mode read.
std::vector<std::string> ReadPieces(const std::string& bytes);

LoadResult LoadScriptFile(const std::string& path, const LoadOptions& options = {});

}  // namespace zep::at
