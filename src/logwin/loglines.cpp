/*
 * Turns events from the link into text lines for the log and hands them to a sink. LogFeed::watch
 * subscribes to one link at a time; each event then passes through onEvent, which picks the
 * function for its kind and calls the sink with the text and the to-file flag. The options are
 * read anew for each event, so a changed option counts from the next line on. Event kinds not
 * handled here are ignored, as is traffic that is not raw.
 */
#include "logwin/loglines.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "common/zepbase.h"
#include "link/link.h"

namespace zep::logwin {

namespace {

int millisecondsOf(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // For times before 1970 the remainder can be negative: -1 becomes 999.
    return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

}  // namespace

std::string PlainLongTimeText(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string PlainLogStartLine(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char date[64];
    if (std::strftime(date, sizeof date, "%x", &local) == 0) date[0] = '\0';
    return "Log start : " + PlainLongTimeText(t) + ", " + date;
}

std::string TimeStampText(std::chrono::system_clock::time_point t, const std::string& longTime) {
    char ms[8];
    // The width of 3 pads with blanks, so 7 ms takes as much room as 700 ms.
    std::snprintf(ms, sizeof ms, "%3d", millisecondsOf(t));
    return "(" + longTime + "." + ms + ")";
}

std::string TimeStampText(std::chrono::system_clock::time_point t) {
    return TimeStampText(t, PlainLongTimeText(t));
}

std::string PrintFileLine(const std::string& line) {
    // PrintLogLine adds the time stamp before this cut, so the stamp counts towards the 255
    // characters. Just one newline at the end is removed.
    std::string s = line.substr(0, 255);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

LogLine PrintLogLine(const link::PrintEvent& e, const LogOptions& o, const LongTimeFn& longTime) {
    std::string line;
    if (o.timeStamp) line = TimeStampText(e.time, longTime ? longTime(e.time) : PlainLongTimeText(e.time));
    line.append(e.text);
    if (o.saveToFile) return {PrintFileLine(line), true};
    return {std::move(line), false};
}

std::optional<LogLine> TrafficLogLine(const link::TrafficEvent& e, const LogOptions& o) {
    if (e.kind != link::TrafficKind::Raw) return std::nullopt;
    if (o.debugMode) {
        std::string text;
        // Debug mode shows the bytes as characters up to the first zero byte, and such a line is
        // not marked for the file.
        for (std::size_t i = 0; i < e.n && e.bytes[i] != 0; ++i) text += static_cast<char>(e.bytes[i]);
        return LogLine{std::move(text), false};
    }
    return LogLine{
        (e.direction == link::Direction::Sent ? "<< " : ">>>> ") + HexBytesText(e.bytes, e.n, false, ", "),
        o.saveToFile};
}

LogLine FamilyHintLine(const link::FamilyHintEvent& e, const LogOptions& o) {
    std::vector<std::string_view> names;
    for (const link::FamilyRow& r : link::kFamilies)
        if (r.framing == e.seen) names.push_back(r.name);
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names A, B and C give "A, B or C"; a single name stands alone.
        if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
        list.append(names[i]);
    }
    std::string line = "The board seems to be a " + list + ", not a " + std::string(e.selected) +
                       ": its packets are " + (e.seen == link::Framing::Word ? "word" : "byte") +
                       "-framed. Choose its family.";
    return {std::move(line), o.saveToFile};
}

LogFeed::LogFeed(Sink sink, LongTimeFn longTime) : sink_(std::move(sink)), longTime_(std::move(longTime)) {}

void LogFeed::watch(link::Link* link) {
    // The old subscription is dropped first, so the feed does not listen to two links at once. The
    // callback holds this, so the feed must not move while subscribed.
    subscription_.reset();
    if (link) subscription_ = link->subscribe([this](const link::LinkEvent& e) { onEvent(e); });
}

void LogFeed::onEvent(const link::LinkEvent& e) {
    // Hints are handled before the sink_ check, because hintSink_ can take them even when sink_ is
    // empty. With both set, only hintSink_ gets the hint.
    if (const auto* h = std::get_if<link::FamilyHintEvent>(&e)) {
        const LogLine line = FamilyHintLine(*h, options_);
        if (hintSink_)
            hintSink_(line.text, line.toFile);
        else if (sink_)
            sink_(line.text, line.toFile);
        return;
    }
    if (!sink_) return;
    if (const auto* p = std::get_if<link::PrintEvent>(&e)) {
        const LogLine line = PrintLogLine(*p, options_, longTime_);
        sink_(line.text, line.toFile);
    } else if (const auto* t = std::get_if<link::TrafficEvent>(&e)) {
        if (const auto line = TrafficLogLine(*t, options_)) sink_(line->text, line->toFile);
    }
}

}  // namespace zep::logwin
