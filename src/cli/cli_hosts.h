// The windows the command-line tool stands in for: the Log window (its lines go
// to a stream) and the message boxes (written to standard error).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "logwin/logfile.h"
#include "logwin/loglines.h"
#include "platform/dialogs.h"

namespace zep::cli {

// Print packets and traffic lines, formed as the Log window forms them with "save
// log to file" down: the stream is the tool's log file. Family hints go to hints
// (the error stream) whatever the stream.
class CliLog final {
public:
    CliLog(std::ostream& stream, std::ostream& hints);
    void setStream(std::ostream& stream) { stream_ = &stream; }
    // Print lines behind their time stamps, as "show time stamp" shows them.
    void setTimeStamps(bool on) { feed_.options().timeStamp = on; }
    // The lines the Log window writes to its file go to file too (nullptr: none);
    // a failed write is said once on the hints stream.
    void setFile(logwin::LogFileStore* file) { file_ = file; }
    // Subscribes to the link's prints and traffic.
    void watch(link::Link& link) { feed_.watch(&link); }

private:
    void toLogFile(const std::string& line);

    std::ostream* stream_;
    std::ostream& hints_;
    logwin::LogFileStore* file_ = nullptr;
    bool fileFailed_ = false;
    logwin::LogFeed feed_;
};

// Message boxes as lines on a stream ("Caption: text"; the plain box has no
// caption). Questions take their first button, file dialogs are cancelled.
class StreamDialogs final : public Dialogs {
public:
    explicit StreamDialogs(std::ostream& stream) : stream_(stream) {}
    int message(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> openFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    int messageCount() const { return count_; }

private:
    std::ostream& stream_;
    int count_ = 0;
};

// Installs a Dialogs service for a scope and puts the previous one back.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& d) : previous_(setDialogs(&d)) {}
    ~ScopedDialogs() { setDialogs(previous_); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

}  // namespace zep::cli
