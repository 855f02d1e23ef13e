// The program's command-line word and the hidden modes it switches on.
#pragma once

#include <string>

namespace zep {

// The engineering mode word and the two other hidden-mode words.
inline constexpr const char* kEngineeringWord = "vokelu";
inline constexpr const char* kJunBravelWord = "JunBravel";
inline constexpr const char* kOurQPlansWord = "OurQPlans";

// Keeps at most the first 63 characters of argvWord.
void SetCommandLineWord(const std::string& argvWord);
// Sets the word from argv[1] when present, otherwise empties it.
void SetCommandLineWordFromArgs(int argc, const char* const* argv);
const std::string& CommandLineWord();
// Case-insensitive whole-word compare of CommandLineWord() with word.
bool IsModeWord(const std::string& word);
// Case-insensitive whole-word compare of text with word.
bool IsModeWord(const std::string& text, const std::string& word);
bool IsEngineeringMode();  // "vokelu"
bool IsJunBravelMode();    // "JunBravel"
bool IsOurQPlansMode();    // "OurQPlans"

}  // namespace zep
