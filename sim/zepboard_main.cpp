// zepboard: runs the virtual board as a program. The first line of output is the
// device to connect to; the board serves it until SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zepboard.h"

namespace {

constexpr const char* kUsage =
    "usage: zepboard [--family 6610|6620|6630|6640] [--no-pace] [--quiet-log]\n"
    "                [--print-rate N] [--flood] [--link PATH] [--seed N]\n"
    "                [--chip NAME|ID] [--list-chips] [--flash FILE] [--flashinf FILE]\n"
    "                [--time-factor X]\n"
    "                [--stuck-bit ADDR:BIT[:1]] [--flip-after N] [--silent-after N]\n"
    "                [--hang-up-after N] [--away MS] [--remote FIFO] [--version]\n"
    "  --family N       chip family of the board (default 6610)\n"
    "  --no-pace        send bytes as fast as the pseudo-terminal takes them\n"
    "  --quiet-log      no periodic firmware log lines\n"
    "  --print-rate N   firmware log lines per second (default 2)\n"
    "  --flood          print as fast as the line allows\n"
    "  --link PATH      also make PATH a symbolic link to the device (removed at exit)\n"
    "  --seed N         seed for line garbling and faults (default 1)\n"
    "  --chip NAME|ID   flash chip behind the loader (default AM29LV320DT); 'none' for none\n"
    "  --list-chips     list the chips (with --flashinf FILE first: also its rows) and exit\n"
    "  --flash FILE     keep the flash contents in FILE across runs\n"
    "  --flashinf FILE  also offer the chips of a Flashinf.ini file\n"
    "  --time-factor X  multiply the chip's erase and program times by X (default 1)\n"
    "  --stuck-bit ADDR:BIT[:1]  a flash bit (hex address) stuck at 0 (or 1)\n"
    "  --flip-after N   flip one bit of the byte sent to the host after N bytes\n"
    "  --silent-after N the firmware hangs after N received bytes\n"
    "  --hang-up-after N  pull the cable after N received bytes (--away MS to stay away)\n"
    "  --remote FIFO    keys pressed on the board's remote: one key name or hex code a line\n"
    "                   written into FIFO (created when missing, removed at exit)\n"
    "  --version        print the version and exit\n";

// Accepts plain decimal digits only. from_chars skips no spaces and takes no sign for an unsigned
// type, so " 5", "+5" and "-1" fail, as do empty text and a value too large for unsigned long.
std::optional<unsigned long> number(std::string_view text) {
    unsigned long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Both tests are needed: "12x" converts to 12 without an error, and only the end pointer, left
    // at the x, shows that text remained.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// ADDR:BIT or ADDR:BIT:1, the address in hexadecimal.
std::optional<zep::sim::StuckBit> stuckBit(std::string_view text) {
    // For "1F000:3:1" the first colon is at index 5, the address is 0x1F000 and the rest is "3:1",
    // which gives bit 3 stuck at 1. With just "3" or "3:0" as the rest, the bit is stuck at 0.
    const std::size_t c1 = text.find(':');
    if (c1 == std::string_view::npos || c1 == 0) return std::nullopt;
    unsigned long address = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + c1, address, 16);
    // A "0x" prefix is refused here: base 16 reads the 0, stops at the x, and so never reaches the
    // colon. The address has to fit in 24 bits.
    if (ec != std::errc() || end != text.data() + c1 || address > 0xFFFFFF) return std::nullopt;
    std::string_view rest = text.substr(c1 + 1);
    bool high = false;
    if (rest.size() == 3 && rest.substr(1) == ":1")
        high = true;
    else if (rest.size() == 3 && rest.substr(1) == ":0")
        high = false;
    else if (rest.size() != 1)
        return std::nullopt;
    // The rest is one or three characters long by now, so reading its first character is within
    // bounds.
    if (rest[0] < '0' || rest[0] > '7') return std::nullopt;
    zep::sim::StuckBit b;
    b.address = static_cast<std::uint32_t>(address);
    b.bit = static_cast<std::uint8_t>(rest[0] - '0');
    b.high = high;
    return b;
}

// The board's own remote: each line written into the FIFO is one key pressed, by
// the firmware's name (IR_PLAY) or code (0x12). Opened for reading and writing, so
// that a writer closing it is no end of input.
class RemoteFifo {
public:
    // Keeps a reference to the board, so the board must outlive this object; main declares it
    // after the board for that reason. Nothing is opened until start().
    RemoteFifo(zep::sim::VirtualBoard& board, std::string path) : board_(board), path_(std::move(path)) {}
    ~RemoteFifo() { stop(); }
    bool start() {
        // O_NONBLOCK keeps a read from hanging the thread when there is nothing to take, so run()
        // gets back to its check of stop_.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    // May be called more than once, and without a successful start(): main calls it and the
    // destructor calls it again. The thread is joined before the descriptor is closed, so run()
    // never polls a number that was closed or given to another file.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    void run() {
        // Lives across reads, so a key name split between two reads is put together again. Nothing
        // is pressed until the newline arrives.
        std::string line;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 100 ms limit is what lets stop() end the thread, since nothing else wakes it. A
            // time-out and a failed poll are treated alike: look at stop_ and try again.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // A failed read gives -1 and the loop body is simply not entered.
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    // Bounds the memory a writer can use without sending a newline. Characters
                    // past 256 are dropped up to the next newline, and the shortened line is then
                    // looked up like any other.
                    if (line.size() < 256) line += buf[i];
                    continue;
                }
                press(line);
                line.clear();
            }
        }
    }
    // Works on its own copy because it trims in place. The carriage return goes too, so lines
    // ending in CR LF work.
    void press(std::string word) {
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
        while (!word.empty() && word.front() == ' ') word.erase(0, 1);
        if (word.empty()) return;
        // The lookup depends on the board's family, so a name known to one remote may be refused
        // on another. An unknown key is reported and skipped, and the FIFO stays in service.
        const auto code = zep::sim::RemoteKeyCode(board_.family(), word);
        if (!code) {
            std::fprintf(stderr, "zepboard: --remote: the ZP%d remote has no key '%s'\n",
                         zep::sim::familyNumber(board_.family()), word.c_str());
            return;
        }
        board_.pressRemoteKey(*code);
        std::fprintf(stderr, "zepboard: remote key %s (0x%02X)\n",
                     zep::sim::RemoteKeyName(board_.family(), *code).c_str(), *code);
    }

    zep::sim::VirtualBoard& board_;
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Returns the exit status so that main can write "return fail(...)". Status 2 goes with the usage
// text for a command line that cannot be used; failures while setting up the FIFO, board or link
// return 1 without it.
int fail(const std::string& message) {
    std::fprintf(stderr, "zepboard: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// lstat looks at the link itself, so a link whose device is gone still counts. stat would follow
// it and fail.
bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Points link at target without a moment where link is missing or half made.
bool placeLink(const std::string& link, const std::string& target) {
    // The temporary name is in the same directory as the link, because rename cannot cross file
    // systems. The process id keeps two running boards apart, and the unlink clears a leftover of
    // the same name, which would make symlink fail.
    const std::string temp = link + ".zepboard-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) return false;
    // rename replaces an old link in one step and acts on the link, not on the device it points
    // to.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zep::sim::BoardOptions options;
    // The program behaves like real hardware where the BoardOptions defaults suit quick runs:
    // bytes are paced, the log prints twice a second, and chip times (set below) are multiplied by
    // 1 instead of 0.001.
    options.pace = true;
    options.printRate = 2;
    options.recordReceived = false;  // a long run would grow it without bound
    std::string link;
    std::string remote;
    std::string flashinf;
    options.flashTimeScale = 1.0;
    std::vector<zep::sim::StuckBit> stuck;
    zep::sim::LineFaults faults;
    bool anyFault = false;
    bool listChips = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Captures i by reference and moves it on, so the loop does not read the value as an
        // option. Whatever comes next is taken, even if it starts with dashes: "--link --flood"
        // names a link "--flood".
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("zepboard " ZEP_VERSION);
            return 0;
        } else if (arg == "--family") {
            auto v = value();
            if (!v) return fail("--family needs a value");
            auto f = zep::sim::familyFromText(*v);
            if (!f) return fail("unknown family '" + std::string(*v) + "' (use 6610, 6620, 6630 or 6640)");
            options.family = *f;
        } else if (arg == "--no-pace") {
            options.pace = false;
        } else if (arg == "--quiet-log") {
            options.printRate = 0;
        } else if (arg == "--print-rate") {
            auto v = value();
            auto n = v ? number(*v) : std::nullopt;
            if (!n || *n > 1000)
                return fail("--print-rate needs a number of lines per second from 0 to 1000");
            options.printRate = static_cast<unsigned>(*n);
        } else if (arg == "--flood") {
            options.flood = true;
        } else if (arg == "--remote") {
            auto v = value();
            if (!v || v->empty()) return fail("--remote needs a path");
            remote = std::string(*v);
        } else if (arg == "--link") {
            auto v = value();
            if (!v || v->empty()) return fail("--link needs a path");
            link = std::string(*v);
        } else if (arg == "--seed") {
            auto v = value();
            auto n = v ? number(*v) : std::nullopt;
            if (!n || *n > 0xFFFFFFFFul) return fail("--seed needs a number from 0 to 4294967295");
            options.seed = static_cast<std::uint32_t>(*n);
        } else if (arg == "--chip") {
            auto v = value();
            if (!v || v->empty()) return fail("--chip needs a chip name or id");
            options.chip = *v == "none" ? std::string() : std::string(*v);
        } else if (arg == "--list-chips") {
            // Only noted here. The listing waits until the loop is done and any Flashinf file is
            // read, so the order of the two options does not matter.
            listChips = true;
        } else if (arg == "--flash") {
            auto v = value();
            if (!v || v->empty()) return fail("--flash needs a file name");
            options.flashFile = std::string(*v);
        } else if (arg == "--flashinf") {
            auto v = value();
            if (!v || v->empty()) return fail("--flashinf needs a file name");
            flashinf = std::string(*v);
        } else if (arg == "--time-factor") {
            auto v = value();
            char* end = nullptr;
            // strtod needs a terminated string, which a string_view does not promise, hence the
            // copy.
            const std::string text = v ? std::string(*v) : std::string();
            const double x = std::strtod(text.c_str(), &end);
            // Empty text needs its own test, because strtod leaves end on the terminator and
            // returns 0. Writing !(x >= 0) instead of x < 0 also turns away NaN, and the upper
            // limit turns away infinity.
            if (text.empty() || *end != '\0' || !(x >= 0) || x > 1000)
                return fail("--time-factor needs a number from 0 to 1000");
            options.flashTimeScale = x;
        } else if (arg == "--stuck-bit") {
            auto v = value();
            auto bit = v ? stuckBit(*v) : std::nullopt;
            if (!bit) return fail("--stuck-bit needs ADDR:BIT or ADDR:BIT:1 (address in hex, bit 0-7)");
            stuck.push_back(*bit);
        } else if (arg == "--flip-after" || arg == "--silent-after" || arg == "--hang-up-after" ||
                   arg == "--away") {
            auto v = value();
            auto n = v ? number(*v) : std::nullopt;
            // Zero is refused because LineFaults uses it to mean off. The upper limit keeps the
            // 32-bit cast for --away from losing bits.
            if (!n || *n == 0 || *n > 0xFFFFFFFFul) return fail(std::string(arg) + " needs a number from 1");
            anyFault = true;
            if (arg == "--flip-after") {
                // With --flip-after 10, ten bytes pass untouched and the eleventh has a bit
                // flipped.
                faults.toHost.skip = *n;
                faults.toHost.flipNext = 1;
            } else if (arg == "--silent-after") {
                faults.silentAfter = *n;
            } else if (arg == "--hang-up-after") {
                faults.hangUpAfter = *n;
            } else {
                // Sets only the length of the absence; without --hang-up-after no cable is pulled.
                faults.hangUpAwayMs = static_cast<std::uint32_t>(*n);
            }
        } else {
            return fail("unknown option '" + std::string(arg) + "'");
        }
    }
    if (!flashinf.empty()) {
        std::ifstream in(flashinf, std::ios::binary);
        if (!in) return fail("cannot read " + flashinf);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        options.extraChips = zep::sim::parseFlashinf(text);
    }
    if (listChips) {
        // The file's chips come first, matching the order in which a chip is looked up.
        std::vector<zep::sim::ChipModel> all = options.extraChips;
        all.insert(all.end(), zep::sim::builtInChips().begin(), zep::sim::builtInChips().end());
        for (const auto& c : all) {
            if (c.serial())
                std::printf("%02X%02X%02X  serial    %5u KiB  %s\n", c.manufacturer, c.device, c.capacity,
                            c.size / 1024, c.name.c_str());
            else
                std::printf("%02X%02X    parallel  %5u KiB  %s\n", c.manufacturer, c.device, c.size / 1024,
                            c.name.c_str());
        }
        return 0;
    }
    if (!options.chip.empty() && !zep::sim::findChip(options.chip, options.extraChips))
        return fail("unknown flash chip '" + options.chip + "'");
    // Checked before the FIFO is made, so refusing leaves nothing behind. An old link, even a
    // dangling one, may be replaced.
    if (!link.empty() && exists(link) && !isSymlink(link))
        return fail(link + " exists and is not a symbolic link; not replacing it");
    // Remembers who created the FIFO: one that was already there is left in place at exit.
    bool madeFifo = false;
    if (!remote.empty()) {
        struct stat st {};
        if (::stat(remote.c_str(), &st) == 0) {
            if (!S_ISFIFO(st.st_mode)) return fail(remote + " exists and is not a FIFO; not using it");
        } else if (::mkfifo(remote.c_str(), 0600) != 0) {
            std::fprintf(stderr, "zepboard: cannot create the FIFO %s: %s\n", remote.c_str(),
                         std::strerror(errno));
            return 1;
        } else {
            madeFifo = true;
        }
    }

    // The board's thread inherits the mask, so the signals reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Has to come before any thread starts. A signal that arrives during start-up stays pending
    // and is picked up by sigwait, so the clean-up at the end still runs.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zep::sim::VirtualBoard board(options);
    // The line moves to a new pseudo-terminal only when a host left it locked for
    // exclusive use and this process may not unlock it.
    board.onSlavePathChanged([link](const std::string& path) {
        std::fprintf(stderr, "zepboard: the last host left the line locked; the board is now at %s\n",
                     path.c_str());
        if (!link.empty() && !placeLink(link, path))
            std::fprintf(stderr, "zepboard: cannot update %s\n", link.c_str());
    });
    // Works as a pair with the callback above: the link disappears with the old line and placeLink
    // makes it again for the new path. Both run on the board's thread, hence their own copies of
    // link, and both are set before start().
    board.onLineGone([link] {
        if (!link.empty()) ::unlink(link.c_str());
    });
    board.setStuckBits(stuck);
    if (anyFault) board.setFaults(faults);
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "zepboard: cannot start: %s\n", error.c_str());
        return 1;
    }
    // Read only after start(), which creates the pseudo-terminal.
    const std::string path = board.slavePath();
    if (!link.empty() && !placeLink(link, path)) {
        std::fprintf(stderr, "zepboard: cannot create the link %s: %s\n", link.c_str(), std::strerror(errno));
        board.stop();
        return 1;
    }
    // Printed once the link is in place, so a script that has read this line can use either name.
    // The flush matters when stdout is a pipe: the text would otherwise sit in the buffer while
    // main waits for a signal.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    // The lambda returns the name as a string of its own, so nothing inside the loader is used
    // after the lock is released.
    const std::string chipName = board.withLoader(
        [](zep::sim::FlashLoader& l) { return l.chip() ? l.chip()->name : std::string("no flash"); });
    std::fprintf(stderr, "zepboard: ZP%d debug monitor at %u baud%s, %s\n",
                 zep::sim::familyNumber(options.family), board.speed(), options.pace ? "" : " (unpaced)",
                 chipName.c_str());

    // Built even without --remote; it then stays idle and its stop() has nothing to do.
    RemoteFifo remoteKeys(board, remote);
    if (!remote.empty() && !remoteKeys.start()) {
        std::fprintf(stderr, "zepboard: cannot open %s: %s\n", remote.c_str(), std::strerror(errno));
        board.stop();
        if (madeFifo) ::unlink(remote.c_str());
        return 1;
    }

    int sig = 0;
    sigwait(&signals, &sig);
    // The key reader stops first, so no key is pressed on a board that is shutting down. Stopping
    // the board then writes the flash contents back when --flash was given.
    remoteKeys.stop();
    board.stop();
    if (madeFifo) ::unlink(remote.c_str());
    // Looks again before removing, in case something other than a link has taken the path during
    // the run.
    if (!link.empty() && isSymlink(link)) ::unlink(link.c_str());
    return 0;
}
