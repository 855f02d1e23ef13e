// zep_screenshots: renders the main window once per chip family and mode, the
// About box, the opened menus, the Log window with the firmware's lines (with and
// without time stamps) and the Note window with traffic to PNG files, on any Qt
// platform (offscreen on a machine without a display). The link talks to a port
// that takes every byte and answers only what the program queues for it, so no
// board is needed.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "app/about_box.h"
#include "app/child_windows.h"
#include "app/main_window.h"
#include "automation/hw_window.h"
#include "automation/shell_window.h"
#include "common/modeword.h"
#include "common/settings.h"
#include "link/link.h"
#include "logwin/log_window.h"
#include "logwin/note_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/portfactory.h"
#include "platform/qt/radiogroup.h"
#include "platform/qt/speedbutton.h"
#include "regmem/memdump_window.h"
#include "regmem/reg_window.h"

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
    zep::IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        std::size_t n = 0;
        while (n < max && !inbound_.empty()) {
            buf[n++] = inbound_.front();
            inbound_.pop_front();
        }
        return {n, zep::PortError::None};
    }
    // What the board "says" next; the poll reads it.
    void answer(const std::vector<std::uint8_t>& bytes) {
        inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
    }
    void purge() override {}
    std::size_t inQueue() override { return 0; }
    std::size_t outQueue() override { return 0; }

private:
    bool open_ = false;
    std::string device_;
    std::uint32_t speed_ = 115200;
    std::deque<std::uint8_t> inbound_;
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

// A clock that stands at 14:03:07.042 local time and moves on a little at every
// look, so that time-stamped lines differ and the pictures do not depend on the day.
class StepClock final : public zep::Clock {
public:
    StepClock() {
        std::tm t{};
        t.tm_year = 2025 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 14;
        t.tm_hour = 14;
        t.tm_min = 3;
        t.tm_sec = 7;
        t.tm_isdst = -1;
        start_ = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(42);
    }
    std::uint64_t nowMs() override { return ms_; }
    std::chrono::system_clock::time_point wallNow() override {
        ms_ += 137;
        return start_ + std::chrono::milliseconds(ms_);
    }
    void sleepMs(std::uint32_t ms) override { ms_ += ms; }
    void spinUs(std::uint32_t) override {}

private:
    std::chrono::system_clock::time_point start_;
    std::uint64_t ms_ = 0;
};

// Puts the previous clock back once every window of a picture has gone.
class ClockScope {
public:
    explicit ClockScope(zep::Clock& clock) : previous_(zep::setClock(&clock)) {}
    ~ClockScope() { zep::setClock(previous_); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    zep::Clock* previous_;
};

// A text print packet of the 8032 families: B0, the length, the text.
std::vector<std::uint8_t> printPacket(const std::string& text) {
    std::vector<std::uint8_t> p(2 + text.size());
    p[0] = 0xB0;
    p[1] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), p.begin() + 2);
    return p;
}

const char* const kFirmwareLines[] = {
    "[SYS] boot 2.40N, DRAM 8 MB ok\n",
    "[SRV] tray close\n",
    "[SRV] focus search 1\n",
    "[SRV] focus ok 12\n",
    "[SRV] spindle lock, CLV 1x\n",
    "[NAV] disc type DVD-VIDEO, 1 layer\n",
    "[NAV] VMG read, 3 title sets\n",
    "[DSP] audio AC-3 5.1 48 kHz\n",
    "[NAV] title 1 chapter 1 play\n",
    "[VDO] NTSC 720x480 interlaced\n",
    "[SRV] tracking gain 0x2C\n",
    "[NAV] chapter 2\n",
    "[IR ] key 0x16 PAUSE\n",
    "[NAV] pause at 00:04:31\n",
    "[IR ] key 0x15 PLAY\n",
    "[NAV] play\n",
};

