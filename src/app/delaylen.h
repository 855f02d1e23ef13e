// The tool-bar DelayLen edit's text handling: the pause after each 2-byte piece
// sent to ZP6630/ZP6640, typed in decimal milliseconds.
#pragma once

#include <optional>
#include <string>

namespace zep::app {

// Runs on every change of the edit's text. The text is trimmed; an empty text
// is ignored. A text that is not a decimal integer shows "'<text>' is not a valid
// integer value" (caption "Error") and leaves delayLen as it was; so do -1 and
// other negative numbers, which are no pause. Otherwise the number becomes
// delayLen and its canonical decimal text is returned to be written back.
std::optional<std::string> ApplyDelayLenText(const std::string& text, int& delayLen);

}  // namespace zep::app
