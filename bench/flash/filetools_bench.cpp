// Compare and Check Sum on 64 MiB files: the time of each (the files in the page
// cache, as after a backup), its ratio to the bound of one second, and the peak of
// the resident set, which stays far below the files' size because both tools read
// their files piece by piece. A pair that differs only in its last byte makes
// Compare go through every chunk (32 768 "Current Address" lines).
// Usage: bench_filetools [--size MIB]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flash/flash_form.h"

namespace {

constexpr double kBoundSeconds = 1.0;

bool writeFile(const std::string& path, std::size_t size, bool flipLast) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::vector<unsigned char> piece(1 << 20);
    std::uint32_t x = 2463534242u;  // xorshift: no period that would cancel the sum
    for (std::size_t at = 0; at < size; at += piece.size()) {
        for (unsigned char& c : piece) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<unsigned char>(x);
        }
        if (flipLast && at + piece.size() >= size) piece[size - at - 1] ^= 0x5A;
        if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

long peakKiB() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 64;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--size") == 0) mib = static_cast<std::size_t>(std::atol(argv[i + 1]));
    char dir[] = "/tmp/zepbenchXXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    const std::string a = std::string(dir) + "/target.bin", b = std::string(dir) + "/backup.bin";
    const std::size_t size = mib << 20;
    if (!writeFile(a, size, false) || !writeFile(b, size, true)) {
        std::fprintf(stderr, "bench_filetools: cannot write %s\n", dir);
        return 1;
    }
    const long before = peakKiB();
    std::size_t lines = 0;
    std::string last;
    const double compare = seconds([&] {
        (void)zep::flash::CompareImageFiles(a, b, [&](const std::string& l) {
            ++lines;
            last = l;
        });
    });
    std::uint16_t sum = 0;
    bool ok = false;
    const double checkSum = seconds([&] { ok = zep::flash::ImageCheckSum(a, sum); });
    const long growth = peakKiB() - before;
    std::printf("%-22s %8s %10s %14s\n", "tool", "MiB", "seconds", "x / bound (1s)");
    std::printf("%-22s %8zu %10.3f %14.2f   (%zu lines, last \"%s\")\n", "Compare", mib, compare,
                compare / kBoundSeconds, lines, last.c_str());
    std::printf("%-22s %8zu %10.3f %14.2f   (sum %04X)\n", "Check Sum", mib, checkSum,
                checkSum / kBoundSeconds, sum);
    std::printf("peak resident growth: %ld KiB (files: %zu KiB)\n", growth, 2 * (size >> 10));
    std::remove(a.c_str());
    std::remove(b.c_str());
    ::rmdir(dir);
    return ok && compare < kBoundSeconds && checkSum < kBoundSeconds ? 0 : 1;
}
