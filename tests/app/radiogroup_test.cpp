#include "platform/qt/radiogroup.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace zep {
namespace {

TEST(RadioGroup, ItemsFillColumnsTopToBottom) {
    TRadioGroup g("Type");
    g.setGroupWidth(390);
    g.setColumns(3);
    g.setItems({"a", "b", "c", "d", "e", "f", "g"});  // three rows: a b c | d e f | g
    ASSERT_EQ(g.count(), 7);
    EXPECT_EQ(g.items(), QStringList({"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(g.width(), 390);
    EXPECT_EQ(g.button(1)->x(), g.button(0)->x());
    EXPECT_GT(g.button(1)->y(), g.button(0)->y());
    EXPECT_EQ(g.button(3)->y(), g.button(0)->y());
    EXPECT_GT(g.button(3)->x(), g.button(0)->x());
    EXPECT_EQ(g.button(6)->y(), g.button(0)->y());
    EXPECT_GT(g.button(6)->x(), g.button(3)->x());
    EXPECT_EQ(g.itemIndex(), -1);
}

TEST(RadioGroup, FitCaptionsWidensOnlyTheColumnThatClips) {
    TRadioGroup g("Type");
    g.setColumns(3);
    g.setGroupWidth(166);                                                  // 50 a column
    g.setItems({"a", "b", "a caption far wider than fifty pixels", "d"});  // a b | wide d
    EXPECT_LT(g.button(2)->width(), g.button(2)->sizeHint().width());      // clipped without it
    g.setFitCaptions(true);
    const int wide = g.button(2)->sizeHint().width();
    EXPECT_EQ(g.button(0)->width(), 50);
    EXPECT_EQ(g.button(2)->width(), wide);
    EXPECT_EQ(g.button(3)->x(), g.button(2)->x());
    EXPECT_EQ(g.width(), 8 + 50 + wide + 50 + 8);  // the empty third column keeps its share
    // A new width is taken as asked, then grown again only as far as needed.
    g.setGroupWidth(166);
    EXPECT_EQ(g.width(), 8 + 50 + wide + 50 + 8);  // the empty third column keeps its share
    g.setGroupWidth(2000);
    EXPECT_EQ(g.width(), 2000);
    g.setFitCaptions(false);
    g.setGroupWidth(166);
    EXPECT_EQ(g.width(), 166);
}

TEST(RadioGroup, ItemIndexAndClicks) {
    TRadioGroup g;
    g.setGroupWidth(200);
    g.setItems({"x", "y", "z"});
    g.show();
    QSignalSpy clicked(&g, &TRadioGroup::clicked);
    g.setItemIndex(2);
    EXPECT_EQ(g.itemIndex(), 2);
    EXPECT_TRUE(g.button(2)->isChecked());
    EXPECT_EQ(clicked.count(), 0);

    QTest::mouseClick(g.button(0), Qt::LeftButton, {}, QPoint(6, g.button(0)->height() / 2));
    EXPECT_EQ(g.itemIndex(), 0);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.takeFirst().at(0).toInt(), 0);

    g.setItemIndex(7);
    EXPECT_EQ(g.itemIndex(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(g.button(i)->isChecked());

    g.setItemIndex(1);
    g.clearItems();
    EXPECT_EQ(g.count(), 0);
    EXPECT_EQ(g.itemIndex(), -1);
    g.setItems({"p", "q"});
    EXPECT_EQ(g.itemIndex(), -1);
}

}  // namespace
}  // namespace zep