// The Log window as the program shows it: the maximised child of a ZP6620 main
// window, the firmware's lines received through the link's poll.
bool renderLog(const QString& dir, const QString& home, bool timeStamps, const QString& name) {
    StepClock clock;
    const ClockScope useClock(clock);
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    zep::app::TfMain::Options options;
    options.settingsPath = QDir(home).filePath("zeptool.ini").toStdString();
    options.engineering = false;
    options.discover = someDevices;
    zep::app::TfMain w(link, settings, options);
    settings.platform = 1;
    zep::app::ChildWindows children(w, link, settings, {.log = true});
    zep::logwin::TfLog* log = children.log();
    w.show();
    QApplication::processEvents();
    if (timeStamps) log->btnTimeStamp->click();
    for (const char* line : kFirmwareLines) {
        port.answer(printPacket(line));
        w.tmPollTimer();
    }
    port.answer({0xA0, 0x08, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
    w.tmPollTimer();
    QApplication::processEvents();
    return save(w.grab(), dir, name);
}

// The Note window while recording: a few reads and their replies, and prints.
bool renderNote(const QString& dir, const QString& name) {
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    link.setChipKind(zep::link::ckZP6620);
    (void)port.open("/dev/ttyS0");
    zep::logwin::TfNote note(settings);
    note.watch(&link);
    note.showRecording();
    link.SendLinkSetup();
    const std::uint8_t replies[][2] = {{0x01, 0x5A}, {0x01, 0x07}, {0x01, 0xC3}};
    std::uint32_t address = 0x1000;
    for (const auto& reply : replies) {
        link.SendRegisterRequest(false, 0, 0, address);
        link.setPendingReply(zep::link::rkAccess);
        port.answer({reply[0], reply[1]});
        link.tmPollTimer();
        address += 0x10;
    }
    link.SendRegisterRequest(true, 1, 0x3C, 0x80);
    port.answer(printPacket("[SRV] focus ok 12\n"));
    link.tmPollTimer();
    link.SendStopLog();
    QApplication::processEvents();
    const bool ok = save(note.grab(), dir, name);
    link.setWindows({});
    return ok;
}

// A reply packet as the board frames it: ZP6610 a 4-byte header and whole words,
// the 8032 families one length byte.
std::vector<std::uint8_t> replyPacket(bool words, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(payload.size())};
    if (words) p.insert(p.end(), 3, 0);
    p.insert(p.end(), payload.begin(), payload.end());
    while (words && p.size() % 4 != 0) p.push_back(0);
    return p;
}

// Register Access as the program shows it: the maximised child of the main window.
// In the engineering mode the family's map is loaded, a variable picked and read,
// and a refresh of three rows runs; in the normal mode one read has been answered.
bool renderReg(const QString& dir, const QString& home, int family, bool engineering, const QString& name) {
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    zep::app::TfMain::Options options;
    options.settingsPath = QDir(home).filePath("zeptool.ini").toStdString();
    options.engineering = engineering;
    options.discover = someDevices;
    zep::app::TfMain w(link, settings, options);
    settings.platform = family;
    zep::app::ChildWindows children(w, link, settings, {.reg = true});
    zep::regmem::TfReg* reg = children.reg();
    w.show();
    QApplication::processEvents();
    w.btnRegClick();
    // The only child is already the active one, so the tool button leaves the size.
    const zep::app::WindowSize size = zep::app::MainWindowSize(w.largeFonts(), family, zep::app::toolReg);
    w.resize(w.widthForTool(size.width), size.height);
    w.tmPollTimer();  // a quiet tick: the receiver is in step
    const bool words = family == 0;
    zep::regmem::RegPanel& panel = reg->panel();
    auto answer = [&](std::vector<std::uint8_t> payload) {
        port.answer(replyPacket(words, std::move(payload)));
        w.tmPollTimer();
    };
    if (words) {
        reg->rgType->button(1)->click();
    }
    if (!engineering) {
        reg->eAddr->setText(words ? "00120044" : "0402");
        panel.setAddrText(reg->eAddr->text().toStdString());
        reg->btnRead->click();
        answer(words ? std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x16} : std::vector<std::uint8_t>{0x16});
    } else {
        const QString map = QDir(QStringLiteral(ZEP_SIM_MAPS)).filePath(words ? "map.txt" : "zepfw.M51");
        panel.loadMap(map.toStdString());
        if (words) answer({0x00, 0x30, 0x00, 0x00});
        reg->cbVName->setEditText(QStringLiteral("_fgIRKeyValid"));
        answer(words ? std::vector<std::uint8_t>{0x01, 0x00, 0x00, 0x00} : std::vector<std::uint8_t>{0x01});
        reg->cbVName->setEditText(QStringLiteral("_bIRKey0"));
        answer(words ? std::vector<std::uint8_t>{0x16, 0x00, 0x00, 0x00} : std::vector<std::uint8_t>{0x16});
        zep::regmem::AutoRefresh& r = panel.refresh();
        QTemporaryDir logDir;
        const auto cwd = QDir::currentPath();
        QDir::setCurrent(logDir.path());
        reg->chkARfsh->click();
        reg->btnAdd->click();
        reg->cbVName->setEditText(QStringLiteral("_fgIRKeyValid"));
        answer(words ? std::vector<std::uint8_t>{0x01, 0x00, 0x00, 0x00} : std::vector<std::uint8_t>{0x01});
        reg->btnAdd->click();
        reg->eAddr->setText(words ? "00300040" : "0010");
        panel.setAddrText(reg->eAddr->text().toStdString());
        reg->btnAdd->click();
        reg->tbSpeed->setValue(500);
        reg->btnRefresh->click();
        const std::uint8_t values[] = {0x16, 0x01, 0x5A};
        for (std::uint8_t v : values) {
            r.refTimerTimer();
            answer(words ? std::vector<std::uint8_t>{v, 0x00, 0x00, 0x00} : std::vector<std::uint8_t>{v});
        }
        r.refTimerTimer();
        QApplication::processEvents();
        const bool ok = save(w.grab(), dir, name);
        r.btnRfStopClick();
        QDir::setCurrent(cwd);
        return ok;
    }
    QApplication::processEvents();
    return save(w.grab(), dir, name);
}

