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
