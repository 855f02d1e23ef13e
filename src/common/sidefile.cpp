#include "common/sidefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zep {

namespace {

// The folder part of path with its slash ("" for a bare name), and the name after it.
void splitPath(const std::string& path, std::string& folder, std::string& base) {
    const auto slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder to open for path's entry: "." for a bare name, "/" at the root.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The pid in a temporary's name "." + base + ".tmp<pid>.<n>"; 0 when name is not one.
long temporaryOwner(const std::string& name, const std::string& base) {
    const std::string prefix = "." + base + ".tmp";
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    std::size_t i = prefix.size();
    long pid = 0;
    const std::size_t pidStart = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - pidStart < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == pidStart || i >= name.size() || name[i] != '.') return 0;
    const std::size_t countStart = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return (i == countStart || i != name.size()) ? 0 : pid;
}

// Removes the temporaries of path that a save killed before its rename left
// behind: those whose process is gone. A live process may be writing its own.
void removeStaleTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    std::string ignored, base;
    splitPath(path, ignored, base);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const long pid = temporaryOwner(e->d_name, base);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) (void)::unlink((folder + "/" + name).c_str());
}

// Makes the rename itself survive a crash; best effort.
void syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool WriteAllBytes(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

SideFile::~SideFile() {
    close();
    if (!done_ && !side_.empty()) (void)::unlink(side_.c_str());
}

bool SideFile::open(const std::string& path, std::string_view suffix) { return create(path, false, suffix); }

bool SideFile::openTemporary(const std::string& path) { return create(path, true, {}); }

bool SideFile::create(const std::string& linkOrPath, bool temporary, std::string_view suffix) {
    if (fd_ >= 0 || !side_.empty()) return false;
    if (linkOrPath.empty() || linkOrPath.back() == '/') {
        failure_ = "\"" + linkOrPath + "\" is not a file name.";
        return false;
    }
    // A symbolic link keeps pointing at the file; the file it names is replaced.
    // Any other name stays as it was given, so that the side file's name is the one
    // the user knows.
    std::string path = linkOrPath;
    struct stat st {};
    if (::lstat(linkOrPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(linkOrPath.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        failure_ = path + " is not a regular file.";
        return false;
    }

    static std::atomic<unsigned> counter{0};
    std::string folder, base;
    splitPath(path, folder, base);
    std::string candidate;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (temporary)
            candidate =
                folder + "." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        else
            candidate =
                path + (attempt == 0 ? std::string() : "." + std::to_string(attempt)) + std::string(suffix);
        // O_EXCL: whatever already has the name, a link included, is left alone.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            break;
        }
        if (errno != EEXIST) {
            failure_ = candidate + " cannot be created: " + std::strerror(errno) + ".";
            return false;
        }
    }
    if (fd_ < 0) {
        failure_ = temporary ? "No temporary name beside " + path + " is free."
                             : "The side file names " + path + std::string(suffix) + " and " + path + ".1" +
                                   std::string(suffix) + " to " + path + ".99" + std::string(suffix) +
                                   " are all taken: remove those no longer needed.";
        return false;
    }
    failure_.clear();
    // The replacement keeps the permissions of the file it replaces.
    if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
    side_ = candidate;
    target_ = path;
    temporary_ = temporary;
    return true;
}

bool SideFile::write(const void* bytes, std::size_t n) {
    if (fd_ < 0 || failed_ || (n > 0 && bytes == nullptr)) return false;
    if (!WriteAllBytes(fd_, static_cast<const std::uint8_t*>(bytes), n)) failed_ = true;
    return !failed_;
}

bool SideFile::commit() {
    if (fd_ < 0 || failed_ || done_) return false;
    const bool synced = ::fsync(fd_) == 0;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || !synced || ::rename(side_.c_str(), target_.c_str()) != 0) {
        failed_ = true;
        return false;
    }
    done_ = true;
    syncFolder(target_);
    if (temporary_) removeStaleTemporaries(target_);
    return true;
}

void SideFile::keep() {
    close();
    if (!side_.empty()) done_ = true;
}

bool WriteTransferFile(const std::string& path, const void* bytes, std::size_t n, bool complete,
                       std::string* partialName) {
    SideFile side;
    if (!side.open(path, kPartialSuffix) || !side.write(bytes, n)) return false;
    if (complete) return side.commit();
    side.keep();
    if (partialName) *partialName = side.name();
    return true;
}

void SideFile::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zep
