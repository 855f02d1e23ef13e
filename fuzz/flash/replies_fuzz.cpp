// Arbitrary loader replies to whole flash jobs: the first bytes choose the job and
// its options, the rest is what the board answers. When the replies run out the
// port fails, so every job ends; none may crash or hang, and a backup never leaves
// its file half-written: a failed one leaves the old file as it was, a finished one
// holds exactly the range asked for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "flash/flashrw.h"
#include "platform/clock.h"

namespace {

class ReplyPort final : public zep::SerialPort {
public:
    ReplyPort(const std::uint8_t* d, std::size_t n) : data_(d), size_(n) {}
    zep::PortError open(const std::string&) override { return zep::PortError::None; }
    void close() override {}
    bool isOpen() const override { return true; }
    const std::string& device() const override { return name_; }
    zep::PortError setSpeed(std::uint32_t b) override {
        speed_ = b;
        return zep::PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }
    zep::IoResult write(const std::uint8_t*, std::size_t n) override { return {n, zep::PortError::None}; }
    zep::IoResult writeByte(std::uint8_t) override { return {1, zep::PortError::None}; }
    zep::IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        if (pos_ >= size_) return {0, zep::PortError::HungUp};
        // Replies come in small uneven pieces.
        std::size_t n = 1 + data_[pos_] % 7;
        if (n > max) n = max;
        if (n > size_ - pos_) n = size_ - pos_;
        for (std::size_t i = 0; i < n; ++i) buf[i] = data_[pos_ + i];
        pos_ += n;
        return {n, zep::PortError::None};
    }
    void purge() override {}
    std::size_t inQueue() override { return size_ - pos_; }
    std::size_t outQueue() override { return 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0;
    std::string name_ = "fuzz";
    std::uint32_t speed_ = 115200;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NullSink final : public zep::flash::FlashSink {
public:
    void logLine(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static zep::FastClock fast(1000000000);
    zep::setClock(&fast);
    static const zep::flash::ChipDatabase chips;
    static const std::string image = [] {
        const std::string path = "/tmp/zep_fuzz_image.bin";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            for (int i = 0; i < 1000; ++i) std::fputc(i % 3 == 0 ? 0xFF : i & 0xFF, f);
            std::fclose(f);
        }
        return path;
    }();
    const std::uint8_t a = data[0], b = data[1];
    zep::flash::FlashJobParams p;
    p.chipKind = static_cast<zep::link::ChipKind>(1 + a % 4);
    p.highSpeed = (a & 0x04) != 0;
    p.handshake = (a & 0x08) != 0;
    p.verify = (a & 0x10) == 0;
    p.serialFlash = (a & 0x20) != 0;
    p.direct = (a & 0x40) != 0;
    p.bridge = (a & 0x80) != 0;
    p.partialErase = (b & 0x01) != 0;
    p.endAddress = 0x4000;
    p.cppmKeyNo = (b & 0x02) != 0 ? 1 : 0;
    // One backup file per process, so that parallel fuzzing jobs keep to their own.
    static const std::string backupFile = "/tmp/zep_fuzz_backup_" + std::to_string(::getpid()) + ".bin";
    static const std::string oldBackup = "the backup from before";
    const bool backup = (b >> 2) % 4 == 0;
    switch ((b >> 2) % 4) {
        case 0:
            p.kind = zep::flash::FlashJobKind::Backup;
            p.fileName = backupFile + ";0:3000";
            if (std::FILE* f = std::fopen(backupFile.c_str(), "wb")) {
                std::fputs(oldBackup.c_str(), f);
                std::fclose(f);
            }
            break;
        case 1:
            p.kind = zep::flash::FlashJobKind::Identify;
            break;
        case 2:
            p.kind = zep::flash::FlashJobKind::Erase;
            break;
        default:
            p.fileName = image;
            break;
    }
    ReplyPort port(data + 2, size - 2);
    NullSink sink;
    zep::flash::FlashRW worker(port, chips, p, sink);
    const zep::flash::FlashResult r = worker.Execute();
    if (backup) {
        const std::string after = fileText(backupFile);
        if (r.ok() ? after.size() != 3000 : after != oldBackup) std::abort();
        std::remove((backupFile + ".partial").c_str());
    }
    return 0;
}
