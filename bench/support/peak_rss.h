// The peak memory of one job, measured in a child process of its own: how far the
// job grows the resident set above what it started with, so that neither the bench
// nor an earlier job counts.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace zep::bench {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it is not there.
inline std::uint64_t StatusBytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    std::uint64_t kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            std::sscanf(line + n + 1, "%lu", reinterpret_cast<unsigned long*>(&kb));
    std::fclose(f);
    return kb * 1024;
}

// The job's peak growth of the resident set in bytes; nothing when the child failed.
inline std::optional<std::uint64_t> PeakGrowth(const std::function<void()>& job) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        const std::uint64_t before = StatusBytes("VmRSS");
        job();
        const std::uint64_t peak = StatusBytes("VmHWM");
        const std::uint64_t growth = peak > before ? peak - before : 0;
        const bool sent = ::write(fds[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::uint64_t growth = 0;
    const bool got = ::read(fds[0], &growth, sizeof growth) == sizeof growth;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return growth;
}

}  // namespace zep::bench
