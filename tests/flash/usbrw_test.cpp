// The USB download worker against the virtual USB loader: the command blocks of
// every mode and step, what the loader holds afterwards, the gauge, the log lines,
// the boxes, and every way a download fails (each closing the pipes).
#include <gtest/gtest.h>

#include <thread>

#include "flash/usb_runner.h"
#include "platform/clock.h"
#include "support/hex.h"
#include "support/test_clock.h"
#include "usb_fixture.h"

namespace zep::flash::test {
namespace {

using Lines = std::vector<std::string>;

// Runs each test on a clock that notes the sleeps and never waits.
class UsbRW : public ::testing::Test {
protected:
    // The clock is swapped for each test and put back in TearDown, so that no later test runs on a
    // clock that has been destroyed with its fixture.
    void SetUp() override { previous_ = setClock(&clock_); }
    void TearDown() override { setClock(previous_); }
    // sleptMs adds up the pauses asked for, which lets tests check the worker's waits exactly.
    zep::test::RecordingClock clock_;
    UsbDownload d;

private:
    Clock* previous_ = nullptr;
};

TEST_F(UsbRW, CommandBlocksAreFiveLittleEndianWordsWithUnusedWordsZero) {
    // One full chunk comes first, so the length word is 0x10000 and its bytes 00 00 01 00 show the
    // byte order.
    const UsbJobParams p = d.params(UsbMode::Dram, 0x10000 + 64 + 5);
    ASSERT_TRUE(d.execute(p).ok);
    ASSERT_GE(d.loader.blocks().size(), 1u);
    // Code 1, address 0x40, length 0x10000.
    EXPECT_EQ(zep::test::hexOf(d.loader.blocks()[0].data(), 20),
              "01 00 00 00 40 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00");
}

// The image has 0x10045 bytes: 0x10000 from offset 0x40, 5 from 0x10040, and the head of 0x40.
// Each chunk is written with code 1 and read back with code 0; the head goes last, after a 9, with
// code 3. The gauge is 64 * 100 / 65605 = 0, then 65600 * 100 / 65605 = 99, rounded down.
TEST_F(UsbRW, MemoryLoadWritesFromOffset64ThenTheHeadLast) {
    const UsbJobParams p = d.params(UsbMode::Dram, 0x10000 + 64 + 5);
    const UsbResult r = d.execute(p);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(blocksOf(d.loader), (Lines{"1 40 10000 0 0", "0 40 10000 0 0", "1 10040 5 0 0", "0 10040 5 0 0",
                                         "9 0 0 0 0", "3 0 40 0 0"}));
    EXPECT_EQ(d.memory(0, d.image.size()), d.image);
    // The gauge is set once a chunk is read back, at its address over the size.
    EXPECT_EQ(d.sink.events(), (Lines{"log LOG:USB Downloading...", "gauge 0", "gauge 99",
                                      "log LOG:Download Completely! Please Wait... "}));
    EXPECT_EQ(clock_.sleptMs, 60u);  // 30 ms before each read-back
    EXPECT_FALSE(d.pipes.isOpen());
}

// The sizes lie around the 64-byte head: up to 64 bytes there is no chunk and so no read-back, 65
// leaves one byte for address 0x40, and an empty image sends just the 9, without a code 3.
TEST_F(UsbRW, SmallMemoryImagesSendOnlyTheHead) {
    struct Case {
        std::size_t size;
        Lines blocks;
    } cases[] = {
        {1, {"9 0 0 0 0", "3 0 1 0 0"}},
        {64, {"9 0 0 0 0", "3 0 40 0 0"}},
        {65, {"1 40 1 0 0", "0 40 1 0 0", "9 0 0 0 0", "3 0 40 0 0"}},
        {0, {"9 0 0 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A fresh loader for each case, since the blocks and the memory of one case would
        // otherwise show in the next.
        UsbDownload local;
        const UsbJobParams p = local.params(UsbMode::Dram, c.size);
        EXPECT_TRUE(local.execute(p).ok);
        EXPECT_EQ(blocksOf(local.loader), c.blocks);
        EXPECT_EQ(local.memory(0, c.size), local.image);
    }
}

// The chunk is staged in the board's memory at 0x400000 with code 6 and read back with code 5
// before the erase, so a bad transfer is found while the flash still holds its old contents. Code
// 8 then burns from that memory.
TEST_F(UsbRW, FlashDownloadOfOneChunkStagesErasesBurnsAndSaysSo) {
    const UsbJobParams p = d.params(UsbMode::Flash, 0x10000);
    const UsbResult r = d.execute(p);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(blocksOf(d.loader), (Lines{"A 0 0 0 0", "6 400000 10000 0 0", "5 400000 10000 0 0", "7 0 0 0 0",
                                         "9 0 0 0 0", "8 400000 10000 0 0", "B 0 0 0 0", "9 0 0 0 0"}));
    EXPECT_EQ(d.flash(0, 0, d.image.size()), d.image);
    EXPECT_EQ(d.flash(0, 0x10000, 4), std::string(4, '\xFF'));
    // The watchdog is armed only after the burn has been announced, and disarmed before the gauge
    // moves on. The gauge reaches 100 twice: after the last burn and at the end of the job.
    EXPECT_EQ(d.sink.events(), (Lines{"log LOG:USB Downloading...", "log LOG:Please WAIT a few of minutes...",
                                      "gauge 0", "log LOG:Flash Erasing...", "log LOG:Start to burn flash...",
                                      "arm 5000", "disarm", "gauge 100", "gauge 100",
                                      "box Success|Download Successfully! ** Please RESET the board **|64",
                                      "log LOG:Download Completely! Please Wait... "}));
    EXPECT_EQ(clock_.sleptMs, 60u);  // before the read-back, before the burn
    EXPECT_FALSE(d.pipes.isOpen());
}

// The size leaves a last chunk of 3 bytes. A burn block holds the memory address, the length and
// the flash offset, so address and offset advance together by 0x10000. Staging fills half the
// gauge: 65536 * 50 / 131075 = 24, then 49. Burning counts from the start again: 65536 * 100 /
// 131075 = 49, then 99 and 100.
TEST_F(UsbRW, EachBurnTakesAtMostOneChunkAndTheGaugeNeverPasses100) {
    const std::size_t size = 0x20000 + 3;
    const UsbJobParams p = d.params(UsbMode::Flash, size);
    ASSERT_TRUE(d.execute(p).ok);
    Lines burns;
    // The first character is enough to pick the burns, as the codes of this download are single
    // hexadecimal digits.
    for (const std::string& b : blocksOf(d.loader))
        if (b[0] == '8') burns.push_back(b);
    EXPECT_EQ(burns, (Lines{"8 400000 10000 0 0", "8 410000 10000 10000 0", "8 420000 3 20000 0"}));
    EXPECT_EQ(d.flash(0, 0, size), d.image);
    // About 50 while staging, then from a small value again while burning.
    EXPECT_EQ(d.sink.only("gauge"),
              (Lines{"gauge 0", "gauge 24", "gauge 49", "gauge 49", "gauge 99", "gauge 100", "gauge 100"}));
}

// A flash length of 0x800000 is erased whole with code 7; the shorter one uses code C with the end
// address. The mode picks the target: 0 for Flash, 1 for ZP6670, sent in the first block.
TEST_F(UsbRW, EraseByEndAddressAndBurnTargetByMode) {
    struct Case {
        UsbMode mode;
        std::uint32_t flashLength;
        std::string target, erase;
        int burned;
    } cases[] = {
        {UsbMode::Flash, 0x800000, "A 0 0 0 0", "7 0 0 0 0", 0},
        {UsbMode::Flash, 0x200000, "A 0 0 0 0", "C 200000 0 0 0", 0},
        {UsbMode::ZP6670, 0x800000, "A 1 0 0 0", "7 0 0 0 0", 1},
        {UsbMode::ZP6670, 0x200000, "A 1 0 0 0", "C 200000 0 0 0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.erase + " target " + std::to_string(c.burned));
        UsbDownload local;
        // Old contents on both sides of the erase's end, on both targets.
        for (int t = 0; t < 2; ++t)
            std::fill(local.loader.flash(t).begin(), local.loader.flash(t).end(), 0x00);
        const UsbJobParams p = local.params(c.mode, 0x100, c.flashLength);
        ASSERT_TRUE(local.execute(p).ok);
        const Lines blocks = blocksOf(local.loader);
        // The blocks are looked up by position below: with one chunk, 0 is the target and 3 the
        // erase.
        ASSERT_EQ(blocks.size(), 8u);
        EXPECT_EQ(blocks[0], c.target);
        EXPECT_EQ(blocks[3], c.erase);
        EXPECT_EQ(local.flash(c.burned, 0, 0x100), local.image);
        // The last byte before 0x200000 must be erased in every case, the first one from there on
        // only by the whole erase.
        EXPECT_EQ(local.flash(c.burned, 0x1FFFFF, 1), "\xFF");
        EXPECT_EQ(local.flash(c.burned, 0x200000, 1),
                  c.flashLength == 0x800000 ? "\xFF" : std::string(1, '\0'));
        // The target that was not chosen keeps its zeros, so neither the erase nor the burn went
        // to the wrong flash.
        EXPECT_EQ(local.flash(1 - c.burned, 0, 1), std::string(1, '\0'));
    }
}

// Every failure ends with its box, without the completion line, with the pipes
// closed; blocks is what the loader took.
TEST_F(UsbRW, FailuresEndWithTheirBoxAndClosedPipes) {
    constexpr const char* kAccess = "box |Access Usb Device Failed Or Terminated By User!|16";
    // arrange sets the fault before the job starts; blocks counts the command blocks the loader
    // accepted, which shows how far the job came.
    struct Case {
        const char* name;
        UsbMode mode;
        void (*arrange)(sim::UsbLoader&);
        const char* box;
        std::size_t blocks;
    } cases[] = {
        {"device missing", UsbMode::Flash, [](sim::UsbLoader& l) { l.unplug(); },
         "box |Failed to open USB device|16", 0},
        // Transfer 0 is code 10's block, 1 code 6's, 2 its data.
        {"short command block", UsbMode::Flash, [](sim::UsbLoader& l) { l.faults().shortTransferAt = 1; },
         kAccess, 1},
        {"short data out", UsbMode::Flash, [](sim::UsbLoader& l) { l.faults().shortTransferAt = 2; }, kAccess,
         2},
        {"short read-back", UsbMode::Dram, [](sim::UsbLoader& l) { l.faults().shortTransferAt = 3; }, kAccess,
         2},
        {"five mismatches", UsbMode::Flash, [](sim::UsbLoader& l) { l.faults().badReadBacks = 5; },
         "box |Error: Checking the written buffer!|16", 11},
        // Ten blocks: code 10, three chunks staged and read back, the erase, code 9, the
        // first burn.
        {"gone while burning", UsbMode::Flash, [](sim::UsbLoader& l) { l.faults().goneAfterCommands = 10; },
         kAccess, 10},
        {"gone in the memory load", UsbMode::Dram,
         [](sim::UsbLoader& l) { l.faults().goneAfterCommands = 2; }, kAccess, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbDownload local;
        c.arrange(local.loader);
        // 0x20100 bytes make three chunks when staged for the flash. With five mismatches the job
        // ends at the first of them: the target block and five pairs of write and read-back, 11
        // blocks.
        const UsbJobParams p = local.params(c.mode, 0x20000 + 0x100);
        const UsbResult r = local.execute(p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(local.sink.only("box"), (Lines{c.box}));
        // The result carries the same text as the box, so a caller without a sink of its own still
        // learns the reason.
        EXPECT_EQ("box |" + r.failure + "|16", c.box);
        // The prefix matches the completion line but not the opening "LOG:USB Downloading...",
        // which a failed job may well have logged.
        EXPECT_EQ(local.sink.only("log LOG:Download"), Lines{});
        EXPECT_EQ(local.loader.blocks().size(), c.blocks);
        EXPECT_FALSE(local.pipes.isOpen());
    }
}

// Four bad read-backs are the most a chunk survives; the fifth try has to match.
// FailuresEndWithTheirBoxAndClosedPipes covers the fifth mismatch.
TEST_F(UsbRW, AReadBackIsTriedFiveTimes) {
    d.loader.faults().badReadBacks = 4;
    const UsbJobParams p = d.params(UsbMode::Flash, 0x10);
    ASSERT_TRUE(d.execute(p).ok);
    const Lines blocks = blocksOf(d.loader);
    // Blocks 1 to 10 are the five tries, after the target block and before the erase.
    const Lines staged(blocks.begin() + 1, blocks.begin() + 11);
    // Each try writes the chunk again before reading it back; it doesn't just repeat the read.
    for (std::size_t i = 0; i < staged.size(); ++i)
        EXPECT_EQ(staged[i], i % 2 == 0 ? "6 400000 10 0 0" : "5 400000 10 0 0") << i;
    EXPECT_EQ(blocks[11], "7 0 0 0 0");
    // One pause for each of the five read-backs and one before the burn: 180 ms.
    EXPECT_EQ(clock_.sleptMs, 5 * 30u + 30u);
    EXPECT_EQ(d.flash(0, 0, 0x10), d.image);
}

// Both a missing file and a folder must fail while reading the image, before the pipes are opened
// even once.
TEST_F(UsbRW, AnImageThatCannotBeReadOpensNoDevice) {
    const std::string name = d.dir.file("missing.bin");
    for (const std::string& file : {name, d.dir.path()}) {
        SCOPED_TRACE(file);
        UsbDownload local;
        // Filled in by hand, because params() would write a readable image.
        UsbJobParams p;
        p.mode = UsbMode::Flash;
        p.fileName = file;
        const UsbResult r = local.execute(p);
        EXPECT_FALSE(r.ok);
        // This is the job's only event, not even an opening log line, and its box has flags 0
        // where the other failures have 16.
        EXPECT_EQ(local.sink.events(), (Lines{"box |Error : Open File: " + file + "|0"}));
        EXPECT_EQ(local.pipes.opens(), 0);
    }
}

// Notes whether the pipes were open when each log line came.
class PipesWatchingSink final : public RecordingUsbSink {
public:
    explicit PipesWatchingSink(const SimUsbPipes& p) : pipes(p) {}
    void logLine(const std::string& line) override {
        // The state is taken during the call itself; asking after the job would find the pipes
        // closed for every line.
        RecordingUsbSink::logLine(line + (pipes.isOpen() ? " (open)" : " (closed)"));
    }
    // A reference, so the pipes have to outlive the sink; the test declares them first.
    const SimUsbPipes& pipes;
};

TEST_F(UsbRW, TheLastLineComesOnceThePipesAreClosed) {
    for (const UsbMode mode : {UsbMode::Dram, UsbMode::Flash}) {
        UsbDownload local;
        PipesWatchingSink sink(local.pipes);
        // The worker is built here directly because UsbDownload::execute() always reports to its
        // own sink.
        TUsbRW worker(local.pipes, local.params(mode, 0x80), sink);
        ASSERT_TRUE(worker.Execute().ok);
        const Lines logs = sink.only("log");
        EXPECT_EQ(logs.front(), "log LOG:USB Downloading... (open)");
        EXPECT_EQ(logs.back(), "log LOG:Download Completely! Please Wait...  (closed)");
    }
}

// On a clock that runs fast, with the worker on its thread.
class UsbRunner : public ::testing::Test {
protected:
    // The watchdog needs time that really passes, so these tests use a fast clock where the UsbRW
    // tests use one that never waits.
    void SetUp() override { previous_ = setClock(&clock_); }
    void TearDown() override { setClock(previous_); }
    FastClock clock_{1000};
    UsbDownload d;

private:
    Clock* previous_ = nullptr;
};

// The watchdog reports the stuck burn and ends it; the worker then sees a failed access and adds
// its own box. One arming shows that no second burn was tried.
TEST_F(UsbRunner, ABurnNeverTakenIsEndedByTheWatchdog) {
    d.loader.faults().burnNeverCompletes = true;
    UsbJobRunner runner(d.pipes);
    UsbResult r;
    ASSERT_TRUE(runner.run(d.params(UsbMode::Flash, 0x100), d.sink, nullptr, r));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(d.sink.only("box"), (Lines{"box Error|Fail to Write flash|16",
                                         "box |Access Usb Device Failed Or Terminated By User!|16"}));
    EXPECT_EQ(d.sink.only("arm"), (Lines{"arm 5000"}));
    EXPECT_FALSE(d.pipes.isOpen());
    EXPECT_FALSE(runner.running());
}

// Cancels on the first gauge, which comes while the first chunk is staged.
class CancellingSink final : public RecordingUsbSink {
public:
    // Set after construction, since the runner is created later than the sink; it must be in place
    // before the job starts.
    UsbJobRunner* runner = nullptr;
    // The cancel comes from within the worker's own call, so cancel() must return without waiting
    // for the job to end, or it would wait for itself.
    void setGauge(int percent) override {
        RecordingUsbSink::setGauge(percent);
        if (runner != nullptr) runner->cancel();
    }
};

TEST_F(UsbRunner, CancellingDuringStagingEndsWithTheAccessBox) {
    CancellingSink sink;
    UsbJobRunner runner(d.pipes);
    sink.runner = &runner;
    std::atomic<bool> done{false};
    UsbResult result;
    // Three chunks, so that work is left when the cancel comes at the first gauge.
    const UsbJobParams p = d.params(UsbMode::Flash, 0x30000);
    ASSERT_TRUE(runner.start(p, sink, [&](const UsbResult& r) {
        result = r;
        done.store(true);
    }));
    // At most one download at a time.
    EXPECT_FALSE(runner.start(p, sink, nullptr));
    // The callback writes to result and done, so the job must have ended before they are read or
    // go out of scope.
    runner.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sink.only("box"), (Lines{"box |Access Usb Device Failed Or Terminated By User!|16"}));
    // The gauge follows a chunk's read-back, so the first pair is complete. Neither a second chunk
    // nor the erase was sent, and the flash keeps its contents.
    EXPECT_EQ(blocksOf(d.loader), (Lines{"A 0 0 0 0", "6 400000 10000 0 0", "5 400000 10000 0 0"}));
    EXPECT_FALSE(d.pipes.isOpen());
}

TEST_F(UsbRunner, CallbacksCarryTheOutputAndTheEnd) {
    UsbJobRunner runner(d.pipes);
    // The callbacks run on the job's side while this thread goes on, so they share seen under a
    // lock; after join() the test reads it without one.
    std::mutex m;
    Lines seen;
    UsbCallbacks cb;
    cb.logLine = [&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(l);
    };
    cb.box = [&](const WorkerMessage& msg, unsigned flags) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(msg.caption + "|" + msg.text + "|" + std::to_string(flags));
    };
    std::atomic<bool> ok{false};
    cb.onDone = [&](const UsbResult& r) { ok.store(r.ok); };
    ASSERT_TRUE(runner.start(d.params(UsbMode::ZP6670, 0x40), std::move(cb)));
    runner.join();
    EXPECT_TRUE(ok.load());
    // Callbacks get the bare lines and messages; the "log" and "box" prefixes elsewhere come from
    // RecordingUsbSink.
    EXPECT_EQ(seen, (Lines{"LOG:USB Downloading...", "LOG:Please WAIT a few of minutes...",
                           "LOG:Flash Erasing...", "LOG:Start to burn flash...",
                           "Success|Download Successfully! ** Please RESET the board **|64",
                           "LOG:Download Completely! Please Wait... "}));
    // ZP6670 burns to target 1, so the image is looked for there.
    EXPECT_EQ(d.flash(1, 0, 0x40), d.image);
}

}  // namespace
}  // namespace zep::flash::test
