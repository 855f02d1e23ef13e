// The job runner over a link: the board handed to its loader (and the wait that a
// cancel cuts short), the lease, the worker's output handed on as values, and runners
// side by side that share nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_loader.h"
#include "flash/flash_runner.h"
#include "flash/loader_family.h"
#include "platform/clock.h"
#include "platform/portfactory.h"
#include "regmem/dram_workers.h"
#include "support/fake_link.h"
#include "support/fake_port.h"

namespace zep::flash::test {
namespace {

TEST(LoaderFacts, EachFamilysHandOverAndLoader) {
    struct Case {
        link::ChipKind kind;
        LoaderEntry entry;
        bool riscLoader;
    } cases[] = {
        {link::ChipKind::ZP6610, LoaderEntry::None, true},
        {link::ChipKind::ZP6620, LoaderEntry::Code240, false},
        {link::ChipKind::ZP6630, LoaderEntry::UpgradeRequest, false},
        {link::ChipKind::ZP6640, LoaderEntry::UpgradeRequest, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoaderOf(c.kind).entry, c.entry) << static_cast<int>(c.kind);
        EXPECT_EQ(LoaderOf(c.kind).riscLoader, c.riscLoader) << static_cast<int>(c.kind);
    }
}

// Sleeps return at once and are noted; once cancelAtMs have passed the flag is set,
// as a signal arriving then would.
class SignalClock final : public Clock {
public:
    std::atomic<bool> cancel{false};
    std::uint64_t cancelAtMs = 0;  // 0: never
    std::vector<std::uint32_t> sleeps;
    std::uint64_t nowMs() override { return now_; }
    std::chrono::system_clock::time_point wallNow() override { return {}; }
    void sleepMs(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now_ += ms;
        if (cancelAtMs != 0 && now_ >= cancelAtMs) cancel = true;
    }
    void spinUs(std::uint32_t) override {}

private:
    std::uint64_t now_ = 0;
};

class EnterLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = setClock(&clk); }
    void TearDown() override { setClock(previous_); }
    SignalClock clk;
    zep::test::FakePort port;
    Settings settings;
    link::Link link{LendPort(port), settings};

private:
    Clock* previous_ = nullptr;
};

TEST_F(EnterLoaderTest, TheUpgradeRequestsWaitComesInSlicesThatSeeACancel) {
    for (const link::ChipKind kind : {link::ChipKind::ZP6630, link::ChipKind::ZP6640}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, kind));
        // Left alone: 3000 ms in all, no slice longer than 250 ms.
        clk.sleeps.clear();
        clk.cancel = false;
        clk.cancelAtMs = 0;
        ASSERT_TRUE(EnterLoader(link, kind, FlashJobKind::Upgrade, &clk.cancel));
        std::uint64_t total = 0;
        for (const std::uint32_t s : clk.sleeps) {
            EXPECT_LE(s, 250u);
            total += s;
        }
        EXPECT_GE(total, 3000u);

        // A signal 300 ms into the wait: it ends within a slice, and nothing follows
        // the request on the line.
        port.clearRecord();
        clk.sleeps.clear();
        clk.cancel = false;
        clk.cancelAtMs = clk.nowMs() + 300;
        EXPECT_FALSE(EnterLoader(link, kind, FlashJobKind::Upgrade, &clk.cancel));
        total = 0;
        for (const std::uint32_t s : clk.sleeps) {
            EXPECT_LE(s, 250u);
            total += s;
        }
        EXPECT_LT(total, 600u);
        EXPECT_EQ(zep::test::hexOf(port.allWritten()), "50 64 50 00");
    }
}

TEST_F(EnterLoaderTest, ABackupAndTheOtherFamiliesDoNotWait) {
    struct Case {
        link::ChipKind kind;
        FlashJobKind job;
    } cases[] = {
        {link::ChipKind::ZP6630, FlashJobKind::Backup},
        {link::ChipKind::ZP6620, FlashJobKind::Upgrade},
        {link::ChipKind::ZP6610, FlashJobKind::Erase},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(zep::test::OpenLinkOnFakePort(link, port, c.kind));
        clk.sleeps.clear();
        clk.cancel = true;  // nothing to cut short
        EXPECT_TRUE(EnterLoader(link, c.kind, c.job, &clk.cancel));
        std::uint64_t total = 0;
        for (const std::uint32_t s : clk.sleeps) total += s;
        EXPECT_LT(total, 3000u);
    }
}

