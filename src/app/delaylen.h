// The tool-bar DelayLen edit's text handling: the pause after each 2-byte piece
// sent to ZP6630/ZP6640, typed in decimal milliseconds.
#pragma once

#include <optional>
#include <string>

namespace zep::app {

// The pauses the edit, the settings file and zeptool-cli's --delay accept, in ms.
constexpr int kMinDelayLen = 0;
constexpr int kMaxDelayLen = 1000;

// Runs on every change of the edit's text. The text is trimmed; an empty text
// is ignored. A text that is not a decimal integer shows "'<text>' is not a valid
// integer value" (caption "Error") and leaves delayLen as it was. A number
// outside 0..1000 (a negative one is no pause, a larger one would stall the link
// for seconds per piece) is refused: delayLen stays, and its text is returned so
// that the edit shows the value again. Otherwise the number becomes delayLen and
// its canonical decimal text is returned to be written back.
std::optional<std::string> ApplyDelayLenText(const std::string& text, int& delayLen);

}  // namespace zep::app
