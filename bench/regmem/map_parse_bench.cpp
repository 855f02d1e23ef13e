// Parsing generated maps of 1 000, 10 000 and 100 000 symbols in both formats. Besides the
// usual table it prints, per format, the 100 000-symbol time, its ratio to the
// 1 000-symbol time, and that ratio per 100 (1.0 is linear growth; the duplicate
// check of a linear search would make it about 100).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "regmem/mapfile.h"

namespace {

// A listing with one module per 50 symbols: XDATA and DATA publics, public and
// local bits, code publics and the module's other lines, the names all different.
std::string m51Text(int symbols) {
    std::string t = "LINK MAP OF MODULE:  fw (MAIN)\n";
    char line[160];
    for (int i = 0; i < symbols; ++i) {
        if (i % 50 == 0) {
            std::snprintf(line, sizeof line,
                          "SYMBOL TABLE OF MODULE:  fw (M%d)\n\n  -------         MODULE        M%d\n",
                          i / 50, i / 50);
            t += line;
            t += "  C:0000H         SYMBOL        _ICE_DUMMY_\n  D:0007H         SYMBOL        i\n";
        }
        switch (i % 4) {
            case 0:
                std::snprintf(line, sizeof line, "  X:%04XH         PUBLIC        _bVar%d\n", i & 0xFFFF, i);
                break;
            case 1:
                std::snprintf(line, sizeof line, "  D:%04XH         PUBLIC        _bReg%d\n", i & 0xFF, i);
                break;
            case 2:
                std::snprintf(line, sizeof line, "  B:%04XH.%d       SYMBOL        fgBit%d\n",
                              0x20 + (i >> 3) % 16, i & 7, i);
                break;
            default:
                std::snprintf(line, sizeof line, "  B:%04XH.%d       PUBLIC        _fgFlag%d\n",
                              0x20 + (i >> 3) % 16, i & 7, i);
                break;
        }
        t += line;
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line, "  C:%04XH         PUBLIC        Func%d\n", i & 0xFFFF, i);
            t += line;
        }
    }
    return t + "LINK/LOCATE RUN COMPLETE.  0 WARNING(S),  0 ERROR(S)\n";
}

// A map whose global symbols are the data symbols, with code symbols between them.
std::string riscText(int symbols) {
    std::string t =
        "    Global Symbols\n\n    Symbol Name                              Value     Ov Type        Size  "
        "Object(Section)\n\n";
    char line[160];
    for (int i = 0; i < symbols; ++i) {
        std::snprintf(line, sizeof line,
                      "    _dwVariable%-29d 0x%08x   Data           4  module%d.o(.data)\n", i,
                      0x00100000 + 4 * i, i % 97);
        t += line;
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line,
                          "    Function%-32d 0x%08x   Thumb Code   120  module%d.o(.text)\n", i,
                          0x00008000 + 64 * i, i % 97);
            t += line;
        }
    }
    return t + "\nMemory Map of the image\n";
}

template <std::string (*Make)(int)>
void parse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = Make(n);
    for (auto _ : state) {
        const zep::regmem::MapLoadResult r = zep::regmem::ParseMapText(text);
        if (static_cast<int>(r.table.size()) != n) state.SkipWithError("wrong symbol count");
        benchmark::DoNotOptimize(r.table.size());
    }
    state.counters["symbols"] = n;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void BM_ParseM51(benchmark::State& s) { parse<m51Text>(s); }
void BM_ParseRiscMap(benchmark::State& s) { parse<riscText>(s); }
BENCHMARK(BM_ParseM51)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRiscMap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the time per parse of every run for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    Summary() : benchmark::ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ms[r.benchmark_name()] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    for (const char* format : {"BM_ParseM51", "BM_ParseRiscMap"}) {
        const auto small = summary.ms.find(std::string(format) + "/1000");
        const auto large = summary.ms.find(std::string(format) + "/100000");
        if (small == summary.ms.end() || large == summary.ms.end()) continue;
        const double ratio = large->second / small->second;
        std::printf(
            "%s: 100000 symbols %.2f ms, 1000 symbols %.3f ms, ratio %.1f (%.2f per 100; 1.0 is linear)\n",
            format + 8, large->second, small->second, ratio, ratio / 100.0);
    }
    benchmark::Shutdown();
    return 0;
}
