/*
 * Holds one command-line word for the whole process and compares it, ignoring the case of ASCII
 * letters, with the words that switch modes on. Until a setter has run the word is empty and no
 * mode is on.
 */
#include "common/modeword.h"

namespace zep {

namespace {

constexpr std::size_t kMaxWordLength = 63;

// Built on first use, so it also exists for callers that run during static initialization. No lock
// guards it.
std::string& word() {
    static std::string w;
    return w;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void SetCommandLineWord(const std::string& argvWord) { word() = argvWord.substr(0, kMaxWordLength); }

void SetCommandLineWordFromArgs(int argc, const char* const* argv) {
    SetCommandLineWord(argc > 1 && argv != nullptr && argv[1] != nullptr ? std::string(argv[1])
                                                                         : std::string());
}

const std::string& CommandLineWord() { return word(); }

bool IsModeWord(const std::string& text, const std::string& modeWord) {
    if (text.size() != modeWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower(modeWord[i])) return false;
    return true;
}

bool IsModeWord(const std::string& modeWord) { return IsModeWord(CommandLineWord(), modeWord); }

bool IsEngineeringMode() { return IsModeWord(kEngineeringWord); }
bool IsJunBravelMode() { return IsModeWord(kJunBravelWord); }
bool IsOurQPlansMode() { return IsModeWord(kOurQPlansWord); }

}  // namespace zep
