// The main of every test program that shows windows: one QApplication for the whole
// run, on Qt's offscreen platform unless a display is asked for, and a program folder
// of its own so that nothing is written next to the test binary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    if (home.isValid()) ::setenv("ZEPTOOL_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