// The Script window after a run on a ZP6610 board: two writes and two reads, each
// read answered before the next line went out.
bool renderShell(const QString& dir, const QString& home) {
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    zep::app::TfMain::Options options;
    options.settingsPath = QDir(home).filePath("zeptool.ini").toStdString();
    options.engineering = true;
    options.discover = someDevices;
    zep::app::TfMain w(link, settings, options);
    settings.platform = 0;
    zep::app::ChildWindows children(w, link, settings, {.reg = true, .shell = true});
    w.show();
    QApplication::processEvents();
    w.tmPollTimer();  // a quiet tick: the receiver is in step
    zep::automation::Tshell* shell = children.shell();
    shell->shMemo->setPlainText(QStringLiteral(
        "; RISC DRAM round trip\nW 1 1000 12345678\nR 1 1000\n\nW 1 1004 CAFE\nR 1 1004\nR 0 10"));
    shell->show();
    shell->shDoneClick();
    const std::vector<std::vector<std::uint8_t>> replies = {
        {0x78, 0x56, 0x34, 0x12}, {0xFE, 0xCA, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}};
    std::size_t next = 0;
    for (int i = 0; i < 40 && !shell->shDone->isEnabled(); ++i) {
        shell->shTimerTimer();
        if (shell->core().waiting() && next < replies.size()) port.answer(replyPacket(true, replies[next++]));
        w.tmPollTimer();
    }
    QApplication::processEvents();
    const bool ok = save(shell->grab(), dir, "shell_run.png");
    shell->close();
    return ok;
}

// The RS232 HW_Infor window on a ZP6610 board after Update All over the sample rows.
bool renderHw(const QString& dir, const QString& home) {
    QFile cfg(QDir(home).filePath("HWConfig.cfg"));
    if (!cfg.open(QIODevice::WriteOnly)) return false;
    cfg.write(
        "[HW_Information]\nName00=Version\nData00=76,00,00,00,00,F7\nName01=PC\n"
        "Data01=76,00,00,00,08,F7\nName02=Servo state\nData02=40,01,F7\nName03=Tray\nData03=41,F7\n");
    cfg.close();
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    zep::app::TfMain::Options options;
    options.settingsPath = QDir(home).filePath("zeptool.ini").toStdString();
    options.engineering = true;
    options.discover = someDevices;
    zep::app::TfMain w(link, settings, options);
    settings.platform = 0;
    zep::app::ChildWindows children(w, link, settings, {.hw = true});
    w.show();
    QApplication::processEvents();
    w.btnHWClick();
    w.resize(620, 460);
    if (QMdiSubWindow* sub = w.toolWindow(zep::app::toolHW)) sub->showMaximized();
    w.tmPollTimer();
    zep::automation::TfHW* hw = children.hw();
    hw->setMainReset([] {});
    hw->btn_UpdateAllClick();
    const std::vector<std::vector<std::uint8_t>> answers = {{0x41, 0x02, 0x38, 0x49},
                                                            {0x40, 0x03, 0x38, 0x49},
                                                            {0x00, 0x01, 0x4F, 0x3C},
                                                            {0x12, 0x0A, 0xFF, 0x00}};
    for (const auto& a : answers) {
        port.answer(a);
        w.tmPollTimer();
    }
    QApplication::processEvents();
    const bool ok = save(w.grab(), dir, "hw_update_all.png");
    QFile::remove(cfg.fileName());
    return ok;
}

