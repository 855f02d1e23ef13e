// The log memo's file side: the "ZepLog" folder in the program folder, one text
// file per run named after the run's start time, and the purge of old files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zep::logwin {

// Outcome of a file step; error is the text for the error box.
struct LogResult {
    bool ok = true;
    std::string error;
};

// The error when something other than a folder stands where the log folder belongs.
std::string NotAFolderText(const std::string& path);

// The lines the Log window writes at the head of a run's file, and only there: an
// empty line, startLine ("Log start : " + time + ", " + date) and 47 dashes.
std::vector<std::string> LogHeaderLines(const std::string& startLine);

// "_hh_mm_ss" of t in local time.
std::string LogSuffix(std::chrono::system_clock::time_point t);

// True when a file last written at fileTime survives the purge of a run started
// at start: start - keepDays - 1 <= fileTime <= start, in days.
bool KeptByPurge(std::chrono::system_clock::time_point fileTime, std::chrono::system_clock::time_point start,
                 int keepDays);

// True when fileName (a name without folder) is one of the files the log writes for
// the log file name logName: logName + "_hh_mm_ss" + ".txt". Letter case is not
// looked at, so the files of builds that ran on a case-blind file system count too.
bool IsLogFileName(std::string_view fileName, std::string_view logName);

class LogFileStore {
public:
    // Takes the run's start time from the process clock; the folder is
    // programFolder + "ZepLog/" (programFolder ends with '/').
    explicit LogFileStore(const std::string& programFolder);
    ~LogFileStore();
    LogFileStore(const LogFileStore&) = delete;
    LogFileStore& operator=(const LogFileStore&) = delete;

    // Creates the folder. A plain file (or anything else that is not a folder)
    // standing where the folder belongs is left alone and gives an error.
    [[nodiscard]] LogResult prepareFolder();
    // Makes the folder the process's current directory.
    [[nodiscard]] LogResult enterFolder();

    const std::string& folder() const { return folder_; }
    std::chrono::system_clock::time_point startTime() const { return start_; }
    const std::string& suffix() const { return suffix_; }
    // folder + fileName + suffix + ".txt"
    std::string filePath(const std::string& fileName) const;

    void setKeepDays(int days) { keepDays_ = days; }
    int keepDays() const { return keepDays_; }

    // Prepares the folder, purges old files, then opens the run's file for
    // fileName (appending when append is set and the file exists, created afresh
    // otherwise). An empty fileName opens no file. An open file is closed first.
    // Nothing is purged or opened when the folder cannot be had.
    [[nodiscard]] LogResult open(const std::string& fileName, bool append);
    // Writes line as one text line and flushes; does nothing while closed.
    [[nodiscard]] LogResult addLine(std::string_view line);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    const std::string& openPath() const { return openPath_; }

    // Deletes the log's own files for logName (IsLogFileName) that lie outside the
    // keep window; a file whose time cannot be read counts as written now. Every
    // other file is the user's and stays (a file dialog may have saved it here).
    // Returns how many went.
    std::size_t purge(const std::string& logName = "ZepLog");

private:
    std::string folder_;
    std::chrono::system_clock::time_point start_;
    std::string suffix_;
    int keepDays_ = 1;
    std::FILE* file_ = nullptr;
    std::string openPath_;
};

}  // namespace zep::logwin
