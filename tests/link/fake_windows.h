// Recording doubles of the windows and owners the link talks to (no test framework needed).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "link/link.h"
#include "logwin/loglines.h"
#include "regmem/dump_exchange.h"
#include "regmem/regaccess.h"
#include "support/fake_port.h"
#include "support/test_clock.h"

namespace zep::link::test {

using zep::test::Bytes, zep::test::FakePort, zep::test::hexOf, zep::test::RecordingClock;

// The Log window's lines, formed by the Log's core from the link's events with the
// check boxes below.
struct FakeLog {
    bool debug = false, stamp = false, toFile = false;
    struct Line {
        std::string text;
        bool toFile;
    };
    std::vector<Line> lines;
    logwin::LogFeed feed{[this](const std::string& line, bool f) { lines.push_back({line, f}); }};
    Subscription subscription;
    // The check boxes as they stand when each event arrives.
    void watch(Link& link) {
        subscription = link.subscribe([this](const LinkEvent& e) {
            feed.options() = {debug, stamp, toFile};
            feed.onEvent(e);
        });
    }
};

struct FakeNote {
    std::vector<std::string> records;  // "sent 50 13" / "received 01 02"
    Subscription subscription;
    void watch(Link& link) {
        subscription = link.subscribe([this](const LinkEvent& e) {
            const auto* t = std::get_if<TrafficEvent>(&e);
            if (t && t->kind == TrafficKind::Wire)
                records.push_back((t->direction == Direction::Received ? "received " : "sent ") +
                                  hexOf(t->bytes, t->n));
        });
    }
};

// What the Register Access window shows, and the follow-up requests its replies lead to.
struct FakeReg : regmem::AccessView, regmem::FollowUps {
    std::vector<std::string> calls;
    void completeBitWrite(std::uint32_t v) override { calls.push_back("bitWrite " + std::to_string(v)); }
    void showBit(bool set) override { calls.push_back(set ? "bit 1" : "bit 0"); }
    void setShareMemoryBase(std::uint32_t v) override { calls.push_back("share " + std::to_string(v)); }
    void writeBackWord(std::uint32_t w) override {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", w);
        calls.push_back(std::string("writeBack ") + b);
    }
    void showData(const std::string& t) override { calls.push_back("data " + t); }
    void replyMismatch(const std::string& m) override { calls.push_back("mismatch " + m); }
};

struct FakeRefresh : regmem::RefreshRows {
    std::vector<std::string> calls;
    void setCurrentRowData(const std::string& t) override { calls.push_back("row " + t); }
    void showBitInRow(bool set) override { calls.push_back(set ? "rowBit 1" : "rowBit 0"); }
    void rowAnswered() override { calls.push_back("answered"); }
};

struct FakeDump : regmem::DumpSink {
    std::uint32_t progress = 0;
    std::vector<std::string> texts;
    int nextRequests = 0, finishes = 0;
    void setProgress(std::uint32_t c) override { progress = c; }
    void CollectDumpText(const std::string& t) override { texts.push_back(t); }
    void SendNextDumpRequest() override { ++nextRequests; }
    void FinishDump() override { ++finishes; }
};

// The hardware information window's side of a row request.
struct FakeHw {
    std::vector<std::string> rows;
    int abandons = 0;
    HwRowRequest request() {
        return HwRowRequest{[this](const std::uint8_t* b) { rows.push_back(hexOf(b, 4)); },
                            [this] { ++abandons; }};
    }
};

// The Auto Test window: key answers and the values of its reads.
struct FakeAutoTest {
    std::vector<int> keys;
    bool waiting = false;
    std::vector<std::string> randEdits;
};

struct FakeScript {
    std::vector<std::string> lines;
};

struct FakeFrame : FrameHost {
    std::vector<int> baudItems, comIndexes;
    int pollRestarts = 0;
    std::vector<bool> pauses;
    void baudItemChanged(int item) override { baudItems.push_back(item); }
    void comIndexChanged(int index) override { comIndexes.push_back(index); }
    void restartPollTimer() override { ++pollRestarts; }
    std::vector<std::string> lost;  // devices of the port's Lost events
    Subscription subscription;
    void watch(Link& link) {
        subscription = link.subscribe([this](const LinkEvent& e) {
            const auto* p = std::get_if<PortEvent>(&e);
            if (p && p->kind == PortEventKind::Lost) lost.emplace_back(p->device);
        });
    }
    void pollPaused(bool paused) override { pauses.push_back(paused); }
};

}  // namespace zep::link::test
