#include "cli/cli_gang.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <streambuf>
#include <thread>

#include "cli/cli_hosts.h"
#include "common/zepbase.h"
#include "platform/clock.h"
#include "platform/comports.h"
#include "platform/dialogs.h"
#include "platform/portfactory.h"

namespace zep::cli {

namespace {

// A board that hung up is looked for again this long (its cable may come back).
constexpr int kComeBackMs = 5000;

std::string trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string formatTime(double seconds) {
    char b[32];
    std::snprintf(b, sizeof b, "%d:%04.1f", static_cast<int>(seconds) / 60,
                  seconds - 60 * (static_cast<int>(seconds) / 60));
    return b;
}

// One board of the gang, as its thread fills it in and the table shows it.
struct Board {
    std::string port;
    std::string chip = "-";
    std::string failure;  // the first "ERR: " line, or what stopped the board
    std::string said;     // the first of the tool's own messages about the board
    std::uint64_t done = 0, total = 0;
    double seconds = 0;
    std::uint16_t sum = 0;
    bool sumShown = false;
    bool finished = false;
    int status = kExitFailed;
};

// The shared terminal: every board's lines go through it, each with its port in
// front, and on a terminal the progress block (one line a board) stays below them.
class GangOutput {
public:
    GangOutput(std::ostream& out, std::ostream& err, std::vector<Board>& boards, bool terminal)
        : out_(out), err_(err), boards_(boards), terminal_(terminal) {}

    void line(std::size_t board, const std::string& text, bool toErr) {
        std::lock_guard<std::mutex> lock(mutex_);
        Board& b = boards_[board];
        // What the summary shows, from the job's own lines.
        if (const std::string tag = "LOG: Flash Type - "; text.rfind(tag, 0) == 0)
            b.chip = text.substr(tag.size());
        if (text.rfind("ERR: ", 0) == 0 && b.failure.empty()) b.failure = text.substr(5);
        if (toErr && text.rfind("zeptool-cli: ", 0) == 0 && b.said.empty()) b.said = text.substr(13);
        clearBlock();
        (toErr ? err_ : out_) << '[' << b.port << "] " << text << '\n' << std::flush;
        drawBlock(true);
    }
    void progress(std::size_t board, std::uint64_t done, std::uint64_t total) {
        std::lock_guard<std::mutex> lock(mutex_);
        boards_[board].done = done;
        boards_[board].total = total;
        drawBlock(false);
    }
    void finished(std::size_t board) {
        std::lock_guard<std::mutex> lock(mutex_);
        boards_[board].finished = true;
        drawBlock(true);
    }
    // The block taken away for good (before the table).
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBlock();
        terminal_ = false;
    }
    bool outputOk() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(out_);
    }
    std::mutex& mutex() { return mutex_; }

private:
    void clearBlock() {
        if (shownLines_ == 0) return;
        out_ << "\x1b[" << shownLines_ << "A\r\x1b[J";
        shownLines_ = 0;
    }
    void drawBlock(bool now) {
        if (!terminal_) return;
        const auto t = std::chrono::steady_clock::now();
        if (!now && shownLines_ != 0 && t - lastDraw_ < std::chrono::milliseconds(200)) return;
        lastDraw_ = t;
        clearBlock();
        const double seconds = std::chrono::duration<double>(t - start_).count();
        for (const Board& b : boards_) {
            const int width = 20;
            const int filled = b.total == 0 ? 0 : static_cast<int>(b.done * width / b.total);
            std::string bar(static_cast<std::size_t>(filled), '#');
            bar.resize(width, '.');
            char text[200];
            const double rate = seconds > 0 ? static_cast<double>(b.done) / seconds : 0;
            std::snprintf(text, sizeof text, "[%s] %s %llu/%llu bytes  %.1f KiB/s%s", b.port.c_str(),
                          bar.c_str(), static_cast<unsigned long long>(b.done),
                          static_cast<unsigned long long>(b.total), rate / 1024.0,
                          b.finished ? (b.status == kExitOk ? "  done" : "  failed") : "");
            out_ << text << '\n';
        }
        out_ << std::flush;
        shownLines_ = boards_.size();
    }

    std::ostream& out_;
    std::ostream& err_;
    std::vector<Board>& boards_;
    bool terminal_;
    std::mutex mutex_;
    std::size_t shownLines_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), lastDraw_{};
};

