// The worker against the fake loader on a fast clock, with its output recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "fake_loader.h"
#include "flash/chipdb.h"
#include "flash/flashrw.h"
#include "platform/clock.h"

namespace zep::flash::test {

// Keeps what the worker reports so that a test can compare it afterwards. Lines, messages and
// waits are appended under m_; has(), anyErr() and all() read lines without the lock, so call them
// once run() has returned.
class RecordingSink final : public FlashSink {
public:
    void logLine(const std::string& line) override {
        std::lock_guard<std::mutex> l(m_);
        lines.push_back(line);
    }
    void overdue(const std::string& text) override {
        std::lock_guard<std::mutex> l(m_);
        waits.push_back("overdue|" + text);
    }
    void answered() override {
        std::lock_guard<std::mutex> l(m_);
        waits.push_back("answered");
    }
    void setProgress(int p) override { progress = p; }
    void setTitle(const std::string& t) override { title = t; }
    void message(const WorkerMessage& m) override {
        std::lock_guard<std::mutex> l(m_);
        messages.push_back(m.caption + "|" + m.text);
    }
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool anyErr() const {
        // rfind with position 0 can match only at the start, so "ERR: " further along a line does
        // not count.
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("ERR: ", 0) == 0; });
    }
    std::string all() const {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
    std::vector<std::string> lines;
    std::vector<std::string> messages;
    std::vector<std::string> waits;  // overdue and answered, in order
    // Stays -1 until the worker first reports progress.
    int progress = -1;
    std::string title;

private:
    std::mutex m_;
};

class FlashTest : public ::testing::Test {
public:
    // The same seed gives the same image on each run, as the mt19937 sequence is fixed by the
    // standard.
    static std::vector<std::uint8_t> randomImage(std::size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(rng());
        return v;
    }

protected:
    void SetUp() override { previous_ = setClock(&clock_); }
    // clock_ dies with the fixture, so the previous clock must be back in place before then.
    void TearDown() override { setClock(previous_); }

    // Each call builds a new worker, but sink and session carry over: a test that runs twice
    // clears sink.lines in between.
    FlashResult run(SerialPort& port, const FlashJobParams& p) {
        FlashRW worker(port, chips, p, sink, &session);
        return worker.Execute();
    }

    // The window's Check Sum: 256-byte blocks of the image padded with FF to 64 KB;
    // an all-FF block repeats the value of the last other block.
    static std::uint16_t checkSum(std::vector<std::uint8_t> image) {
        // Rounds up to whole 64 KB: 0x10001 bytes become 0x20000, and an empty image stays empty
        // with sum 0.
        image.resize((image.size() + 0xFFFF) / 0x10000 * 0x10000, 0xFF);
        std::uint16_t total = 0, b = 0;
        for (std::size_t i = 0; i < image.size(); i += 256) {
            const bool ff =
                std::all_of(image.begin() + i, image.begin() + i + 256, [](auto v) { return v == 0xFF; });
            if (!ff) {
                b = 0;
                for (std::size_t k = 0; k < 256; ++k) b = static_cast<std::uint16_t>(b + image[i + k]);
            }
            // b survives an all-FF block, and is 0 before the first other one. For the one-byte
            // image 05, b is 5 + 255 * 255 = 0xFE06, added 256 times, which wraps to 0x0600.
            total = static_cast<std::uint16_t>(total + b);
        }
        return total;
    }

    FastClock clock_{1000000};
    ChipDatabase chips;
    RecordingSink sink;
    FlashSession session;

private:
    Clock* previous_ = nullptr;
};

}  // namespace zep::flash::test
