/*
 * Keeps one log file per run in the ZepLog folder and deletes old ones. The main path is open: it
 * closes the current file, prepares the folder, purges and then opens the new file, giving up at
 * once when the folder cannot be had. start_ and suffix_ are taken once in the constructor, so a
 * name leads to the same path for the whole run and the purge measures age from that same moment.
 * Failures of the file steps come back as a LogResult with text for the user, while purge just
 * returns a count.
 */
#include "logwin/logfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"

namespace fs = std::filesystem;

namespace zep::logwin {

namespace {

std::string ioError(const std::string& path, int err) {
    return "I/O error " + std::to_string(err) + ": " + std::strerror(err) + "\n" + path;
}

// The entry itself: a symbolic link's target is left alone.
void makeWritable(const fs::path& p) {
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Two digits from 00 to max.
bool twoDigits(std::string_view s, int max) {
    if (s.size() != 2 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
        !std::isdigit(static_cast<unsigned char>(s[1])))
        return false;
    return (s[0] - '0') * 10 + (s[1] - '0') <= max;
}

}  // namespace

std::vector<std::string> LogHeaderLines(const std::string& startLine) {
    return {"", startLine, "-----------------------------------------------"};
}

bool IsLogFileName(std::string_view fileName, std::string_view logName) {
    // logName "_hh_mm_ss" ".txt"
    constexpr std::size_t kTail = 9 + 4;
    // This length check keeps the fixed offsets below in range. For "ZepLog" the name must have 6
    // + 13 = 19 characters, as in "ZepLog_09_05_07.txt"; the tail then has its underscores at 0, 3
    // and 6 and ".txt" at 9.
    if (logName.empty() || fileName.size() != logName.size() + kTail) return false;
    if (!sameText(fileName.substr(0, logName.size()), logName)) return false;
    const std::string_view t = fileName.substr(logName.size());
    return t[0] == '_' && twoDigits(t.substr(1, 2), 23) && t[3] == '_' && twoDigits(t.substr(4, 2), 59) &&
           t[6] == '_' && twoDigits(t.substr(7, 2), 59) && sameText(t.substr(9), ".txt");
}

std::string NotAFolderText(const std::string& path) {
    return path + " is a file, not a folder: the log is not saved to a file.";
}

std::string LogSuffix(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "_%02d_%02d_%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

bool KeptByPurge(std::chrono::system_clock::time_point fileTime, std::chrono::system_clock::time_point start,
                 int keepDays) {
    // In days as real numbers, so that no keep-days value can overflow.
    const double ageDays = std::chrono::duration<double>(start - fileTime).count() / 86400.0;
    // With keepDays 1 a file 1.9 days old stays and one 2.1 days old goes. A file dated after the
    // start has a negative age and is not kept either.
    return ageDays >= 0.0 && ageDays <= static_cast<double>(keepDays) + 1.0;
}

LogFileStore::LogFileStore(const std::string& programFolder)
    : folder_(programFolder + "ZepLog/"), start_(zep::clock().wallNow()), suffix_(LogSuffix(start_)) {}

LogFileStore::~LogFileStore() { close(); }

LogResult LogFileStore::prepareFolder() {
    // The trailing slash is cut off, because with it symlink_status would look at a link's target
    // and not at the link itself. A link to a real folder passes the check.
    const fs::path dir = folder_.substr(0, folder_.size() - 1);
    std::error_code ec;
    // Whatever stands in the folder's place (a file, a dangling link) is the
    // user's: it stays, and no log file is kept.
    if (fs::exists(fs::symlink_status(dir, ec)) && !fs::is_directory(fs::status(dir, ec)))
        return {false, NotAFolderText(dir.string())};
    fs::create_directories(dir, ec);
    if (ec) return {false, ioError(dir.string(), ec.value())};
    return {};
}

LogResult LogFileStore::enterFolder() {
    std::error_code ec;
    fs::current_path(folder_, ec);
    if (ec) return {false, ioError(folder_, ec.value())};
    return {};
}

std::string LogFileStore::filePath(const std::string& fileName) const {
    return folder_ + fileName + suffix_ + ".txt";
}

std::size_t LogFileStore::purge(const std::string& logName) {
    std::size_t deleted = 0;
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) return 0;
    for (const fs::directory_entry& entry : it) {
        const fs::path& p = entry.path();
        if (!IsLogFileName(p.filename().string(), logName)) continue;
        std::error_code dirEc;
        if (entry.is_directory(dirEc)) continue;
        struct stat st {};
        bool keep = false;
        if (::stat(p.c_str(), &st) == 0) {
            const auto written = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            keep = KeptByPurge(written, start_, keepDays_);
        }
        // A file whose time cannot be read is dated now, after the start: it goes.
        if (keep) continue;
        // Errors of makeWritable are ignored; the remove below decides, and only a file that
        // really went is counted.
        makeWritable(p);
        std::error_code rmEc;
        if (fs::remove(p, rmEc)) ++deleted;
    }
    return deleted;
}

LogResult LogFileStore::open(const std::string& fileName, bool append) {
    // Purging has to come before fopen: a file created now is dated after start_ and would fall
    // outside the keep window.
    close();
    if (LogResult folder = prepareFolder(); !folder.ok) return folder;
    // Without a file name of its own the log still purges the files of its usual one.
    purge(fileName.empty() ? std::string("ZepLog") : fileName);
    if (fileName.empty()) return {};
    // The e in the mode string keeps the open file from being inherited by programs started
    // through exec.
    const std::string path = filePath(fileName);
    // "a" appends to an existing file and creates a missing one.
    std::FILE* f = std::fopen(path.c_str(), append ? "ae" : "we");
    if (!f) return {false, ioError(path, errno)};
    file_ = f;
    openPath_ = path;
    return {};
}

LogResult LogFileStore::addLine(std::string_view line) {
    if (!file_) return {};
    // Flushing after each line hands it to the system at once, so lines already written survive a
    // crash of the program. If errno is 0 after a failure, EIO stands in for it.
    const bool ok = std::fwrite(line.data(), 1, line.size(), file_) == line.size() &&
                    std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
    if (!ok) return {false, ioError(openPath_, errno ? errno : EIO)};
    return {};
}

void LogFileStore::close() {
    // May be called when nothing is open, as open and the destructor do. Setting file_ to null
    // makes addLine do nothing and prevents a second fclose.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    openPath_.clear();
}

}  // namespace zep::logwin