// A stream buffer that hands on whole lines of one board.
class LineBuf final : public std::streambuf {
public:
    LineBuf(GangOutput& output, std::size_t board, bool toErr)
        : output_(output), board_(board), toErr_(toErr) {}
    ~LineBuf() override {
        if (!pending_.empty()) output_.line(board_, pending_, toErr_);
    }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        if (c == '\n') {
            output_.line(board_, pending_, toErr_);
            pending_.clear();
            // A closed pipe or a full disk on the real output fails this board's
            // stream too, so its job stops as a single job does.
            if (!toErr_ && !output_.outputOk()) return traits_type::eof();
        } else if (c != '\r') {
            pending_ += c;
        }
        return ch;
    }

private:
    GangOutput& output_;
    std::size_t board_;
    bool toErr_;
    std::string pending_;
};

// The message boxes of the link and the workers name the board they belong to.
thread_local std::size_t tBoard = static_cast<std::size_t>(-1);

class GangDialogs final : public Dialogs {
public:
    explicit GangDialogs(GangOutput& output, std::ostream& err) : output_(output), err_(err) {}
    int message(const std::string& text, const std::string& caption, unsigned flags) override {
        const std::string shown =
            caption.empty() || text.rfind(caption + ":", 0) == 0 ? text : caption + ": " + text;
        if (tBoard != static_cast<std::size_t>(-1)) {
            output_.line(tBoard, shown, true);
        } else {
            std::lock_guard<std::mutex> lock(output_.mutex());
            err_ << shown << '\n' << std::flush;
        }
        return FirstButton(flags);
    }
    std::optional<std::string> openFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }

private:
    GangOutput& output_;
    std::ostream& err_;
};

bool interrupted(const CliEnvironment& env) { return env.interrupted != nullptr && env.interrupted->load(); }

// One board's whole run, on its own thread.
void runBoard(std::size_t index, Board& board, const SessionOptions& base, const FlashCommands& c,
              const FlashArguments& args, GangOutput& output, const CliEnvironment& env) {
    tBoard = index;
    LineBuf outBuf(output, index, false), errBuf(output, index, true);
    std::ostream out(&outBuf), err(&errBuf);
    CliEnvironment boardEnv = env;
    boardEnv.terminalOut = false;  // the gang draws the progress

    FlashArguments a = args;
    if (c.backup->parsed()) a.file = GangBackupName(args.file, PortShortName(board.port));
    SessionOptions options = base;
    options.port = board.port;

    const auto t0 = std::chrono::steady_clock::now();
    bool portFailed = false;
    {
        CliSession session(out, err, boardEnv);
        board.status = session.open(options);
        if (board.status == kExitOk) {
            FlashJobHooks hooks;
            hooks.progress = [&output, index](std::uint64_t done, std::uint64_t total) {
                output.progress(index, done, total);
            };
            board.status = RunFlashJob(session, c, a, out, err, boardEnv, &hooks);
            board.sum = hooks.result.total;
            board.sumShown = c.upgrade->parsed() || c.backup->parsed();
            portFailed = hooks.result.portFailed;
        }
        // A port that never opened left its board untouched.
        portFailed = portFailed || (board.status == kExitOk && !session.portHealthy());
        // The session's end sets a board it still reaches back to the default speed.
    }
    board.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A board whose port failed (a cable pulled mid-job) is left where the job had
    // set it: when it comes back, it is set back to the default speed, as the
    // session's end would have done.
    if (portFailed && !interrupted(env)) {
        // The cable's return is real time, whatever the clock of the waits.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kComeBackMs);
        auto timeLeft = [&] { return std::chrono::steady_clock::now() < until && !interrupted(env); };
        SessionOptions home = options;
        home.baudItem = 1;
        // A device path that is not there yet is waited for without opening it, so
        // that the wait fills the log with nothing.
        const bool path = TransportOf(board.port) == Transport::Device && ComNumberOfName(board.port) == 0;
        bool back = false;
        while (!back && timeLeft()) {
            if (path && ::access(board.port.c_str(), F_OK) != 0) {
                clock().sleepMs(50);
                continue;
            }
            CliSession again(out, err, boardEnv);
            (void)again.open(home);
            back = again.portHealthy() && again.returnToDefaultSpeed();
            if (!back) clock().sleepMs(250);
        }
        if (!back)
            err << "zeptool-cli: " << board.port
                << " did not answer again; the board may be left at another speed\n";
    }
    if (board.status != kExitOk && board.failure.empty()) {
        std::lock_guard<std::mutex> lock(output.mutex());
        board.failure = interrupted(env) ? "interrupted" : !board.said.empty() ? board.said : "failed";
    }
    out.flush();
    err.flush();
    output.finished(index);
    tBoard = static_cast<std::size_t>(-1);
}

