// Rules of the log memo that do not need a window: how many lines the trim
// removes and how an added text becomes memo lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zep::logwin {

// MaxLines as used: 0 or less means 100.
int EffectiveMaxLines(int maxLines);

// Lines to delete from the top so that at most MaxLines remain.
int LinesToTrim(int lineCount, int maxLines);

// The memo lines of one added text: CR LF, a lone CR and a lone LF all break a
// line, and a break at the very end adds no empty line (so "abc\r" is one line).
std::vector<std::string_view> SplitMemoLines(std::string_view text);

}  // namespace zep::logwin
