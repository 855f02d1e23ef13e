/*
 * Keeps one status line at the bottom of the terminal during a flash job, showing either the erase
 * time or a byte bar with rate and time left. The public calls take the mutex, update the state
 * and redraw through draw(), which asks text() for the words and remembers their width so that
 * clear() can blank them. Times come in from the caller, so all calls must use the same clock.
 * Without a bar, log lines and messages still pass through.
 */
#include "cli/flash_progress.h"

#include <cstdio>

namespace zep::cli {

namespace {

constexpr int kBarWidth = 30;
// The line is drawn at most this often while bytes move.
constexpr std::uint64_t kDrawMs = 200;
// A rate over a shorter stretch of the transfer says nothing yet.
constexpr std::uint64_t kRateMs = 500;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Minutes do not roll over into hours: 125000 ms gives 2:05 and 3725000 ms gives 62:05.
std::string MinutesText(std::uint64_t ms) {
    const std::uint64_t s = ms / 1000;
    char t[32];
    std::snprintf(t, sizeof t, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
    return t;
}

// Erasing takes precedence over the bar. An empty result means there is nothing to show, and
// draw() then clears the line.
std::string FlashProgressLine::text(std::uint64_t nowMs) const {
    if (erasing_) return "Erasing ... " + MinutesText(nowMs - eraseStartMs_);
    if (!moving_) return {};
    const int filled = total_ == 0 ? kBarWidth : static_cast<int>(done_ * kBarWidth / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    // The rate is the average since the first progress call: 102400 bytes in 2000 ms is 51.2 bytes
    // per ms, shown as 50.0 KiB/s, and another 102400 bytes to go gives 0:02 left.
    const std::uint64_t span = lastMs_ - originMs_;
    std::string rate = "  --.- KiB/s  -:-- left";
    if (span >= kRateMs && done_ > originDone_) {
        const double perMs = static_cast<double>(done_ - originDone_) / static_cast<double>(span);
        char r[64];
        std::snprintf(r, sizeof r, "  %.1f KiB/s  ", perMs * 1000.0 / 1024.0);
        const auto left = static_cast<std::uint64_t>(static_cast<double>(total_ - done_) / perMs);
        rate = r + MinutesText(left) + " left";
    }
    return "[" + bar + "] " + std::to_string(done_) + "/" + std::to_string(total_) + " bytes" + rate;
}

// Does not flush; callers do so when the blanking must show at once.
void FlashProgressLine::clear() {
    if (!shown_) return;
    out_ << '\r' << std::string(shownWidth_, ' ') << '\r';
    shown_ = false;
}

void FlashProgressLine::draw(std::uint64_t nowMs) {
    const std::string t = text(nowMs);
    if (t.empty()) {
        clear();
        out_ << std::flush;
        return;
    }
    out_ << '\r' << t;
    // What is left of a longer line before is blanked.
    if (shown_ && shownWidth_ > t.size()) out_ << std::string(shownWidth_ - t.size(), ' ') << '\r' << t;
    out_ << std::flush;
    shown_ = true;
    shownWidth_ = t.size();
    shownText_ = t;
    lastDrawMs_ = nowMs;
}

// Ends the erase state even without a bar, but prints the duration only with one. Tenths are cut,
// not rounded: 12380 ms reads 12.3 s.
void FlashProgressLine::endErase(std::uint64_t nowMs) {
    if (!erasing_) return;
    erasing_ = false;
    if (!bar_) return;
    const std::uint64_t ms = nowMs - eraseStartMs_;
    char t[64];
    std::snprintf(t, sizeof t, "Erase done in %llu.%llu s", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000 / 100));
    clear();
    out_ << t << '\n';
}

// The target may be another stream on the same terminal, so the blanking is flushed before the
// text is written.
void FlashProgressLine::above(std::ostream& to, const std::string& text) {
    if (bar_) {
        clear();
        out_ << std::flush;
    }
    to << text << '\n' << std::flush;
}

void FlashProgressLine::line(std::ostream& to, const std::string& text, std::uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool erase = startsWith(text, "LOG: Erasing");
    // Any other log line marks the end of an erase, and its duration is printed above that line. A
    // repeated erase line keeps the first start time.
    if (!erase) endErase(nowMs);
    above(to, text);
    if (erase && !erasing_) {
        erasing_ = true;
        eraseStartMs_ = nowMs;
    }
    if (bar_) draw(nowMs);
}

void FlashProgressLine::message(std::ostream& to, const std::string& text, std::uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    above(to, text);
    if (bar_) draw(nowMs);
}

void FlashProgressLine::progress(std::uint64_t done, std::uint64_t total, std::uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    endErase(nowMs);
    // The starting count is kept too, so bytes done before the first call do not inflate the rate.
    if (!moving_) {
        moving_ = true;
        originMs_ = nowMs;
        originDone_ = done;
    }
    done_ = done;
    total_ = total;
    lastMs_ = nowMs;
    // The state is updated even when drawing is skipped, and the last call, with done equal to
    // total, is not held back.
    if (!bar_ || (done < total && shown_ && nowMs - lastDrawMs_ < kDrawMs)) return;
    draw(nowMs);
}

void FlashProgressLine::tick(std::uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The erase text changes once a second, so frequent ticks do not redraw an unchanged line.
    if (bar_ && erasing_ && text(nowMs) != shownText_) draw(nowMs);
}

// An erase still running is closed first, so its duration stays on the screen after the status
// line is wiped.
void FlashProgressLine::finish(std::uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    endErase(nowMs);
    if (!bar_) return;
    clear();
    out_ << std::flush;
}

}  // namespace zep::cli
