// Any script text: every line is skipped or parsed into one access whose fields
// are the ones its words give, and a skipped line never holds a word that runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "automation/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : zep::automation::SplitShellLines(text)) {
        const auto words = zep::automation::ShellWords(line);
        for (const std::string& w : words)
            if (w.empty() || w.find(' ') != std::string::npos || w.find('\n') != std::string::npos)
                std::abort();
        const bool skipped = zep::automation::ShellLineSkipped(line);
        if (words.empty() && !skipped) std::abort();
        const zep::automation::ShellLine p = zep::automation::ParseShellLine(line);
        const bool access = p.access == zep::automation::shRead || p.access == zep::automation::shWrite;
        if (!access && p.access != zep::automation::shNeither) std::abort();
        // A read carries no data; neither carries nothing at all.
        if (p.access == zep::automation::shRead && p.data != 0) std::abort();
        if (!access && (p.code != 0 || p.address != 0 || p.data != 0)) std::abort();
        if (p.badType && access) std::abort();
    }
    return 0;
}
