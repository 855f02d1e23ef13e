// The program's command line as one text, the way the hidden-mode words are
// compared: the arguments after the program name joined by single blanks, so
// that "vokelu" followed by anything more is no longer the word.
#pragma once

#include <string>

namespace zep::app {

std::string CommandLineText(int argc, const char* const* argv);

}  // namespace zep::app
