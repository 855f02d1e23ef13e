// Flood benchmark of the Log window: print lines are fed as fast as possible (or
// at a given rate) for N seconds with the trim timer running, and the program
// reports lines/s added, lines/s shown on screen, peak memory and how busy the
// UI thread was.
//
//   logwin_flood [--seconds N] [--rate LINES_PER_S] [--line-length L] [--target memo|log]
//                [--source synthetic|stdin|device:PATH|board] [--chip 1..4] [--baud B] [--batch-ms MS]
//
// synthetic: generated print lines. stdin: one line per input line (pipe any
// flood in). device:PATH: a serial device (the virtual board's pty) read by the
// real link every 50 ms, as the main window's poll timer does. board: the
// in-process virtual board of the chip's family printing without pause, paced at
// the line rate of --baud, brought up by the real link (speed code at 115200,
// then the switch) and read by the poll as the main window does.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "common/settings.h"
#include "link/link.h"
#include "logwin/log_window.h"
#include "platform/serialport.h"
#include "zepboard.h"

namespace {

double threadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

long peakRssKb() { return statusKb("VmHWM:"); }
long rssKb() { return statusKb("VmRSS:"); }

// The cbBaudRate item of a PC speed; -1 for none.
int baudItemOf(long baud) {
    for (int item = 0; item < 5; ++item)
        if (zep::link::Link::PcSpeed(item) == static_cast<std::uint32_t>(baud)) return item;
    return -1;
}

zep::sim::Family familyOfChip(zep::link::ChipKind chip) {
    switch (chip) {
        case zep::link::ChipKind::ZP6610:
            return zep::sim::Family::ZP6610;
        case zep::link::ChipKind::ZP6630:
            return zep::sim::Family::ZP6630;
        case zep::link::ChipKind::ZP6640:
            return zep::sim::Family::ZP6640;
        case zep::link::ChipKind::ZP6620:
            break;
    }
    return zep::sim::Family::ZP6620;
}

// Where print lines come from. next() returns false when the source has nothing
// right now (or has ended); pump() may instead push lines itself.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual bool next(std::string& line) = 0;
    virtual bool ended() const { return false; }
};

class SyntheticSource final : public LineSource {
public:
    explicit SyntheticSource(int length) : length_(length) {}
    bool next(std::string& line) override {
        char head[48];
        std::snprintf(head, sizeof head, "[%08llu] DSP: frame ", static_cast<unsigned long long>(seq_++));
        line = head;
        while (static_cast<int>(line.size()) < length_) line += static_cast<char>('a' + line.size() % 26);
        line.resize(static_cast<std::size_t>(length_));
        return true;
    }

private:
    int length_;
    unsigned long long seq_ = 0;
};

class StdinSource final : public LineSource {
public:
    bool next(std::string& line) override {
        if (ended_) return false;
        if (!std::getline(std::cin, line)) {
            ended_ = true;
            return false;
        }
        return true;
    }
    bool ended() const override { return ended_; }

private:
    bool ended_ = false;
};

// Counts paints of the memo and the newest line number they could show.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(const long long* added) : added_(added) {}
    long long paints = 0;
    long long shownUpTo = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            shownUpTo = *added_;
        }
        return QObject::eventFilter(o, e);
    }

private:
    const long long* added_;
};

// Bytes the poll read from the port.
class CountingNote final {
public:
    void watch(zep::link::Link& link) {
        subscription_ = link.subscribe([this](const zep::link::LinkEvent& e) {
            const auto* t = std::get_if<zep::link::TrafficEvent>(&e);
            if (t && t->kind == zep::link::TrafficKind::Wire &&
                t->direction == zep::link::Direction::Received)
                bytes += static_cast<long long>(t->n);
        });
    }
    long long bytes = 0;

private:
    zep::link::Subscription subscription_;
};

