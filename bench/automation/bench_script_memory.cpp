// The memory a script load needs against the script's size: scripts of 1, 6 and 24
// MiB (the bench's mix of every command) loaded whole (pieces, filter, script.txt
// written, parsed and compiled), each in a child process. Prints the peak growth of
// the resident set, its ratio to the file size, and that ratio against the bound:
// the merged text is held once and the compiled commands beside it, so the load
// stays within 10 times the file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "automation/scriptload.h"
#include "support/peak_rss.h"

namespace {

constexpr double kBound = 10.0;

// A mix of every command, with comments, reads, RANDs and a nested loop body.
std::string ScriptOf(std::size_t bytes) {
    static const char* const kLines[] = {
        "IR(IR_PLAY)\n",
        "SLEEP(2)\n",
        "SLEEPMS(300) // a short wait\n",
        "LOOP(3)\n",
        "IF(READ(_bState) == 1 || READ(_bMode) >= 0x10)\n",
        "PRINT(\"state is one\")\n",
        "ELSE\n",
        "WRITE(_bMode, 5 + 2)\n",
        "ENDIF\n",
        "SLEEP(RAND(1,5)) /* random pause */\n",
        "READ(_bState)\n",
        "LOOPEND\n",
    };
    std::string text = "#ZEPAT bench\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) text += kLines[i % 12];
    return text;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/zepbenchXXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = std::string(pattern) + "/";
    std::printf("%-10s %14s %16s %12s %14s\n", "script", "commands", "peak growth", "x file",
                "x / bound (10)");
    int status = 0;
    for (const std::size_t mib : {1, 6, 24}) {
        const std::string text = ScriptOf(mib << 20);
        std::ofstream(folder + "bench.txt", std::ios::binary) << text;
        const std::size_t size = text.size();
        std::size_t commands = 0;
        std::FILE* count = std::tmpfile();
        const auto growth = zep::bench::PeakGrowth([&] {
            zep::at::LoadOptions options;
            options.mergedFolders = {folder};
            const zep::at::LoadResult r = zep::at::LoadScriptFile(folder + "bench.txt", options);
            std::fprintf(count, "%zu", r.ok ? r.commands.size() : 0);
            std::fflush(count);
        });
        std::rewind(count);
        if (std::fscanf(count, "%zu", &commands) != 1) commands = 0;
        std::fclose(count);
        if (!growth || commands == 0) {
            std::fprintf(stderr, "the load of %zu MiB failed\n", static_cast<std::size_t>(mib));
            status = 1;
            continue;
        }
        const double ratio = static_cast<double>(*growth) / static_cast<double>(size);
        std::printf("%7zu MiB %14zu %12.1f MiB %12.2f %14.2f\n", static_cast<std::size_t>(mib), commands,
                    static_cast<double>(*growth) / (1 << 20), ratio, ratio / kBound);
        if (ratio > kBound) status = 1;
    }
    std::remove((folder + "bench.txt").c_str());
    std::remove((folder + "script.txt").c_str());
    ::rmdir(pattern);
    return status;
}
