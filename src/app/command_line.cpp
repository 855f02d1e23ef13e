/*
 * Joins the arguments in order, skipping null entries; with no arguments the result is empty.
 */
#include "app/command_line.h"

namespace zep::app {

std::string CommandLineText(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        if (!text.empty()) text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace zep::app
