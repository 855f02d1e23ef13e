#include "platform/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zep {

namespace {

bool isFolder(const char* path) {
    struct stat st {};
    return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string defaultFolder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); isFolder(run)) return run;
    if (const char* tmp = std::getenv("TMPDIR"); isFolder(tmp)) return tmp;
    return "/tmp";
}

}  // namespace

InstanceLock::InstanceLock(std::string folder) {
    if (folder.empty()) folder = defaultFolder();
    if (folder.back() != '/') folder += '/';
    path_ = folder + "NEW_ZEPTOOL.lock";
}

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::acquire() {
    if (fd_ >= 0) return false;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Another user's lock file can still be locked through a read-only descriptor.
    if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // Without a lock file nobody can be told apart; carry on as the only instance.
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = fd;
        return false;
    }
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zep