// A link whose port is the fake loader, as a flash job finds it.
struct LoaderLink {
    explicit LoaderLink(link::ChipKind kind) {
        link.EnumerateComPorts([] {
            return std::vector<link::ComDevice>{{1, "/dev/ttyFAKE0", false, false, false}};
        });
        link.setChipKind(kind);
        EXPECT_TRUE(link.SelectComPort(0));
    }
    FakeLoader loader{1};
    Settings settings;
    link::Link link{LendPort(loader), settings};
};

struct Recorded {
    std::mutex m;
    std::vector<std::string> lines;
    std::vector<std::string> messages;
    int results = 0;
    FlashResult result;
    std::uint64_t lastDone = 0, lastTotal = 0;

    FlashCallbacks callbacks() {
        FlashCallbacks cb;
        cb.logLine = [this](const std::string& l) {
            std::lock_guard<std::mutex> g(m);
            lines.push_back(l);
        };
        cb.message = [this](const WorkerMessage& w) {
            std::lock_guard<std::mutex> g(m);
            messages.push_back(w.text);
        };
        cb.progress = [this](std::uint64_t done, std::uint64_t total) {
            std::lock_guard<std::mutex> g(m);
            lastDone = done;
            lastTotal = total;
        };
        cb.onDone = [this](const FlashResult& r) {
            std::lock_guard<std::mutex> g(m);
            result = r;
            ++results;
        };
        return cb;
    }
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = setClock(&clock_); }
    void TearDown() override { setClock(previous_); }
    FastClock clock_{1000000};
    ChipDatabase chips;

private:
    Clock* previous_ = nullptr;
};

TEST_F(RunnerTest, HandsTheOutputOnAsValuesAndGivesThePortBack) {
    LoaderLink l(link::ChipKind::ZP6620);
    FlashJobRunner runner(l.link, chips);
    Recorded rec;
    FlashJobParams p;
    p.chipKind = link::ChipKind::ZP6620;
    p.kind = FlashJobKind::Identify;
    ASSERT_TRUE(runner.start(p, rec.callbacks()));
    EXPECT_TRUE(l.link.leased());
    // One job at a time, until it is joined.
    Recorded other;
    EXPECT_FALSE(runner.start(p, other.callbacks()));
    runner.join();
    EXPECT_FALSE(runner.running());
    EXPECT_FALSE(l.link.leased());
    EXPECT_EQ(rec.results, 1);
    EXPECT_TRUE(rec.result.ok());
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"LOG: Start to upgrade", "LOG: Init Rs232 ...",
                                                   "LOG: Flash Type - AMD(AM29LV320DT)"}));
    EXPECT_EQ(other.results, 0);
    EXPECT_EQ(runner.session().lastParallelChip, 0u);
}

TEST_F(RunnerTest, RunnersSideBySideKeepTheirOwnSessions) {
    // Two ports with different chips, their jobs running at the same time.
    LoaderLink a(link::ChipKind::ZP6620), b(link::ChipKind::ZP6620);
    b.loader.manufacturer = 0xC2;
    b.loader.deviceId = 0xA7;  // MXIC(MX29LV320T)
    FlashJobRunner ra(a.link, chips), rb(b.link, chips);
    Recorded recA, recB;
    FlashJobParams p;
    p.chipKind = link::ChipKind::ZP6620;
    p.kind = FlashJobKind::Identify;
    ASSERT_TRUE(ra.start(p, recA.callbacks()));
    ASSERT_TRUE(rb.start(p, recB.callbacks()));
    ra.join();
    rb.join();
    EXPECT_EQ(recA.lines.back(), "LOG: Flash Type - AMD(AM29LV320DT)");
    EXPECT_EQ(recB.lines.back(), "LOG: Flash Type - MXIC(MX29LV320T)");
    EXPECT_EQ(ra.session().lastParallelChip, 0u);
    EXPECT_EQ(rb.session().lastParallelChip, chips.lookupParallel(0xC2, 0xA7));
    EXPECT_NE(rb.session().lastParallelChip, 0u);
}

