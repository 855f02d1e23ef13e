// What a flash job shows on a terminal: its lines scroll above one progress line,
// which is drawn again below each of them. The rate and the time left count the
// transfer alone (from its first block on), never the erase before it; the erase
// shows that it runs, with its time so far, and once over how long it took.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace zep::cli {

class FlashProgressLine {
public:
    // bar: the line is drawn (out is a terminal); without it, lines pass as they are.
    FlashProgressLine(std::ostream& out, bool bar) : out_(out), bar_(bar) {}

    // A log line of the job, on to (out): above the progress line. The lines tell the
    // job's phases: "LOG: Erasing ..." (or "LOG: Erasing Partial ...") begins the
    // erase, the next other line ends it.
    void line(std::ostream& to, const std::string& text, std::uint64_t nowMs);
    // Any other line for the terminal (a message on err): above the progress line too.
    void message(std::ostream& to, const std::string& text, std::uint64_t nowMs);
    // Bytes of the transfer moved so far, of total.
    void progress(std::uint64_t done, std::uint64_t total, std::uint64_t nowMs);
    // Draws the line again when its time shown has moved (the erase's time runs on
    // while the job sends nothing).
    void tick(std::uint64_t nowMs);
    // The job has ended: an erase still running is over, the progress line goes.
    void finish(std::uint64_t nowMs);

    // The text of the progress line as it would be drawn now (no "\r").
    [[nodiscard]] std::string text(std::uint64_t nowMs) const;

private:
    void endErase(std::uint64_t nowMs);
    void above(std::ostream& to, const std::string& text);
    void draw(std::uint64_t nowMs);
    void clear();

    std::ostream& out_;
    const bool bar_;
    mutable std::mutex mutex_;
    bool shown_ = false;
    std::size_t shownWidth_ = 0;
    std::string shownText_;
    std::uint64_t lastDrawMs_ = 0;

    bool erasing_ = false;
    std::uint64_t eraseStartMs_ = 0;
    // The transfer: its first report is the origin of the rate.
    bool moving_ = false;
    std::uint64_t originMs_ = 0, originDone_ = 0;
    std::uint64_t done_ = 0, total_ = 0, lastMs_ = 0;
};

// "m:ss" of a time in milliseconds (whole seconds, rounded down).
std::string MinutesText(std::uint64_t ms);

}  // namespace zep::cli