void printTable(std::ostream& out, const std::vector<Board>& boards) {
    std::size_t portWidth = 4, chipWidth = 4;
    for (const Board& b : boards) {
        portWidth = std::max(portWidth, b.port.size());
        chipWidth = std::max(chipWidth, b.chip.size());
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %-*s  %10s  %8s  %12s  %4s  %s\n", static_cast<int>(portWidth),
                  "port", static_cast<int>(chipWidth), "chip", "bytes", "time", "rate", "sum", "result");
    out << line;
    for (const Board& b : boards) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f KiB/s", b.seconds > 0 ? b.done / b.seconds / 1024.0 : 0.0);
        const std::string sum = b.sumShown && b.status == kExitOk ? HexText(b.sum, 4) : "-";
        const std::string result = b.status == kExitOk ? "ok" : "failed: " + b.failure;
        std::snprintf(line, sizeof line, "%-*s  %-*s  %10llu  %8s  %12s  %4s  %s\n",
                      static_cast<int>(portWidth), b.port.c_str(), static_cast<int>(chipWidth),
                      b.chip.c_str(), static_cast<unsigned long long>(b.done), formatTime(b.seconds).c_str(),
                      rate, sum.c_str(), result.c_str());
        out << line;
    }
    std::size_t ok = 0;
    for (const Board& b : boards) ok += b.status == kExitOk ? 1 : 0;
    out << ok << " of " << boards.size() << " boards succeeded\n";
}

}  // namespace

bool ReadPortsFile(const std::string& path, std::vector<std::string>& ports, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = "--ports-from " + path + " cannot be read";
        return false;
    }
    std::string text;
    while (std::getline(in, text)) {
        const std::string port = trim(text);
        if (!port.empty() && port[0] != '#') ports.push_back(port);
    }
    if (in.bad()) {
        problem = "--ports-from " + path + " cannot be read";
        return false;
    }
    return true;
}

std::string PortShortName(const std::string& port) {
    std::string s = port;
    if (const std::size_t sep = s.find("://"); sep != std::string::npos) {
        s.erase(0, sep + 3);  // host and port
    } else {
        // A path: its last part, with the folder's name before a bare number (pts5).
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        const std::size_t slash = s.rfind('/');
        if (slash != std::string::npos) {
            std::string last = s.substr(slash + 1);
            if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) {
                const std::size_t before = s.rfind('/', slash == 0 ? 0 : slash - 1);
                last = s.substr(before == std::string::npos ? 0 : before + 1,
                                slash - (before == std::string::npos ? 0 : before + 1)) +
                       last;
            }
            s = last;
        }
    }
    std::string name;
    for (const char ch : s)
        if (ch != '[' && ch != ']') name += ch == '/' || ch == ':' || ch == ';' ? '-' : ch;
    return name.empty() ? "port" : name;
}

std::string GangBackupName(const std::string& file, const std::string& shortName) {
    // The range (";start:end") stays at the end; the name's extension is the dot in
    // its last path part, not one at its front (".bin" alone is a name).
    const std::size_t semi = file.find(';');
    const std::string name = file.substr(0, semi);
    const std::string range = semi == std::string::npos ? "" : file.substr(semi);
    const std::size_t slash = name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= base) return name + "." + shortName + range;
    return name.substr(0, dot) + "." + shortName + name.substr(dot) + range;
}

std::string GangPortsProblem(const std::vector<std::string>& ports, bool backup) {
    std::set<std::string> seen, names;
    for (const std::string& p : ports) {
        if (p.empty()) return "--port needs a device path or a COM name, not an empty text";
        if (!seen.insert(p).second) return "port " + p + " is given twice; each board gets one job";
        if (backup && !names.insert(PortShortName(p)).second)
            return "ports " + p + " and another have the same short name " + PortShortName(p) +
                   "; their backups would go to one file";
    }
    return {};
}

int RunGangFlash(const std::vector<std::string>& ports, const SessionOptions& options, const FlashCommands& c,
                 const FlashArguments& a, std::ostream& out, std::ostream& err, const CliEnvironment& env) {
    std::vector<Board> boards(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) boards[i].port = ports[i];
    GangOutput output(out, err, boards, env.terminalOut);
    GangDialogs dialogs(output, err);
    const ScopedDialogs install(dialogs);
    {
        std::vector<std::thread> threads;
        threads.reserve(boards.size());
        for (std::size_t i = 0; i < boards.size(); ++i)
            threads.emplace_back(runBoard, i, std::ref(boards[i]), std::cref(options), std::cref(c),
                                 std::cref(a), std::ref(output), std::cref(env));
        for (std::thread& t : threads) t.join();
    }
    output.close();
    printTable(out, boards);
    out.flush();
    if (!out) {
        err << "zeptool-cli: the output could not be written\n";
        return kExitFailed;
    }
    for (const Board& b : boards)
        if (b.status != kExitOk) return kExitFailed;
    return kExitOk;
}

}  // namespace zep::cli
