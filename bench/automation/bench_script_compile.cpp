// Compiles auto-test scripts of 1 000 and 100 000 lines, from text (scan, parse,
// compile) and through the whole load (pieces, filter, script.txt written and read
// back). Prints the best of several runs, lines per second, and the ratio of the
// two times against the 100 of linear growth.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "automation/compiler.h"
#include "automation/scriptload.h"
#include "automation/scriptparse.h"

namespace {

// A mix of every command, with comments, reads, RANDs and a nested loop body.
std::string ScriptBody(int lines) {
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
    std::string body;
    for (int i = 0; i < lines; ++i) body += kLines[i % 12];
    return body;
}

double BestSeconds(int runs, const std::function<void()>& job) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        job();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

struct Figures {
    double text = 0, load = 0;
};

Figures Measure(int lines, const std::string& folder) {
    const std::string body = ScriptBody(lines);
    const std::string text = "#ZEPAT 0.xx script\n\n" + body;
    std::ofstream(folder + "bench.txt", std::ios::binary) << "#ZEPAT bench\n" << body;
    const int runs = lines > 10000 ? 5 : 50;
    Figures f;
    std::size_t commands = 0;
    f.text = BestSeconds(runs, [&] {
        const zep::at::ParseResult r = zep::at::ParseScript(text);
        commands = zep::at::CompileScript(r.root()).commands.size();
    });
    if (commands != static_cast<std::size_t>(lines))
        std::fprintf(stderr, "compiled %zu commands\n", commands);
    f.load = BestSeconds(runs, [&] {
        zep::at::LoadOptions options;
        options.mergedFolders = {folder};
        const zep::at::LoadResult r = zep::at::LoadScriptFile(folder + "bench.txt", options);
        if (!r.ok) std::fprintf(stderr, "load failed: %s\n", r.error.c_str());
    });
    return f;
}

// Scanning inputs whose cost would grow with the square of their size in a naive
// scanner: one long string token, and block-comment openers that never close.
double ScanSeconds(const std::string& text) {
    std::ostringstream diag;
    return BestSeconds(3, [&] { (void)zep::at::ParseScript(text, diag); });
}

std::string LongString(std::size_t n) { return "#ZEPAT 0.xx script\nPRINT(\"" + std::string(n, 's') + "\")"; }

std::string Openers(std::size_t n) {
    std::string text = "#ZEPAT 0.xx script\nSLEEP(1) ";
    for (std::size_t i = 0; i < n; ++i) text += "/*;;";
    return text;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/zepbenchXXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = std::string(pattern) + "/";
    const Figures small = Measure(1000, folder), large = Measure(100000, folder);
    std::printf("%-28s %12s %12s %14s\n", "", "1 000 lines", "100 000 lines", "ratio (100)");
    std::printf("%-28s %10.3f ms %10.3f ms %14.1f\n", "parse + compile from text", small.text * 1e3,
                large.text * 1e3, large.text / small.text);
    std::printf("%-28s %10.3f ms %10.3f ms %14.1f\n", "whole load (file, script.txt)", small.load * 1e3,
                large.load * 1e3, large.load / small.load);
    std::printf("lines per second (100 000, from text): %.0f\n", 100000 / large.text);
    const double s1 = ScanSeconds(LongString(1 << 20)), s4 = ScanSeconds(LongString(4 << 20));
    std::printf("%-28s %10.3f ms %10.3f ms %14.1f (4)\n", "one string of 1 / 4 MiB", s1 * 1e3, s4 * 1e3,
                s4 / s1);
    const double o1 = ScanSeconds(Openers(100000)), o4 = ScanSeconds(Openers(400000));
    std::printf("%-28s %10.3f ms %10.3f ms %14.1f (4)\n", "100k / 400k unclosed \"/*\"", o1 * 1e3, o4 * 1e3,
                o4 / o1);
    std::remove((folder + "bench.txt").c_str());
    std::remove((folder + "script.txt").c_str());
    ::rmdir(pattern);
    return 0;
}
