// A 4 MiB "Usb --> Flash" download against the virtual USB loader on the real clock:
// 64 chunks staged and read back, the erase, 64 burns. Its time is bounded below by
// the worker's own 30 ms settling sleeps (one before each read-back, one before
// each burn: 128 x 30 ms = 3.84 s); the counters name that share, the process's CPU
// time and the bytes moved each way. The loader sits behind the tool's pipes in
// this process, so the figure is the worker's and the loader's, without a bus.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstdio>

#include "flash/usb_runner.h"
#include "platform/clock.h"
#include "support/sim_usb_pipes.h"
#include "support/tempdir.h"

namespace {

// The real clock, adding up the sleeps asked of it.
class CountingClock final : public zep::Clock {
public:
    std::uint64_t nowMs() override { return zep::systemClock().nowMs(); }
    std::uint64_t nowUs() override { return zep::systemClock().nowUs(); }
    std::chrono::system_clock::time_point wallNow() override { return zep::systemClock().wallNow(); }
    void sleepMs(std::uint32_t ms) override {
        asked.fetch_add(ms);
        zep::systemClock().sleepMs(ms);
    }
    void spinUs(std::uint32_t us) override { zep::systemClock().spinUs(us); }
    std::atomic<std::uint64_t> asked{0};
};

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_UsbFlashDownload4MiB(benchmark::State& state) {
    zep::test::TempDir dir;
    std::string image(0x400000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 131 + (i >> 12));
    zep::test::writeFile(dir.file("fw.bin"), image);
    zep::flash::UsbJobParams p;
    p.mode = zep::flash::UsbMode::Flash;
    p.fileName = dir.file("fw.bin");

    CountingClock clock;
    zep::Clock* previous = zep::setClock(&clock);
    double realS = 0, cpuS = 0, sleptS = 0;
    std::uint64_t moved = 0;
    for (auto _ : state) {
        zep::sim::UsbLoader loader;
        zep::test::SimUsbPipes pipes(loader);
        zep::flash::UsbSink sink;
        zep::flash::UsbJobRunner runner(pipes);
        zep::flash::UsbResult r;
        clock.asked.store(0);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds();
        (void)runner.run(p, sink, nullptr, r);
        cpuS += cpuSeconds() - c0;
        realS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        sleptS += static_cast<double>(clock.asked.load()) / 1000.0;
        moved += loader.bytesIn() + loader.bytesOut();
        if (!r.ok || !std::equal(image.begin(), image.end(), loader.flash(0).begin(),
                                 [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            state.SkipWithError("the download failed or the flash does not hold the image");
    }
    zep::setClock(previous);
    const double n = static_cast<double>(state.iterations());
    state.counters["real_s"] = realS / n;
    state.counters["cpu_s"] = cpuS / n;
    state.counters["sleep_s"] = sleptS / n;
    state.counters["sleep_share"] = realS > 0 ? sleptS / realS : 0;
    state.counters["MiB_moved"] = static_cast<double>(moved) / n / (1 << 20);
    std::printf(
        "4 MiB Usb --> Flash: %.2f s, CPU %.2f s; the 30 ms sleeps take %.2f s (%.0f %% of the time)\n",
        realS / n, cpuS / n, sleptS / n, realS > 0 ? 100.0 * sleptS / realS : 0.0);
}
BENCHMARK(BM_UsbFlashDownload4MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
