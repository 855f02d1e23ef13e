// The memory of a .hex load's plan against the file's size: files of 1, 6 and 60 MiB
// of two-digit numbers ("5a " each, the densest text there is for a byte) planned
// for the Memory Dump's Load, each in a child process. Prints the peak growth of the
// resident set, its ratio to the file size, and that ratio against the bound: the
// numbers are read as a stream and the plan holds one 12-byte write per number,
// four times the three characters it came from, so the plan stays within 5 times
// the file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "link/link.h"
#include "regmem/memload.h"
#include "support/peak_rss.h"

namespace {

constexpr double kBound = 5.0;

}  // namespace

int main() {
    char pattern[] = "/tmp/zepbenchXXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string path = std::string(pattern) + "/load.hex";
    std::printf("%-10s %14s %16s %12s %14s\n", ".hex", "writes", "peak growth", "x file", "x / bound (5)");
    int status = 0;
    for (const std::size_t mib : {1, 6, 60}) {
        std::string line;
        for (int i = 0; i < 4096; ++i) {
            static const char kDigits[] = "0123456789abcdef";
            line += kDigits[(i * 7) & 15];
            line += kDigits[(i * 13 + 5) & 15];
            line += i % 32 == 31 ? '\n' : ' ';
        }
        std::size_t size = 0, numbers = 0;
        {
            std::ofstream out(path, std::ios::binary);
            for (; size < (mib << 20); size += line.size(), numbers += 4096) out << line;
        }
        std::FILE* count = std::tmpfile();
        const auto growth = zep::bench::PeakGrowth([&] {
            const zep::regmem::LoadPlan plan =
                zep::regmem::PlanRegisterLoad(zep::link::ckZP6630, 0, "0", std::to_string(numbers), path);
            std::fprintf(count, "%zu", plan.ok ? plan.writes.size() : 0);
            std::fflush(count);
        });
        std::size_t writes = 0;
        std::rewind(count);
        if (std::fscanf(count, "%zu", &writes) != 1) writes = 0;
        std::fclose(count);
        if (!growth || writes != numbers) {
            std::fprintf(stderr, "the plan of %zu MiB failed (%zu of %zu writes)\n", mib, writes, numbers);
            status = 1;
            continue;
        }
        const double ratio = static_cast<double>(*growth) / static_cast<double>(size);
        std::printf("%7zu MiB %14zu %12.1f MiB %12.2f %14.2f\n", mib, writes,
                    static_cast<double>(*growth) / (1 << 20), ratio, ratio / kBound);
        if (ratio > kBound) status = 1;
    }
    std::remove(path.c_str());
    ::rmdir(pattern);
    return status;
}
