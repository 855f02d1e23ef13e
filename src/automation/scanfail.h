// What the generated scanner calls back into: its input, its memory and its fatal
// errors. A fatal error never ends the program: it becomes a ScanFailure, which the
// parser's token function turns into a failed parse.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "automation/exprnode.h"

namespace zep::at {

class ScanFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies up to max characters of the context's input into buf; 0 at the end.
int ReadInput(ParseContext& ctx, char* buf, std::size_t max);
// malloc or realloc within the context's scanner limit; throws ScanFailure with
// "lexer text buffer overflow (N)" when the memory cannot be had.
void* ScannerAlloc(ParseContext& ctx, void* ptr, std::size_t size);
[[noreturn]] void ScannerFatal(const char* message);

}  // namespace zep::at
