// SideFile: a file written beside the file it is to replace and renamed over it only
// at the end, so that a write that fails or is given up leaves the old file as it was.
//
// The rules every replaced file follows (WriteWholeFile, backups, dumps):
//  - a symbolic link keeps pointing at its file: the file it names is replaced, and
//    the side file is made in that file's folder, so the rename stays on one file
//    system; a name that is there but is not a regular file is refused;
//  - the side file is new: a name that is already taken (a file, a link, anything)
//    is never written through or over, another one is chosen;
//  - the replacement keeps the permissions of the file it replaces;
//  - its bytes are on the disk before the rename, and the rename is synced after it.
//
// A transfer's file (a flash backup, a memory dump) is one more rule: it is written
// as NAME.partial and renamed over NAME only when the transfer is complete. One that
// is cut short (cancelled, failed, signalled) leaves NAME as it was and what was read
// in NAME.partial, whose name the message gives; one that read nothing leaves no
// side file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zep {

// All n bytes to the descriptor, going on after an interruption; false on an error.
[[nodiscard]] bool WriteAllBytes(int fd, const std::uint8_t* p, std::size_t n);

// The suffix of a transfer's side file.
inline constexpr std::string_view kPartialSuffix = ".partial";

class SideFile {
public:
    SideFile() = default;
    // An open or failed side file that was neither committed nor kept is removed.
    ~SideFile();
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    // A side file the user may see and find again: NAME + suffix beside the file
    // NAME that path names; when that is taken, NAME.1 + suffix, NAME.2 + suffix ...
    // up to NAME.99 + suffix. False when path is not a file name, names something
    // other than a regular file, or no side file can be made.
    [[nodiscard]] bool open(const std::string& path, std::string_view suffix);
    // A hidden temporary of this process, ".NAME.tmp<pid>.<n>"; a commit removes the
    // temporaries of the same file that a process now gone left behind.
    [[nodiscard]] bool openTemporary(const std::string& path);

    // All n bytes, or false (the side file is then given up: no commit follows).
    [[nodiscard]] bool write(const void* bytes, std::size_t n);
    // Synced, closed and renamed over the file. False when any of it fails; the side
    // file is then still there (for keep, or removed with this object).
    [[nodiscard]] bool commit();
    // Closes the side file and leaves it where it is, with what was written.
    void keep();

    // Why the last open failed, in a sentence that names the file: the name is not
    // a file's, or names something other than a regular file; every side name from
    // NAME + suffix to NAME.99 + suffix is taken (and which); or the system's reason.
    [[nodiscard]] const std::string& openFailure() const { return failure_; }

    // The side file's path; empty before a successful open.
    [[nodiscard]] const std::string& name() const { return side_; }
    // The file it replaces, a symbolic link resolved.
    [[nodiscard]] const std::string& target() const { return target_; }

private:
    bool create(const std::string& path, bool temporary, std::string_view suffix);
    void close();

    int fd_ = -1;
    std::string side_, target_, failure_;
    bool temporary_ = false;
    bool failed_ = false;
    bool done_ = false;  // committed or kept: the side file is not removed
};

// A transfer whose bytes are all in hand, by the transfer rule above: complete, they
// replace the file; cut short, the file is left as it was and they go to its
// NAME.partial, whose path is put in partialName. False when they could not be
// written (no side file is left then).
[[nodiscard]] bool WriteTransferFile(const std::string& path, const void* bytes, std::size_t n, bool complete,
                                     std::string* partialName = nullptr);

}  // namespace zep