// The Memory Dump window as the program shows it on a ZP6620 board in the engineering
// mode: a register-read dump of 64 bytes of XDATA answered, drawn as words and then,
// with "Double Word" unticked, as bytes.
bool renderMemDump(const QString& dir, const QString& home) {
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    zep::app::TfMain::Options options;
    options.settingsPath = QDir(home).filePath("zeptool.ini").toStdString();
    options.engineering = true;
    options.discover = someDevices;
    zep::app::TfMain w(link, settings, options);
    settings.platform = 1;
    settings.ReplyPacedDump = 0;  // every request waits for the poll tick run here
    zep::app::ChildWindows children(w, link, settings, {.memDump = true});
    zep::regmem::TfMemDump* dump = children.memDump();
    QMdiSubWindow* sub = w.toolWindow(zep::app::toolMemDump);
    w.show();
    QApplication::processEvents();
    w.btnMemDumpClick();
    w.resize(w.widthForTool(710), 550);
    if (sub) sub->showMaximized();
    w.tmPollTimer();  // a quiet tick: the receiver is in step
    const char text[] = "ZEPTool Memory Dump: 8032 XDATA\n";
    dump->eAddr->setText("1000");
    dump->eLength->setText("64");
    dump->btnStartClick();
    for (int i = 0; i < 64 && dump->core().running(); ++i) {
        port.answer({0x01, static_cast<std::uint8_t>(i < 32 ? text[i] : i * 3)});
        w.tmPollTimer();
    }
    w.tmPollTimer();  // the tick that draws the finished dump
    QApplication::processEvents();
    bool ok = save(w.grab(), dir, "memdump_words.png");
    dump->cbDoubleWord->click();
    QApplication::processEvents();
    ok &= save(w.grab(), dir, "memdump_bytes.png");
    return ok;
}

// The program's windows together in one family and mode: at start-up (the Log in
// front, its whole tool bar shown), in the engineering mode the Memory Dump with
// the family's "Type" list, and the children tiled by "Tile Horizontal".
bool renderFamily(const QString& dir, const QString& home, int family, bool engineering,
                  const QString& stem) {
    SilentPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    zep::app::TfMain::Options options;
    options.settingsPath = QDir(home).filePath("zeptool.ini").toStdString();
    options.engineering = engineering;
    options.discover = someDevices;
    zep::app::TfMain w(link, settings, options);
    settings.platform = family;
    zep::app::ChildWindows children(w, link, settings, {.reg = true, .memDump = true, .log = true});
    w.show();
    QApplication::processEvents();
    bool ok = save(w.grab(), dir, "start_" + stem + ".png");
    if (!engineering) return ok;
    w.btnMemDumpClick();
    QApplication::processEvents();
    ok &= save(w.grab(), dir, "memdump_" + stem + ".png");
    w.SpeedButton5Click();
    QApplication::processEvents();
    ok &= save(w.grab(), dir, "tiled_" + stem + ".png");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Absolute: the Log window makes its log folder the current directory.
    const QString dir =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots")).absolutePath();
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
            zep::link::Link link(zep::LendPort(port), settings);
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

    zep::SetCommandLineWord("");
    ok &= renderLog(dir, home.path(), false, "log_lines.png");
    ok &= renderLog(dir, home.path(), true, "log_timestamps.png");
    ok &= renderNote(dir, "note_traffic.png");
    for (int mode = 0; mode < 2; ++mode) {
        const bool engineering = mode == 1;
        zep::SetCommandLineWord(engineering ? "vokelu" : "");
        for (int family = 0; family < 4; ++family)
            ok &=
                renderReg(dir, home.path(), family, engineering,
                          QString("reg_%1_%2.png").arg(families[family], engineering ? "vokelu" : "normal"));
    }
    for (int mode = 0; mode < 2; ++mode) {
        const bool engineering = mode == 1;
        zep::SetCommandLineWord(engineering ? "vokelu" : "");
        for (int family = 0; family < 4; ++family)
            ok &= renderFamily(dir, home.path(), family, engineering,
                               QString("%1_%2").arg(families[family], engineering ? "vokelu" : "normal"));
    }
    zep::SetCommandLineWord("vokelu");
    ok &= renderMemDump(dir, home.path());
    ok &= renderShell(dir, home.path());
    ok &= renderHw(dir, home.path());
    zep::SetCommandLineWord("");
    zep::setDialogs(nullptr);
    return ok ? 0 : 1;
}
