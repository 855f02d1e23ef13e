// zep_screenshots: renders the main window once per chip family and mode, the
// About box and the opened menus to PNG files, on any Qt platform (offscreen on
// a machine without a display). The link talks to a port that takes every byte
// and never answers, so no board is needed.
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "app/about_box.h"
#include "app/main_window.h"
#include "common/modeword.h"
#include "common/settings.h"
#include "link/link.h"
#include "platform/dialogs.h"

namespace {

class SilentPort final : public zep::SerialPort {
public:
    zep::PortError open(const std::string& device) override {
        device_ = device;
        open_ = true;
        return zep::PortError::None;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    const std::string& device() const override { return device_; }
    zep::PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        return zep::PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }
    zep::IoResult write(const std::uint8_t*, std::size_t n) override { return {n, zep::PortError::None}; }
    zep::IoResult writeByte(std::uint8_t) override { return {1, zep::PortError::None}; }
    zep::IoResult read(std::uint8_t*, std::size_t, int) override { return {0, zep::PortError::None}; }
    void purge() override {}
    std::size_t inQueue() override { return 0; }
    std::size_t outQueue() override { return 0; }

private:
    bool open_ = false;
    std::string device_;
    std::uint32_t speed_ = 115200;
};

std::vector<zep::link::ComDevice> someDevices() {
    return {{1, "/dev/ttyS0", false, false, false}, {3, "/dev/ttyUSB0", true, false, false}};
}

bool save(const QPixmap& pm, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    if (!pm.save(path)) {
        std::fprintf(stderr, "zep_screenshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The main window with one of its menus dropped down below the menu bar.
QPixmap withMenu(zep::app::TfMain& w, QMenu* menu) {
    QPixmap base = w.grab();
    const QRect item = w.menuBar()->actionGeometry(menu->menuAction());
    const QPoint at = w.menuBar()->mapTo(&w, item.bottomLeft());
    menu->popup(w.mapToGlobal(at));
    QApplication::processEvents();
    const QPixmap drop = menu->grab();
    menu->hide();
    QPainter p(&base);
    p.drawPixmap(at, drop);
    return base;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "zep_screenshots: cannot create %s\n", qPrintable(dir));
        return 1;
    }
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("ZEPTOOL_HOME", home.path().toLocal8Bit());
    zep::ScriptedDialogs quiet;  // nothing may block a headless run
    zep::setDialogs(&quiet);

    const char* const families[] = {"6610", "6620", "6630", "6640"};
    bool ok = true;
    for (int mode = 0; mode < 2; ++mode) {
        const bool engineering = mode == 1;
        zep::SetCommandLineWord(engineering ? "vokelu" : "");
        for (int family = 0; family < 4; ++family) {
            SilentPort port;
            zep::Settings settings;
            zep::link::Link link(port, settings);
            zep::app::TfMain::Options options;
            options.settingsPath = QDir(home.path()).filePath("zeptool.ini").toStdString();
            options.engineering = engineering;
            options.discover = someDevices;
            zep::app::TfMain w(link, settings, options);
            settings.platform = family;
            w.show();
            QApplication::processEvents();
            const QString stem =
                QString("main_%1_%2").arg(families[family], engineering ? "vokelu" : "normal");
            ok &= save(w.grab(), dir, stem + ".png");
            if (family == 2 && engineering) {
                ok &= save(withMenu(w, w.mWindow), dir, "menu_window.png");
                ok &= save(withMenu(w, w.mBaudRate), dir, "menu_baudrate.png");
                ok &= save(withMenu(w, w.mPort), dir, "menu_port.png");
            }
            w.close();
        }
    }
    zep::app::TAboutBox about;
    about.show();
    QApplication::processEvents();
    ok &= save(about.grab(), dir, "about.png");
    zep::setDialogs(nullptr);
    return ok ? 0 : 1;
}
