// The time of one register read against the virtual board, paced at the line rate,
// against the line-time bound of its bytes: (bytes sent + bytes received) x 10 bits
// / baud. The reply is polled as fast as the port allows, so the ratio shows what
// the link and the board's line add to the wire time.
//
// The whole zeptool-cli read job (bring-up, read, return to 115200) is measured too,
// against its bound: the waits the link asks for plus the line time of its bytes,
// and at 115200 against the aim of 30 ms for the whole job (aim_ratio at most 1).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_session.h"
#include "platform/clock.h"
#include "zepboard.h"

namespace {

using zep::sim::Family;

// Counts the bytes the link sends and receives.
struct ByteCounter {
    std::uint64_t sent = 0, received = 0;
    zep::link::Subscription subscription;
    void watch(zep::link::Link& link) {
        subscription = link.subscribe([this](const zep::link::LinkEvent& e) {
            const auto* t = std::get_if<zep::link::TrafficEvent>(&e);
            if (t && t->kind == zep::link::TrafficKind::Wire)
                (t->direction == zep::link::Direction::Received ? received : sent) += t->n;
        });
    }
};

// The real clock, adding up the waits asked of it.
class CountingClock final : public zep::Clock {
public:
    std::uint64_t nowMs() override { return zep::systemClock().nowMs(); }
    std::uint64_t nowUs() override { return zep::systemClock().nowUs(); }
    std::chrono::system_clock::time_point wallNow() override { return zep::systemClock().wallNow(); }
    void sleepMs(std::uint32_t ms) override {
        asked += ms;
        zep::systemClock().sleepMs(ms);
    }
    // The board's pacing waits for its line, not for the link.
    void sleepUs(std::uint32_t us) override { zep::systemClock().sleepUs(us); }
    void spinUs(std::uint32_t us) override { zep::systemClock().spinUs(us); }
    std::atomic<std::uint64_t> asked{0};
};

int baudItem(std::uint32_t baud) {
    switch (baud) {
        case 57600:
            return 0;
        case 230400:
            return 2;
        case 460800:
            return 3;
        case 921600:
            return 4;
        default:
            return 1;
    }
}

Family familyOf(std::int64_t number) { return number == 6610 ? Family::ZP6610 : Family::ZP6620; }
zep::link::ChipKind chipKindOf(Family f) {
    return f == Family::ZP6610 ? zep::link::ckZP6610 : zep::link::ckZP6620;
}

// The data box of the reads.
struct DataBox final : zep::regmem::AccessView {
    std::optional<std::string> data;
    void showData(const std::string& t) override { data = t; }
    void showBit(bool) override {}
    void replyMismatch(const std::string&) override {}
};

void setBound(benchmark::State& state, double seconds, double boundSeconds) {
    const double perRead = seconds / static_cast<double>(state.iterations());
    state.counters["bound_us"] = boundSeconds * 1e6;
    state.counters["read_us"] = perRead * 1e6;
    state.counters["ratio"] = perRead / boundSeconds;
}

// args: family number, baud.
void BM_RegisterRead(benchmark::State& state) {
    const Family family = familyOf(state.range(0));
    const auto baud = static_cast<std::uint32_t>(state.range(1));
    zep::sim::VirtualBoard board({.family = family, .pace = true, .recordReceived = false});
    std::string error;
    if (!board.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::ostringstream out, err;
    zep::cli::CliSession session(out, err);
    zep::cli::SessionOptions options;
    options.port = board.slavePath();
    options.chipKind = chipKindOf(family);
    options.baudItem = baudItem(baud);
    if (session.open(options) != 0) {
        state.SkipWithError(("bring-up failed: " + err.str()).c_str());
        return;
    }
    ByteCounter bytes;
    zep::link::Link& link = session.link();
    bytes.watch(link);

    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    DataBox box;
    session.access().setView(&box);
    for (auto _ : state) {
        box.data.reset();
        session.access().read(0, 0x1000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!box.data) {
            link.tmPollTimer();
            if (std::chrono::steady_clock::now() > deadline) {
                failed = true;
                break;
            }
            zep::clock().spinUs(20);
        }
        if (failed) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes.subscription.reset();
    if (failed) {
        state.SkipWithError("no reply within 1 s");
        return;
    }
    const double perReadBytes = static_cast<double>(bytes.sent + bytes.received) / state.iterations();
    state.counters["bytes"] = perReadBytes;
    setBound(state, seconds, perReadBytes * 10.0 / baud);
}
BENCHMARK(BM_RegisterRead)
    ->ArgsProduct({{6620, 6610}, {115200, 921600}})
    ->ArgNames({"family", "baud"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// args: baud. The whole job as a user runs it: zeptool-cli read 0 1000 on a ZP6620.
void BM_CliReadJob(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    zep::sim::VirtualBoard board({.family = Family::ZP6620, .pace = true});
    std::string error;
    if (!board.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CountingClock clock;
    zep::Clock* previous = zep::setClock(&clock);
    std::vector<std::string> args{"zeptool-cli", "--port", board.slavePath(),    "--family",
                                  "6620",        "--baud", std::to_string(baud), "read",
                                  "0",           "1000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());

    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::ostringstream out, err;
        if (zep::cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err) != 0) {
            failed = true;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zep::setClock(previous);
    if (failed) {
        state.SkipWithError("zeptool-cli read failed");
        return;
    }
    // Every byte the board took crossed the line at one of the job's speeds; counting
    // it at 115200 keeps the bound on the safe (longer) side.
    const double lineSeconds = static_cast<double>(board.receivedCount() + board.sentCount()) * 10.0 /
                               115200 / static_cast<double>(state.iterations());
    const double waitSeconds = static_cast<double>(clock.asked.load()) / 1000.0 / state.iterations();
    state.counters["waits_ms"] = waitSeconds * 1e3;
    const double perJob = seconds / static_cast<double>(state.iterations());
    state.counters["job_ms"] = perJob * 1e3;
    state.counters["bound_ms"] = (waitSeconds + lineSeconds) * 1e3;
    state.counters["ratio"] = perJob / (waitSeconds + lineSeconds);
    // A run at the default speed changes no speed: no fixed wait is left in it.
    if (baud == 115200) state.counters["aim_ratio"] = perJob / 0.030;
}
BENCHMARK(BM_CliReadJob)
    ->Arg(115200)
    ->Arg(921600)
    ->ArgName("baud")
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
