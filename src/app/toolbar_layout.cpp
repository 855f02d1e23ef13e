/*
 * Computes left edges from left to right, each from the edge and width of the control before it,
 * so the order of the assignments matters and a wider control shifts everything after it.
 */
#include "app/toolbar_layout.h"

namespace zep::app {

// With startRight 100, normal mode and the default widths, btnRst lands at 116, btnReg at 178,
// btnLog at 204 and btnQuit at 240. The optional edges stay empty in that mode.
ToolBarLefts LayOutToolBar(int startRight, bool engineering, const ToolBarWidths& w) {
    ToolBarLefts l;
    l.bevel1 = startRight + 8;
    l.btnRst = l.bevel1 + w.bevel1 + 6;
    l.bevel5 = l.btnRst + w.btnRst + 3;
    l.btnFlash = l.bevel5 + w.bevel5 + 6;
    l.btnReg = l.btnFlash + w.btnFlash + 1;
    const int regRight = l.btnReg + w.btnReg;
    if (!engineering) {
        l.btnLog = regRight + 1;
        l.bevel2 = l.btnLog + w.btnLog + 3;
        l.btnQuit = l.bevel2 + w.bevel2 + 6;
        return l;
    }
    l.btnMemDump = regRight + 1;
    l.btnLog = *l.btnMemDump + w.btnMemDump + 1;
    l.btnHW = l.btnLog + w.btnLog + 1;
    l.bevel2 = *l.btnHW + w.btnHW + 3;
    l.speedButton5 = l.bevel2 + w.bevel2 + 6;
    l.btnQuit = *l.speedButton5 + w.speedButton5 + 1;
    return l;
}

InitialNormalRow LayOutInitialNormalRow(int btnRegRight, int btnLogWidth) {
    InitialNormalRow r;
    r.btnLog = btnRegRight;
    r.bevel2 = r.btnLog + btnLogWidth + 8;
    r.btnQuit = r.bevel2 + 8;
    return r;
}

DelayLenGeometry PlaceDelayLen(const Rect& cbBaudRate) {
    DelayLenGeometry g;
    g.edit = {cbBaudRate.right() + 3, cbBaudRate.top, 32, 21};
    g.label = {g.edit.right() + 3, cbBaudRate.top + 4, 16, 21};
    return g;
}

}  // namespace zep::app