// The Log window's lines from the link, counted and timed on their way to its memo.
void countLogLines(zep::logwin::TfLog& log, long long& added, qint64& addNs) {
    log.logFeed().setSink([&log, &added, &addNs](const std::string& line, bool toFile) {
        QElapsedTimer t;
        t.start();
        ++added;
        log.addLine(line, toFile);
        addNs += t.nsecsElapsed();
    });
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    double seconds = 5;
    long rate = 0;
    int lineLength = 40;
    std::string target = "log";
    std::string source = "synthetic";
    zep::link::ChipKind chip = zep::link::ckZP6620;
    long baud = 921600;
    int batchMs = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--seconds")
            seconds = std::atof(v);
        else if (k == "--rate")
            rate = std::atol(v);
        else if (k == "--line-length")
            lineLength = std::max(1, std::atoi(v));
        else if (k == "--target")
            target = v;
        else if (k == "--source")
            source = v;
        else if (k == "--chip")
            chip = zep::link::FamilyOfKindNumber(std::atoi(v))
                       ? zep::link::FamilyOfKindNumber(std::atoi(v))->kind
                       : zep::link::ckZP6620;
        else if (k == "--baud")
            baud = std::atol(v);
        else if (k == "--batch-ms")
            batchMs = std::max(1, std::atoi(v));
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }

    // Logs go to a scratch program folder.
    char tmpl[] = "/tmp/zepflood-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    ::setenv("ZEPTOOL_HOME", tmpl, 1);
    const std::filesystem::path cwd = std::filesystem::current_path();

    QApplication app(argc, argv);
    zep::Settings settings;
    long long added = 0;

    std::unique_ptr<zep::logwin::TfLog> log;
    std::unique_ptr<zep::logwin::TLogMemo> memo;
    zep::logwin::TLogMemo* shown = nullptr;
    if (target == "memo") {
        memo = std::make_unique<zep::logwin::TLogMemo>();
        memo->setMaxLines(200);
        memo->setCheckTimeout(200);
        memo->setFileName("ZepLog");
        memo->openLog();
        memo->resize(1000, 700);
        memo->show();
        shown = memo.get();
    } else {
        log = std::make_unique<zep::logwin::TfLog>(settings);
        log->resize(1000, 700);
        log->show();
        shown = log->meLog;
    }
    PaintCounter paints(&added);
    shown->viewport()->installEventFilter(&paints);

    // The UI thread's CPU time against the wall clock, and the share of it spent
    // adding lines (the rest is layout, painting, trimming and the event loop).
    QElapsedTimer wall;
    qint64 addNs = 0;

    auto addLine = [&](const std::string& line) {
        QElapsedTimer t;
        t.start();
        ++added;
        if (memo)
            memo->addLine(line, true);
        else
            log->addLine(line, true);
        addNs += t.nsecsElapsed();
    };

    std::unique_ptr<LineSource> lines;
    std::unique_ptr<zep::SerialPort> port;
    std::unique_ptr<zep::link::Link> link;
    std::unique_ptr<zep::sim::VirtualBoard> board;
    CountingNote received;
    QTimer feed;
    // The memo's line count after every poll (its largest value comes just before a
    // trim), and the lines added by then, to find the most added in a trim interval.
    int memoMax = 0;
    std::vector<std::pair<qint64, long long>> ticks;
    auto sampleMemo = [&] {
        memoMax = std::max(memoMax, shown->lineCount());
        ticks.emplace_back(wall.elapsed(), added);
    };
    if (source == "board") {
        if (!log) {
            std::fprintf(stderr, "board source needs --target log\n");
            return 2;
        }
        const int item = baudItemOf(baud);
        if (item < 0) {
            std::fprintf(stderr, "--baud must be 57600, 115200, 230400, 460800 or 921600\n");
            return 2;
        }
        zep::sim::BoardOptions bo;
        bo.family = familyOfChip(chip);
        bo.pace = true;
        bo.recordReceived = false;
        board = std::make_unique<zep::sim::VirtualBoard>(bo);
        std::string error;
        if (!board->start(&error)) {
            std::fprintf(stderr, "cannot start the virtual board: %s\n", error.c_str());
            return 1;
        }
        link = std::make_unique<zep::link::Link>(zep::MakeSerialPort, settings);
        received.watch(*link);
        link->setChipKind(chip);
        log->setLink(link.get());
        countLogLines(*log, added, addNs);
        const std::string device = board->slavePath();
        link->EnumerateComPorts([device] { return std::vector<zep::link::ComDevice>{{1, device}}; });
        // As the show handler and Reset do: the speed code at 115200, then the switch.
        link->port().setSpeed(115200);
        link->setBaudItem(item);
        if (!link->SelectComPort(0) || !link->port().isOpen() ||
            link->port().speed() != static_cast<std::uint32_t>(baud)) {
            std::fprintf(stderr, "cannot bring the link up on %s\n", device.c_str());
            return 1;
        }
        link->SendLinkSetup();
        board->setFlood(true);
        // tmPoll: single shot, restarted once the tick is done.
        feed.setSingleShot(true);
        feed.setInterval(50);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            if (link->tmPollTimer()) feed.start();
            sampleMemo();
        });
    } else if (source.rfind("device:", 0) == 0) {
        if (!log) {
            std::fprintf(stderr, "device source needs --target log\n");
            return 2;
        }
        port = zep::makeTermiosSerialPort();
        if (port->setSpeed(static_cast<std::uint32_t>(baud)) != zep::PortError::None ||
            port->open(source.substr(7)) != zep::PortError::None) {
            std::fprintf(stderr, "cannot open %s\n", source.c_str() + 7);
            return 1;
        }
        link = std::make_unique<zep::link::Link>(zep::LendPort(*port), settings);
        link->setChipKind(chip);
        log->setLink(link.get());
        countLogLines(*log, added, addNs);
        feed.setInterval(50);
        QObject::connect(&feed, &QTimer::timeout, [&] { link->tmPollTimer(); });
    } else {
        if (source == "stdin")
            lines = std::make_unique<StdinSource>();
        else
            lines = std::make_unique<SyntheticSource>(lineLength);
        // At a given rate, what is due every batch-ms (the poll timer's 50 ms by
        // default); unlimited, slices of 10 ms of feeding.
        feed.setInterval(rate > 0 ? batchMs : 0);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            std::string line;
            if (rate > 0) {
                const long long due =
                    static_cast<long long>(wall.nsecsElapsed() / 1e9 * static_cast<double>(rate));
                while (added < due && lines->next(line)) addLine(line);
            } else {
                QElapsedTimer slice;
                slice.start();
                while (slice.nsecsElapsed() < 10'000'000 && lines->next(line)) addLine(line);
            }
            if (lines->ended()) feed.stop();
        });
    }

    long rssAfterOneSecond = -1;
    QTimer::singleShot(1000, [&] { rssAfterOneSecond = peakRssKb(); });
    // RSS once the memo has filled and settled, against RSS at the end.
    const int settleMs = static_cast<int>(std::min(10.0, seconds / 2) * 1000);
    long rssSettled = -1;
    QTimer::singleShot(settleMs, [&] { rssSettled = rssKb(); });
    QTimer sampler;
    if (!board) {
        sampler.setInterval(50);
        QObject::connect(&sampler, &QTimer::timeout, sampleMemo);
        sampler.start();
    }
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    const double cpuStart = threadCpuSeconds();
    wall.start();
    feed.start();
    app.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = threadCpuSeconds() - cpuStart;
    const long rssEnd = rssKb();
    if (board) board->setFlood(false);

    // Most lines added within one trim interval (plus a poll tick of timer jitter).
    const qint64 window = shown->CheckTimeout() + 50;
    long long perTrim = 0;
    for (std::size_t i = 0, j = 0; i < ticks.size(); ++i) {
        while (ticks[i].first - ticks[j].first > window) ++j;
        const long long before = j > 0 ? ticks[j - 1].second : 0;
        perTrim = std::max(perTrim, ticks[i].second - before);
    }
    const long long memoBound = shown->MaxLines() + perTrim;

    const double addedRate = static_cast<double>(added) / elapsed;
    const double shownRate = static_cast<double>(paints.shownUpTo) / elapsed;
    const double busy = cpu / elapsed;
    // What a board printing without pause at this speed delivers: 10 bits a character.
    // With the board, its own mix of lines: the bytes a line took on average.
    const double bytesPerLine = board && added > 0
                                    ? static_cast<double>(received.bytes) / static_cast<double>(added)
                                    : lineLength + 1;
    const double bound = static_cast<double>(baud) / 10.0 / bytesPerLine;
    std::printf("source %s, target %s, %.1f s\n", source.c_str(), target.c_str(), elapsed);
    std::printf("lines added      %12.0f lines/s  (%lld lines; ratio to %.0f lines/s at %ld baud: %.2f)\n",
                addedRate, added, bound, baud, addedRate / bound);
    std::printf("lines shown      %12.0f lines/s  (%lld paints)\n", shownRate, paints.paints);
    std::printf("memo lines       %12d at the end (MaxLines %d)\n", shown->lineCount(), shown->MaxLines());
    std::printf(
        "memo lines max   %12d  (bound MaxLines + %lld lines of one trim interval = %lld; ratio %.2f)\n",
        memoMax, perTrim, memoBound, static_cast<double>(memoMax) / static_cast<double>(memoBound));
    if (board) {
        const double lineBytes = static_cast<double>(baud) / 10.0;
        std::printf("board sent       %12.0f bytes/s  (ratio to the line's %.0f bytes/s: %.2f)\n",
                    static_cast<double>(board->sentCount()) / elapsed, lineBytes,
                    static_cast<double>(board->sentCount()) / elapsed / lineBytes);
        std::printf("link received    %12.0f bytes/s  (ratio to the line: %.2f)\n",
                    static_cast<double>(received.bytes) / elapsed,
                    static_cast<double>(received.bytes) / elapsed / lineBytes);
    }
    std::printf("peak RSS         %12ld kB  (after 1 s: %ld kB)\n", peakRssKb(), rssAfterOneSecond);
    std::printf("RSS              %12ld kB at the end  (at %.0f s: %ld kB; growth %+ld kB)\n", rssEnd,
                settleMs / 1000.0, rssSettled, rssEnd - rssSettled);
    std::printf("UI thread busy   %12.1f %%  (adding lines %.1f %%)\n", 100.0 * busy,
                100.0 * static_cast<double>(addNs) / 1e9 / elapsed);

    // The link and the board go before the window they write to.
    if (log) log->setLink(nullptr);
    link.reset();
    port.reset();
    if (board) board->stop();
    log.reset();
    memo.reset();
    std::filesystem::current_path(cwd);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
