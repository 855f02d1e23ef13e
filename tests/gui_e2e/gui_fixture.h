// The program as main() wires it (TfMain, the Log and Note windows and any others a
// test picks, built by the program's composition root, the link on a termios port)
// with the in-process virtual board on the other end of the port's pseudo-terminal.
// Each test has its own program folder, settings file and board.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/child_windows.h"
#include "app/main_window.h"
#include "common/settings.h"
#include "link/link.h"
#include "logwin/log_window.h"
#include "logwin/note_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serialport.h"
#include "support/params.h"
#include "support/qt_wait.h"
#include "support/sim_names.h"
#include "support/tempdir.h"
#include "zepboard.h"

namespace zep::gui_e2e {

// The link's long waits are cut to a few real milliseconds; the board answers in real time.
using LineClock = CappedClock;

// Runs the event loop until pred holds or timeoutMs (real time) has passed.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000) {
    return test::WaitFor(pred, timeoutMs);
}

// Bytes as "50 00 50 10", the order they were sent.
inline std::string hexText(const std::vector<sim::RxByte>& record, std::size_t from = 0) {
    std::string s;
    char h[4];
    for (std::size_t i = from; i < record.size(); ++i) {
        std::snprintf(h, sizeof h, s.empty() ? "%02X" : " %02X", record[i].sent);
        s += h;
    }
    return s;
}

using zep::test::familyName, zep::test::readFile;

// The family selector's index for a family: "ZP6610", "ZP6620", "ZP6630", "ZP6640".
inline int selectorIndex(sim::Family f) {
    switch (f) {
        case sim::Family::ZP6610:
            return 0;
        case sim::Family::ZP6620:
            return 1;
        case sim::Family::ZP6630:
            return 2;
        case sim::Family::ZP6640:
            return 3;
    }
    return 0;
}

constexpr sim::Family kFamilies[] = {sim::Family::ZP6610, sim::Family::ZP6620, sim::Family::ZP6630,
                                     sim::Family::ZP6640};

class GuiBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = std::filesystem::current_path();
        ASSERT_TRUE(home_.isValid());
        ::setenv("ZEPTOOL_HOME", home_.path().toLocal8Bit().constData(), 1);
        previousClock_ = setClock(&clock_);
        previousDialogs_ = setDialogs(&dialogs);
        QLocale::setDefault(QLocale::c());
    }

    void TearDown() override {
        children.reset();  // runs the main window's destroy handler first
        if (window) window->FormDestroy();
        log = nullptr;
        note = nullptr;
        window.reset();  // the MDI children go with it
        link.reset();
        port.reset();
        if (board) board->stop();
        board.reset();
        std::filesystem::current_path(cwd_);
        setDialogs(previousDialogs_);
        setClock(previousClock_);
        ::unsetenv("ZEPTOOL_HOME");
    }

    // Starts a board of the family and the program with the family selector on
    // platform (the board's own family unless given), shown and with its link up.
    void start(sim::Family family, int platform = -1, sim::BoardOptions options = {}) {
        options.family = family;
        board = std::make_unique<sim::VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board->start(&error)) << error;

        const std::string ini = home_.filePath("zeptool.ini").toStdString();
        std::ofstream(ini, std::ios::binary)
            << "[General]\nplatform=" << (platform < 0 ? selectorIndex(family) : platform) << "\n";

        port = makeTermiosSerialPort();
        link = std::make_unique<link::Link>(LendPort(*port), settings);
        app::TfMain::Options o;
        o.settingsPath = ini;
        o.engineering = engineering;
        o.largeFonts = false;
        const std::string device = board->slavePath();
        o.discover = [device] { return std::vector<link::ComDevice>{{1, device, false, false, false}}; };
        window = std::make_unique<app::TfMain>(*link, settings, o);
        children = std::make_unique<app::ChildWindows>(*window, *link, settings, windowSet);
        log = children->log();
        note = children->note();

        addWindows();

        link->setReplyObserver([this](const link::ReplyEvent& e) {
            if (e.kind == link::rkAccess) accessReplies.push_back(e.text);
        });

        window->show();
        QApplication::processEvents();
    }

    // Runs after the windows are created, before the show.
    virtual void addWindows() {}

    // A read through the link as a tool window makes it: the request, then the
    // pending kind; the reply's text once the poll timer has dispatched it.
    std::string readThroughLink(int code, std::uint32_t address) {
        const std::size_t before = accessReplies.size();
        link->SendRegisterRequest(false, code, 0, address);
        link->setPendingReply(link::rkAccess);
        if (!waitFor([&] { return accessReplies.size() > before; })) return "(no reply)";
        return accessReplies.back();
    }

    // Writes board register 3 and waits for the board to hold it: every byte sent
    // before it has been received by then.
    bool syncWithBoard(std::uint8_t value) {
        link->WriteBoardRegister(3, value);
        return waitFor([&] { return board->reg(3) == value; });
    }

    std::size_t recorded() const { return board->receivedCount(); }
    std::string recordFrom(std::size_t from) const { return hexText(board->received(), from); }

    std::vector<std::string> memoLines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < log->meLog->lineCount(); ++i) lines.push_back(log->meLog->lineAt(i));
        return lines;
    }
    std::vector<std::string> noteLines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < note->lineCount(); ++i) lines.push_back(note->lineAt(i));
        return lines;
    }
    std::string logFile() const { return readFile(log->meLog->logFilePath()); }

    ScriptedDialogs dialogs;
    bool engineering = false;                             // the command-line word's engineering mode
    app::WindowSet windowSet{.log = true, .note = true};  // the windows start() creates
    Settings settings;
    std::unique_ptr<sim::VirtualBoard> board;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<link::Link> link;
    std::unique_ptr<app::TfMain> window;
    std::unique_ptr<app::ChildWindows> children;
    logwin::TfLog* log = nullptr;
    logwin::TfNote* note = nullptr;
    std::vector<std::string> accessReplies;

private:
    QTemporaryDir home_;
    LineClock clock_;
    std::filesystem::path cwd_;
    Clock* previousClock_ = nullptr;
    Dialogs* previousDialogs_ = nullptr;
};

}  // namespace zep::gui_e2e
