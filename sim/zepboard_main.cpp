// zepboard: runs the virtual board as a program. The first line of output is the
// device to connect to; the board serves it until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "zepboard.h"

namespace {

constexpr const char* kUsage =
    "usage: zepboard [--family 6610|6620|6630|6640] [--no-pace] [--quiet-log]\n"
    "                [--print-rate N] [--flood] [--link PATH] [--seed N]\n"
    "  --family N       chip family of the board (default 6620)\n"
    "  --no-pace        send bytes as fast as the pseudo-terminal takes them\n"
    "  --quiet-log      no periodic firmware log lines\n"
    "  --print-rate N   firmware log lines per second (default 2)\n"
    "  --flood          print as fast as the line allows\n"
    "  --link PATH      also make PATH a symbolic link to the device (removed at exit)\n"
    "  --seed N         seed for line garbling and faults (default 1)\n";

std::optional<unsigned long> number(std::string_view text) {
    unsigned long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zepboard: %s\n%s", message.c_str(), kUsage);
    return 2;
}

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
    const std::string temp = link + ".zepboard-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) return false;
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zep::sim::BoardOptions options;
    options.pace = true;
    options.printRate = 2;
    options.recordReceived = false;  // a long run would grow it without bound
    std::string link;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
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
        } else if (arg == "--link") {
            auto v = value();
            if (!v || v->empty()) return fail("--link needs a path");
            link = std::string(*v);
        } else if (arg == "--seed") {
            auto v = value();
            auto n = v ? number(*v) : std::nullopt;
            if (!n || *n > 0xFFFFFFFFul) return fail("--seed needs a number from 0 to 4294967295");
            options.seed = static_cast<std::uint32_t>(*n);
        } else {
            return fail("unknown option '" + std::string(arg) + "'");
        }
    }
    if (!link.empty() && exists(link) && !isSymlink(link))
        return fail(link + " exists and is not a symbolic link; not replacing it");

    // The board's thread inherits the mask, so the signals reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zep::sim::VirtualBoard board(options);
    if (!link.empty()) {
        board.onSlavePathChanged([link](const std::string& path) {
            if (!placeLink(link, path)) std::fprintf(stderr, "zepboard: cannot update %s\n", link.c_str());
        });
    }
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "zepboard: cannot create the pseudo-terminal: %s\n", error.c_str());
        return 1;
    }
    const std::string path = board.slavePath();
    if (!link.empty() && !placeLink(link, path)) {
        std::fprintf(stderr, "zepboard: cannot create the link %s: %s\n", link.c_str(), std::strerror(errno));
        board.stop();
        return 1;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zepboard: ZP%d debug monitor at %u baud%s\n",
                 zep::sim::familyNumber(options.family), board.speed(), options.pace ? "" : " (unpaced)");

    int sig = 0;
    sigwait(&signals, &sig);
    board.stop();
    if (!link.empty() && isSymlink(link)) ::unlink(link.c_str());
    return 0;
}
