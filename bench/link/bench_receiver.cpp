// Receiver throughput on a mixed stream: text and byte prints, replies to pending
// requests and stray bytes, fed in poll-sized chunks. Reported as bytes per second;
// the link's own need is 921600 baud, about 90 KB/s.
#include <benchmark/benchmark.h>

#include <random>

#include "link/link.h"

namespace {

class NullPort final : public zep::SerialPort {
public:
    zep::PortError open(const std::string&) override { return zep::PortError::None; }
    void close() override {}
    bool isOpen() const override { return true; }
    const std::string& device() const override { return name_; }
    zep::PortError setSpeed(std::uint32_t) override { return zep::PortError::None; }
    std::uint32_t speed() const override { return 115200; }
    zep::IoResult write(const std::uint8_t*, std::size_t n) override { return {n, zep::PortError::None}; }
    zep::IoResult writeByte(std::uint8_t) override { return {1, zep::PortError::None}; }
    zep::IoResult read(std::uint8_t*, std::size_t, int) override { return {}; }
    void purge() override {}
    std::size_t inQueue() override { return 0; }
    std::size_t outQueue() override { return 0; }

private:
    std::string name_;
};

// Every reply is answered by the next request: the observer sets the kind again.
std::vector<std::uint8_t> mixedStream(std::size_t packets) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> s;
    for (std::size_t i = 0; i < packets; ++i) {
        switch (i % 4) {
            case 0: {  // text print
                const std::size_t n = 20 + rng() % 60;
                s.push_back(0xB0);
                s.push_back(static_cast<std::uint8_t>(n));
                for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
                break;
            }
            case 1: {  // byte print with a 3-byte header
                const std::size_t n = 100 + rng() % 150;
                s.insert(s.end(), {0xE0, 0x00, static_cast<std::uint8_t>(n)});
                for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<std::uint8_t>(rng()));
                break;
            }
            case 2: {  // reply of 1, 2, 4 or 8 bytes
                const std::size_t n = std::size_t{1} << (rng() % 4);
                s.push_back(static_cast<std::uint8_t>(n));
                for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<std::uint8_t>(rng()));
                break;
            }
            default:  // stray bytes are only stray while nothing is pending: see the observer
                break;
        }
    }
    return s;
}

void BM_ReceiverMixedStream(benchmark::State& state) {
    NullPort port;
    zep::Settings settings;
    zep::link::Link link(zep::LendPort(port), settings);
    link.setChipKind(zep::link::ckZP6620);
    link.setReplyObserver([&link](const zep::link::ReplyEvent& e) {
        if (e.kind != zep::link::rkPrint) link.setPendingReply(zep::link::rkAccess);
    });
    std::vector<std::uint8_t> stream = mixedStream(4000);
    // Stray bytes at the front, seen while nothing is pending.
    std::vector<std::uint8_t> stray(512);
    for (std::size_t i = 0; i < stray.size(); ++i) stray[i] = static_cast<std::uint8_t>(i & 0x5F);

    for (auto _ : state) {
        link.ResetReceiver();
        link.cComReceiveData(stray.data(), stray.size());
        link.setPendingReply(zep::link::rkAccess);
        for (std::size_t i = 0; i < stream.size(); i += zep::link::kPollBufferSize) {
            const std::size_t n = std::min(zep::link::kPollBufferSize, stream.size() - i);
            link.cComReceiveData(stream.data() + i, n);
        }
        benchmark::ClobberMemory();
    }
    const double bytes =
        static_cast<double>(state.iterations()) * static_cast<double>(stream.size() + stray.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // How many 921600-baud lines (92160 bytes/s at 10 bits a byte) the receiver keeps up with.
    state.counters["x_line_rate"] = benchmark::Counter(bytes / 92160.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiverMixedStream);

}  // namespace

BENCHMARK_MAIN();
