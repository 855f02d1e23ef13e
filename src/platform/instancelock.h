// The single-instance mutex "NEW_ZEPTOOL": a lock file held with flock, so that a
// crashed instance never leaves a stale lock behind.
#pragma once

#include <string>

namespace zep {

class InstanceLock {
public:
    // folder: where "NEW_ZEPTOOL.lock" lives; empty: $XDG_RUNTIME_DIR, else the
    // temporary folder ($TMPDIR or /tmp).
    explicit InstanceLock(std::string folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when ANOTHER instance already holds the lock (this one then holds
    // nothing). Calling again once held returns false.
    bool acquire();
    // True while this object holds the lock.
    bool held() const { return fd_ >= 0; }
    // The lock file's full path.
    const std::string& path() const { return path_; }
    // Gives the lock up (also done by the destructor).
    void release();

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace zep
