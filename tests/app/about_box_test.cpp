/*
 * Shows one About dialog and checks its texts, fixed size, painted icon, centring on the primary
 * screen and closing through OK.
 */
#include "app/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace zep::app {
namespace {

TEST(AboutBox, TextsPictureAndOkButton) {
    TAboutBox box;
    EXPECT_EQ(box.ProductName->text(), "ZEPTool");
    EXPECT_EQ(box.Version->text(), "Version : 2.40N (Build 20050707)");
    EXPECT_EQ(box.Comments->text(), "Designed for ZP6610, 6630, 6620 ...");
    EXPECT_EQ(box.OKButton->text(), "OK");
    EXPECT_EQ(box.minimumSize(), box.maximumSize());  // fixed

    box.show();
    QApplication::processEvents();
    const QImage picture = box.ProgramIcon->grab().toImage();
    const QColor background = box.palette().color(QPalette::Window);
    int drawn = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            if (picture.pixelColor(x, y) != background) ++drawn;
    // Sampling takes every fourth pixel each way, so a 32 by 32 picture gives 64 samples, and a
    // blank one counts 0 and fails.
    EXPECT_GT(drawn, 20);

    // The horizontal and vertical offsets are added: 4 and 4 pass, 5 and 4 do not.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((box.frameGeometry().center() - screen.center()).manhattanLength(), 8);

    QTest::mouseClick(box.OKButton, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace zep::app
