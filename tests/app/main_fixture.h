// A main window on a fake port, with scripted dialogs, a fast clock and its own
// settings file; the child windows a test picks come from the program's composition
// root.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/child_windows.h"
#include "app/main_window.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "support/fake_port.h"

namespace zep::app::test {

using zep::test::FakePort;

class MainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousDialogs_ = setDialogs(&dialogs);
        previousClock_ = setClock(&fastClock);
        ini = dir.filePath("zeptool.ini").toStdString();
        devices = {{1, "/dev/fake1", false, false, false}, {3, "/dev/fake3", true, false, false}};
    }
    void TearDown() override {
        children.reset();
        window.reset();
        link.reset();
        setClock(previousClock_);
        setDialogs(previousDialogs_);
    }

    void writeIni(const std::string& general) {
        std::ofstream(ini, std::ios::binary) << "[General]\n" << general;
    }

    // Builds the window (reading the settings file) without showing it.
    TfMain& build(bool engineering = false, bool largeFonts = false, bool anotherInstance = false) {
        // A window built before goes first: it and its children use the link.
        children.reset();
        window.reset();
        link = std::make_unique<link::Link>(LendPort(port), settings);
        TfMain::Options o;
        o.settingsPath = ini;
        o.engineering = engineering;
        o.largeFonts = largeFonts;
        o.anotherInstance = anotherInstance;
        o.discover = [this] { return devices; };
        window = std::make_unique<TfMain>(*link, settings, o);
        return *window;
    }

    // Creates the child windows of which on the built window, as the program does.
    ChildWindows& addChildren(WindowSet which) {
        children = std::make_unique<ChildWindows>(*window, *link, settings, which);
        return *children;
    }

    // Builds and shows the window with the family of selector index platform.
    TfMain& start(int platform = 1, bool engineering = false, bool largeFonts = false) {
        writeIni("platform=" + std::to_string(platform) + "\n");
        TfMain& w = build(engineering, largeFonts);
        w.show();
        QApplication::processEvents();
        return w;
    }

    // Picks a family the way the user does.
    void chooseFamily(int index) {
        window->chipFamily->setCurrentIndex(index);
        emit window->chipFamily->activated(index);
    }

    ScriptedDialogs dialogs;
    FastClock fastClock{100000};
    QTemporaryDir dir;
    std::string ini;
    FakePort port;
    Settings settings;
    std::vector<link::ComDevice> devices;
    std::unique_ptr<link::Link> link;
    std::unique_ptr<TfMain> window;
    std::unique_ptr<ChildWindows> children;

private:
    Dialogs* previousDialogs_ = nullptr;
    Clock* previousClock_ = nullptr;
};

}  // namespace zep::app::test
