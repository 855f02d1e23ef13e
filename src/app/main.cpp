// ZEPTool: the single-instance check, the command-line word, the serial port, the
// link and the windows in their fixed order, then the event loop.
#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "app/child_windows.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "common/modeword.h"
#include "common/settings.h"
#include "link/link.h"
#include "platform/dialogs.h"
#include "platform/instancelock.h"
#include "platform/portfactory.h"
#include "platform/qt/qtdialogs.h"

namespace {

// Headless runs: ZEPTOOL_SCREENSHOT=<file.png> grabs the main window after
// ZEPTOOL_SCREENSHOT_DELAY ms (default 3000) and quits.
void armScreenshot(QApplication& app, zep::app::TfMain& fMain) {
    const char* file = std::getenv("ZEPTOOL_SCREENSHOT");
    if (!file || !*file) return;
    int delay = 3000;
    if (const char* d = std::getenv("ZEPTOOL_SCREENSHOT_DELAY")) {
        char* end = nullptr;
        const long v = std::strtol(d, &end, 10);
        if (end != d && *end == '\0' && v >= 0 && v <= 600000) delay = static_cast<int>(v);
    }
    const std::string path = file;
    QTimer::singleShot(delay, &fMain, [&app, &fMain, path] {
        if (!fMain.grab().save(QString::fromStdString(path)))
            zep::dialogs().message("Could not write the screenshot " + path, "Error",
                                   zep::mb::Ok | zep::mb::IconError);
        app.quit();
    });
}

// SIGINT, SIGTERM and SIGHUP close the main window as its close button does, so
// that the settings are written and the board goes back to its default speed. The
// handler only writes a byte; the event loop does the rest. It is in place before
// the first message box can appear: a signal while a box is up closes the box, and
// before the main window exists it ends the start-up.
int signalPipe[2] = {-1, -1};
bool quitRequested = false;
zep::app::TfMain* mainWindow = nullptr;

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &b, 1);
}

void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char b[16];
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], b, sizeof b);
        quitRequested = true;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (mainWindow) mainWindow->closeOnSignal();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the application starts: no display and no instance check needed.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--version") {
            std::puts("zeptool " ZEP_VERSION);
            return 0;
        }
    QApplication app(argc, argv);
    quitOnSignals(app);
    zep::QtDialogs qtDialogs;
    zep::setDialogs(&qtDialogs);

    zep::InstanceLock lock;
    const bool anotherInstance = lock.acquire();
    if (anotherInstance)
        zep::dialogs().message("ZEPTool is running more than one instance!", "Error",
                               zep::mb::Ok | zep::mb::IconInformation);
    if (quitRequested) {
        zep::setDialogs(nullptr);
        return 0;
    }
    // QApplication has taken its own options out of argv by now.
    zep::SetCommandLineWord(zep::app::CommandLineText(argc, argv));

    int rc = 0;
    try {
        zep::Settings settings;
        zep::link::Link link(zep::MakeSerialPort, settings);
        zep::app::TfMain::Options options;
        options.anotherInstance = anotherInstance;
        zep::app::TfMain fMain(link, settings, options);
        mainWindow = &fMain;
        qtDialogs.setParent(&fMain);
        {
            zep::app::ChildWindows children(fMain, link, settings, zep::app::WindowSet::all());
            fMain.show();
            armScreenshot(app, fMain);
            // A signal during the show handler's boxes has closed the window already.
            if (!quitRequested) rc = app.exec();
        }  // the destroy handler runs here, while every other window still exists
        qtDialogs.setParent(nullptr);
        mainWindow = nullptr;
    } catch (const std::exception& e) {
        mainWindow = nullptr;
        zep::dialogs().message(e.what(), "Error", zep::mb::Ok | zep::mb::IconError);
        rc = 1;
    }
    zep::setDialogs(nullptr);
    return rc;
}
