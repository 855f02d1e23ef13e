// The Log window's lines, formed from what the link tells (print and Raw traffic
// events) and the window's own state (its check boxes). Plain C++: the window, the
// command-line monitor and the tests share it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "link/events.h"

namespace zep::link {
class Link;
}

namespace zep::logwin {

// "hh:mm:ss" in local time, 24 hours.
std::string PlainLongTimeText(std::chrono::system_clock::time_point t);

// The log file's "Log start : " line without the desktop's locale: the time as
// PlainLongTimeText, the date in the C library's short form (%x).
std::string PlainLogStartLine(std::chrono::system_clock::time_point t);

// "(hh:mm:ss.mmm)" in local time, the milliseconds as "%3d": "(14:03:07. 42)".
std::string TimeStampText(std::chrono::system_clock::time_point t);
// "(" + longTime + "." + the milliseconds of t as "%3d" + ")".
std::string TimeStampText(std::chrono::system_clock::time_point t, const std::string& longTime);

// What a print line becomes in the log file: its first 255 characters, a trailing line
// feed removed.
std::string PrintFileLine(const std::string& line);

// The Log window's state its lines depend on.
struct LogOptions {
    bool debugMode = false;   // "Enable Debug" ticked
    bool timeStamp = false;   // "show time stamp" down
    bool saveToFile = false;  // "save log to file" down
};

struct LogLine {
    std::string text;
    bool toFile = false;  // also to the log file (when open), not the memo alone
};

// The time of a print line's stamp, in the form of the log header.
using LongTimeFn = std::function<std::string(std::chrono::system_clock::time_point)>;

// A print line: the text behind its time stamp (when on); with "save log to file"
// down it goes to the file too, cut as PrintFileLine cuts it, else to the memo only.
LogLine PrintLogLine(const link::PrintEvent& e, const LogOptions& o, const LongTimeFn& longTime);

// A Raw traffic line: in debug mode the bytes up to the first zero as text, memo only;
// otherwise "<< " (sent) or ">>>> " (received) and the bytes as lower-case
// hexadecimal pairs separated by ", ", to the file too with "save log to file" down.
// Wire traffic is not the Log's: no line.
std::optional<LogLine> TrafficLogLine(const link::TrafficEvent& e, const LogOptions& o);

// The line of a family hint: which families the board's framing belongs to, and
// that the chosen one is not among them ("The board seems to be a ZP6620, ZP6630 or
// ZP6640, not a ZP6610: its packets are byte-framed. Choose its family."). To the
// file too with "save log to file" down.
LogLine FamilyHintLine(const link::FamilyHintEvent& e, const LogOptions& o);

// The Log's subscription to a link: each print and Raw traffic event becomes a line
// handed to the sink.
class LogFeed {
public:
    using Sink = std::function<void(const std::string& line, bool toFile)>;

    explicit LogFeed(Sink sink, LongTimeFn longTime = PlainLongTimeText);

    // Watches link (nullptr: none) from now on.
    void watch(link::Link* link);
    void setSink(Sink sink) { sink_ = std::move(sink); }
    // Where family hints go instead of the sink (zeptool-cli: its error stream).
    void setHintSink(Sink sink) { hintSink_ = std::move(sink); }
    LogOptions& options() { return options_; }
    const LogOptions& options() const { return options_; }

    void onEvent(const link::LinkEvent& e);

private:
    Sink sink_;
    Sink hintSink_;
    LongTimeFn longTime_;
    LogOptions options_;
    link::Subscription subscription_;
};

}  // namespace zep::logwin
