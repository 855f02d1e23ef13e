// Dumps against a board whose firmware prints all the while: the prints on the line
// when a dump begins are never taken for memory, a dump that gets no answer ends
// however much the firmware prints, and a dump cut short leaves the old file and puts
// what it read beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "e2e_fixture.h"
#include "regmem/dram_workers.h"

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;
using Bytes = std::vector<std::uint8_t>;

class PrintingBoard : public CliTest {
protected:
    int run(const std::vector<std::string>& words) {
        std::vector<std::string> args = boardWords();
        if (family_ == Family::ZP6630 || family_ == Family::ZP6640) args.insert(args.end(), {"--delay", "0"});
        args.insert(args.end(), words.begin(), words.end());
        return CliTest::run(args);
    }
    Bytes fileBytes(const std::string& name) {
        std::ifstream in(dir.file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // A pattern no print looks like, in DRAM at address, as the file holds it.
    Bytes fillDram(std::uint32_t address, std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
        board->withMemory([&](BoardMemory& m) {
            for (std::size_t i = 0; i < n; ++i) m.dram.write8(address + static_cast<std::uint32_t>(i), b[i]);
            return 0;
        });
        return b;
    }
};

struct PrintCase {
    const char* name;
    Family family;
    unsigned printRate;
    bool flood;
};
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class FastDumpWhilePrinting : public PrintingBoard, public ::testing::WithParamInterface<PrintCase> {};

// Every run finds the memory in the file, and the firmware prints again after it.
TEST_P(FastDumpWhilePrinting, TheFileIsTheMemoryEveryTime) {
    const PrintCase& c = GetParam();
    sim::BoardOptions o;
    o.pace = true;
    o.printRate = c.printRate;
    o.flood = c.flood;
    boot(c.family, o);
    const bool words = c.family == Family::ZP6610;
    const Bytes want = fillDram(0x10000, words ? 4096 : 20000);
    const std::vector<std::string> dump =
        words
            ? std::vector<std::string>{"dump", "--type", "DRAM", "10000", "1024", dir.file("q.bin"), "--fast"}
            : std::vector<std::string>{"--baud", "921600",          "dump",  "--type", "DRAM (BYTE)", "10000",
                                       "20000",  dir.file("q.bin"), "--fast"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(run(dump), 0) << err.str();
        ASSERT_EQ(fileBytes("q.bin"), want);
        EXPECT_FALSE(board->logStopped());
        std::remove(dir.file("q.bin").c_str());
    }
}

// clang-format off
const PrintCase kPrintCases[] = {
    {"Zp6610TwoLinesASecond", Family::ZP6610, 2, false},
    {"Zp6610Flood", Family::ZP6610, 0, true},
    {"Zp6630ThousandLinesASecond", Family::ZP6630, 1000, false},
    {"Zp6640Flood", Family::ZP6640, 0, true},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cases, FastDumpWhilePrinting, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fast dump stops the prints for its stream and leaves them as it found them,
// also when it is cancelled mid-stream: running, unless "stop log" was down.
TEST_F(PrintingBoard, AFastDumpLeavesThePrintsAsItFoundThem) {
    struct Case {
        bool userStopped, cancel;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << c.userStopped << c.cancel);
        sim::BoardOptions o;
        o.pace = true;
        o.printRate = 200;
        boot(Family::ZP6640, o);
        ASSERT_EQ(bringUp(), 0);
        if (c.userStopped) session->link().SendStopLog();
        ASSERT_TRUE(eventually([&] { return board->logStopped() == c.userStopped; }));
        regmem::DramWorker worker(session->link());
        regmem::FastDramJob job;
        job.kind = 4;
        job.length = c.cancel ? 100000 : 64;
        job.fileName = dir.file("p.bin");
        std::atomic<bool> done{false};
        regmem::DramResult result;
        regmem::DramCallbacks cb;
        cb.progress = [&](std::uint64_t p) {
            if (c.cancel && p > 1000) worker.stop();
        };
        cb.finished = [&](const regmem::DramResult& r) {
            result = r;
            done.store(true);
        };
        ASSERT_TRUE(worker.startFast(job, cb));
        for (int i = 0; i < 20000 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(done.load());
        worker.join();
        EXPECT_EQ(result.complete, !c.cancel);
        EXPECT_EQ(board->logStopped(), c.userStopped);
        session.reset();
        board->stop();
        std::remove(dir.file("p.bin").c_str());
        std::remove(dir.file("p.bin.partial").c_str());
    }
}

// The block read's answer arrives with its header garbled (one bit flipped): it is not
// taken for the answer, nothing is kept and the old file stays. No prints here, so
// that the header is the first byte the board sends.
TEST_F(PrintingBoard, Zp6610AHeaderThatIsNotTheBlockReadsIsNotTakenForMemory) {
    boot(Family::ZP6610);
    (void)fillDram(0x4000, 64);
    std::ofstream(dir.file("keep.bin")) << "precious";
    sim::LineFaults f;
    f.toHost.flipNext = 1;
    board->setFaults(f);
    EXPECT_EQ(run({"dump", "--type", "DRAM", "4000", "16", dir.file("keep.bin"), "--fast"}), 1);
    EXPECT_NE(err.str().find("Dram dump: the board's answer is not the block read's (header "),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find(" where 64 bytes were asked for); nothing was kept, and the file " +
                             dir.file("keep.bin") + " was left as it was."),
              std::string::npos)
        << err.str();
    EXPECT_EQ(fileBytes("keep.bin"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_TRUE(fileBytes("keep.bin.partial").empty());
}

// A request that never reaches the board while the firmware prints on: the dump
// ends after 2 s without a reply, keeps the old file and puts what it read beside it.
TEST_F(PrintingBoard, Zp6610RegisterDumpEndsWhenNoReplyComesWhateverIsPrinted) {
    sim::BoardOptions o;
    o.printRate = 200;
    boot(Family::ZP6610, o);
    const Bytes want = fillDram(0x10000, 512);
    std::ofstream(dir.file("r.bin")) << "old";
    std::thread dropper([&] {
        // After a few requests, one byte of the next one is lost on the line.
        for (int i = 0; i < 5000 && board->stats().commands < 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sim::LineFaults f;
        f.fromHost.dropNext = 1;
        board->setFaults(f);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"dump", "--type", "RISC  DRAM", "10000", "128", dir.file("r.bin")}), 1);
    dropper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(err.str().find("zeptool-cli: no reply from the board within 2000 ms after "), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("bytes read are in " + dir.file("r.bin.partial") + "; " + dir.file("r.bin") +
                             " was left as it was"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(fileBytes("r.bin"), (Bytes{'o', 'l', 'd'}));
    const Bytes got = fileBytes("r.bin.partial");
    ASSERT_GE(got.size(), 40u);
    ASSERT_LT(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

// A register dump interrupted (Ctrl-C, SIGTERM) while the firmware prints: the old
// file stays, the bytes read go to FILE.partial, and a second cut-short dump takes
// the next free name.
TEST_F(PrintingBoard, AnInterruptedRegisterDumpWritesFileDotPartial) {
    sim::BoardOptions o;
    o.pace = true;
    o.printRate = 50;
    boot(Family::ZP6620, o);
    const Bytes want = fillDram(0x8000, 4096);
    std::ofstream(dir.file("d.bin")) << "old";
    for (const char* partial : {"d.bin.partial", "d.bin.1.partial"}) {
        SCOPED_TRACE(partial);
        interrupted.store(false);
        std::thread stopper([&] {
            const std::uint64_t from = board->stats().commands;
            for (int i = 0; i < 5000 && board->stats().commands < from + 50; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            interrupted.store(true);
        });
        EXPECT_EQ(run({"dump", "--type", "DRAM (BYTE)", "8000", "4096", dir.file("d.bin")}), 1);
        stopper.join();
        EXPECT_NE(err.str().find("zeptool-cli: interrupted after "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("bytes read are in " + dir.file(partial) + "; "), std::string::npos)
            << err.str();
        EXPECT_EQ(fileBytes("d.bin"), (Bytes{'o', 'l', 'd'}));
        const Bytes got = fileBytes(partial);
        ASSERT_GT(got.size(), 0u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    }
}

}  // namespace
}  // namespace zep::e2e
