/*
 * Cuts added text into memo lines and works out how many of the oldest lines exceed the limit.
 */
#include "logwin/memorules.h"

namespace zep::logwin {

int EffectiveMaxLines(int maxLines) { return maxLines <= 0 ? 100 : maxLines; }

int LinesToTrim(int lineCount, int maxLines) {
    const int keep = EffectiveMaxLines(maxLines);
    return lineCount > keep ? lineCount - keep : 0;
}

// The views point into text, so they are valid only while its characters are.
std::vector<std::string_view> SplitMemoLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(begin, i - begin));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            begin = i;
        } else {
            ++i;
        }
    }
    // The second test gives an empty text its one empty line.
    if (begin < text.size() || lines.empty()) lines.push_back(text.substr(begin));
    return lines;
}

}  // namespace zep::logwin
