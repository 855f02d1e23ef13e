// Arbitrary text through the scanner and parser, then the compiler, then the
// evaluator on every token list with each read answered, as the interpreter would.
// The one-pass compile (each command as it is parsed) gives what the tree gives.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "automation/compiler.h"
#include "automation/scriptparse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte sometimes puts a header in front, so that most inputs get past it.
    std::string text;
    if (size > 0 && (data[0] & 1)) text = "#ZEPAT 0.xx script\n";
    text.append(reinterpret_cast<const char*>(data), size);
    std::ostringstream diag;
    const zep::at::ParseResult parsed = zep::at::ParseScript(text, diag);
    const zep::at::CompiledScript onePass = zep::at::ParseAndCompile(text, diag);
    if (onePass.parsed.ok != parsed.ok || onePass.parsed.line != parsed.line) __builtin_trap();
    if (!parsed.ok) return 0;
    zep::at::CompileResult compiled = zep::at::CompileScript(parsed.root());
    if (onePass.compiled.error != compiled.error ||
        onePass.compiled.commands.size() != compiled.commands.size())
        __builtin_trap();
    for (std::size_t i = 0; i < compiled.commands.size(); ++i) {
        const zep::at::CommandInfo &a = compiled.commands[i], &b = onePass.compiled.commands[i];
        if (a.name != b.name || a.arg != b.arg || a.tokens != b.tokens) __builtin_trap();
    }
    zep::at::EvalOps ops;
    ops.drawRandom = [](const std::string&) { return std::string("3"); };
    for (zep::at::CommandInfo& c : compiled.commands) {
        if (c.tokens.empty()) continue;
        for (std::size_t round = 0; round <= c.tokens.size(); ++round) {
            const zep::at::Evaluation e = zep::at::EvaluateTokens(c.tokens, ops);
            if (e.readIndex < 0) break;
            c.tokens[static_cast<std::size_t>(e.readIndex)] = "1";
        }
    }
    return 0;
}
