/*
 * Checks the arithmetic that places the tool bar's controls from left to right, on plain numbers
 * and without a window. LayOutToolBar starts 8 past the given right edge, and each further left is
 * the previous left plus that control's width plus a gap. Engineering mode puts three more
 * controls into the same chain, which pushes the later ones right.
 */
#include "app/toolbar_layout.h"

#include <gtest/gtest.h>

namespace zep::app {
namespace {

// Widths that differ from one another, so that a control placed after the wrong
// neighbour lands somewhere else.
ToolBarWidths oddWidths() {
    ToolBarWidths w;
    w.bevel1 = 2;
    w.btnRst = 23;
    w.bevel5 = 3;
    w.btnFlash = 24;
    w.btnReg = 26;
    w.btnMemDump = 27;
    w.btnLog = 28;
    w.btnHW = 29;
    w.bevel2 = 4;
    w.speedButton5 = 30;
    w.btnQuit = 31;
    return w;
}

TEST(ToolBarLayout, NormalModeRow) {
    const ToolBarLefts l = LayOutToolBar(100, false, oddWidths());
    EXPECT_EQ(l.bevel1, 108);
    EXPECT_EQ(l.btnRst, 116);    // 108 + 2 + 6
    EXPECT_EQ(l.bevel5, 142);    // 116 + 23 + 3
    EXPECT_EQ(l.btnFlash, 151);  // 142 + 3 + 6
    EXPECT_EQ(l.btnReg, 176);    // 151 + 24 + 1
    EXPECT_EQ(l.btnLog, 203);    // 176 + 26 + 1
    EXPECT_EQ(l.bevel2, 234);    // 203 + 28 + 3
    EXPECT_EQ(l.btnQuit, 244);   // 234 + 4 + 6
    EXPECT_FALSE(l.btnMemDump);
    EXPECT_FALSE(l.btnHW);
    EXPECT_FALSE(l.speedButton5);
}

TEST(ToolBarLayout, EngineeringModeRow) {
    const ToolBarLefts l = LayOutToolBar(100, true, oddWidths());
    EXPECT_EQ(l.btnReg, 176);
    // These three are empty in normal mode, so the test must stop here before they are
    // dereferenced.
    ASSERT_TRUE(l.btnMemDump && l.btnHW && l.speedButton5);
    EXPECT_EQ(*l.btnMemDump, 203);    // 176 + 26 + 1
    EXPECT_EQ(l.btnLog, 231);         // 203 + 27 + 1
    EXPECT_EQ(*l.btnHW, 260);         // 231 + 28 + 1
    EXPECT_EQ(l.bevel2, 292);         // 260 + 29 + 3
    EXPECT_EQ(*l.speedButton5, 302);  // 292 + 4 + 6
    EXPECT_EQ(l.btnQuit, 333);        // 302 + 30 + 1
}

TEST(ToolBarLayout, DelayLenEditMovesTheRowByEditAndLabel) {
    // The box ends at 178 + 92 = 270. The edit starts 3 later at 273, the label at 273 + 32 + 3 =
    // 308, ending at 324. The row therefore moves by 324 - 270 = 54, whatever the widths.
    const Rect baud{178, 4, 92, 21};
    const DelayLenGeometry g = PlaceDelayLen(baud);
    EXPECT_EQ(g.edit, (Rect{273, 4, 32, 21}));
    EXPECT_EQ(g.label, (Rect{308, 8, 16, 21}));
    const ToolBarLefts without = LayOutToolBar(baud.right(), false, {});
    const ToolBarLefts with = LayOutToolBar(g.label.right(), false, {});
    EXPECT_EQ(with.bevel1 - without.bevel1, 54);
    EXPECT_EQ(with.btnQuit - without.btnQuit, 54);
}

TEST(ToolBarLayout, InitialNormalRowClosesTheGaps) {
    // 233 is 200 + 25 + 8, and 241 is another 8 on.
    const InitialNormalRow r = LayOutInitialNormalRow(200, 25);
    EXPECT_EQ(r.btnLog, 200);
    EXPECT_EQ(r.bevel2, 233);
    EXPECT_EQ(r.btnQuit, 241);
}

}  // namespace
}  // namespace zep::app