TEST_F(RunnerTest, CancelEndsTheJobWithError13) {
    LoaderLink l(link::ChipKind::ZP6620);
    l.loader.answer = false;  // the loader never answers: the job waits until cancelled
    FlashJobRunner runner(l.link, chips);
    Recorded rec;
    FlashJobParams p;
    p.chipKind = link::ChipKind::ZP6620;
    p.kind = FlashJobKind::Identify;
    // The worker is held in its first empty read until the cancel has been asked for
    // from this thread.
    std::atomic<bool> starved{false}, asked{false};
    l.loader.onStarve = [&] {
        starved = true;
        while (!asked) std::this_thread::yield();
    };
    ASSERT_TRUE(runner.start(p, rec.callbacks()));
    while (!starved) std::this_thread::yield();
    runner.cancel();
    asked = true;
    runner.join();
    EXPECT_EQ(rec.result.error, 13);
    EXPECT_EQ(rec.lines.back(), "ERR: terminate upgrade/backup flash!");
}

// A front end that waits on (the window) is told, through its callbacks, once the
// board has kept the identification waiting past the time-out; the job waits on
// until the answer comes or it is cancelled.
TEST_F(RunnerTest, AWindowIsToldThatTheJobWaitsForTheBoardAndTheJobWaitsOn) {
    LoaderLink l(link::ChipKind::ZP6620);
    l.loader.answer = false;
    // Each empty read lets 20 ms of the clock pass.
    l.loader.onStarve = [this] { clock_.sleepMs(20); };
    FlashJobRunner runner(l.link, chips);
    Recorded rec;
    std::atomic<int> overdue{0};
    std::string waitingFor;
    FlashCallbacks cb = rec.callbacks();
    cb.overdue = [&](const std::string& text) {
        waitingFor = text;
        ++overdue;
    };
    FlashJobParams p;
    p.chipKind = link::ChipKind::ZP6620;
    p.kind = FlashJobKind::Identify;
    p.answerTimeoutMs = 2000;
    ASSERT_TRUE(runner.start(p, std::move(cb)));
    while (overdue == 0) std::this_thread::yield();
    EXPECT_TRUE(runner.running());
    runner.cancel();
    runner.join();
    EXPECT_EQ(overdue, 1);
    EXPECT_EQ(waitingFor, "no answer from the board on " + l.link.port().device() +
                              ": is it powered, in its loader, on this port and family?");
    EXPECT_EQ(rec.result.error, 13);
    EXPECT_FALSE(rec.result.noAnswer);
    EXPECT_EQ(rec.lines.back(), "ERR: terminate upgrade/backup flash!");
}

// The flash and DRAM workers hand their output to the same callbacks: progress as done
// of total, messages, the result.
TEST(WorkerContract, BothWorkersReachTheSameCallbacks) {
    std::vector<std::string> seen;
    auto progress = [&](std::uint64_t done, std::uint64_t total) {
        seen.push_back(std::to_string(done) + "/" + std::to_string(total));
    };
    FlashCallbacks flash;
    flash.progress = progress;
    flash.message = [&](const WorkerMessage& m) { seen.push_back(m.caption + "|" + m.text); };
    CallbackFlashSink sink(flash);
    sink.progress(256, 4096);
    sink.message({"Error : Read from flash", ""});
    sink.logLine("LOG: Reading ...");  // no logLine callback: dropped

    WorkerCallbacks<regmem::DramResult> dram;
    dram.progress = progress;
    int results = 0;
    dram.onDone = [&](const regmem::DramResult& r) { results += r.complete ? 1 : 100; };
    const regmem::DramCallbacks cb = regmem::DramCallbacksOf(std::move(dram));
    cb.progressRange(1000);
    cb.progress(0);
    cb.progress(600);
    regmem::DramResult r;
    r.complete = true;
    r.messages.push_back(regmem::DramMessage{"Dram dump 4096 BYTES", "Zeptool"});
    cb.finished(r);
    EXPECT_EQ(seen, (std::vector<std::string>{"256/4096", "|Error : Read from flash", "0/1000", "600/1000"}));
    EXPECT_EQ(results, 1);
}

}  // namespace
}  // namespace zep::flash::test
