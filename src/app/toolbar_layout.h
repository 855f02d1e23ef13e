// The main window's tool-bar row: where each control goes, computed from the
// controls' widths so that windows and tests share one rule. Left of the row are
// the family, COM and baud selectors; for ZP6630/ZP6640 the DelayLen edit and its
// "ms" label sit between the baud selector and the row.
#pragma once

#include <optional>

namespace zep::app {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    bool operator==(const Rect&) const = default;
};

// Widths of the row's controls, in pixels.
struct ToolBarWidths {
    int bevel1 = 2;
    int btnRst = 25;
    int bevel5 = 2;
    int btnFlash = 25;
    int btnReg = 25;
    int btnMemDump = 25;
    int btnLog = 25;
    int btnHW = 25;
    int bevel2 = 2;
    int speedButton5 = 25;
    int btnQuit = 25;
};

// Left edges of the row. The engineering-only controls have no place in normal mode.
struct ToolBarLefts {
    int bevel1 = 0;
    int btnRst = 0;
    int bevel5 = 0;
    int btnFlash = 0;
    int btnReg = 0;
    std::optional<int> btnMemDump;
    int btnLog = 0;
    std::optional<int> btnHW;
    int bevel2 = 0;
    std::optional<int> speedButton5;
    int btnQuit = 0;
};

// startRight: the right edge of cbBaudRate, or of the "ms" label when the
// DelayLen edit exists.
ToolBarLefts LayOutToolBar(int startRight, bool engineering, const ToolBarWidths& widths);

// The row as the create handler leaves it in normal mode, before any family is
// applied: it only closes the gaps of the hidden engineering buttons.
struct InitialNormalRow {
    int btnLog = 0;
    int bevel2 = 0;
    int btnQuit = 0;
};
InitialNormalRow LayOutInitialNormalRow(int btnRegRight, int btnLogWidth);

// The DelayLen edit (32x21, 3 px right of cbBaudRate, same top) and its "ms"
// label (16x21, 3 px right of the edit, 4 px lower).
struct DelayLenGeometry {
    Rect edit;
    Rect label;
};
DelayLenGeometry PlaceDelayLen(const Rect& cbBaudRate);

}  // namespace zep::app
