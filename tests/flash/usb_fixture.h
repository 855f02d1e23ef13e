// A USB download against the virtual board's USB loader, in-process: an image in a
// temporary folder, the loader behind the tool's pipes, and a sink that notes every
// call in order.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "flash/usbrw.h"
#include "platform/dialogs.h"
#include "support/sim_usb_pipes.h"
#include "support/tempdir.h"
#include "usb_loader.h"

namespace zep::flash::test {

using zep::test::SimUsbPipes;
using zep::test::TempDir;

// Every call of the worker as one line: "log LOG:...", "box CAPTION|TEXT|flags",
// "gauge N", "arm MS", "disarm".
class RecordingUsbSink : public UsbSink {
public:
    void logLine(const std::string& line) override { note("log " + line); }
    void usbMessage(const WorkerMessage& m, unsigned flags) override {
        note("box " + m.caption + "|" + m.text + "|" + std::to_string(flags));
    }
    void setGauge(int percent) override { note("gauge " + std::to_string(percent)); }
    void armWatchdog(std::uint32_t ms) override { note("arm " + std::to_string(ms)); }
    void disarmWatchdog() override { note("disarm"); }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The events that begin with prefix.
    std::vector<std::string> only(const std::string& prefix) {
        std::vector<std::string> v;
        for (const std::string& e : events())
            if (e.rfind(prefix, 0) == 0) v.push_back(e);
        return v;
    }

protected:
    void note(std::string e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// An image whose every byte differs from its neighbours' and from the erased 0xFF
// over a long stretch, so that a misplaced chunk shows.
inline std::string imageOf(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) & 0x7F);
    }
    return s;
}

// A command block as "code a1 a2 a3 w4", each word in hexadecimal, read little-endian.
inline std::string blockText(const std::array<std::uint8_t, 20>& b) {
    std::string s;
    for (int w = 0; w < 5; ++w) {
        const unsigned v =
            b[w * 4] | b[w * 4 + 1] << 8 | b[w * 4 + 2] << 16 | static_cast<unsigned>(b[w * 4 + 3]) << 24;
        char t[12];
        std::snprintf(t, sizeof t, w ? " %X" : "%X", v);
        s += t;
    }
    return s;
}

inline std::vector<std::string> blocksOf(const sim::UsbLoader& loader) {
    std::vector<std::string> v;
    for (const auto& b : loader.blocks()) v.push_back(blockText(b));
    return v;
}

struct UsbDownload {
    TempDir dir;
    sim::UsbLoader loader;
    SimUsbPipes pipes{loader};
    RecordingUsbSink sink;
    std::string image;

    UsbJobParams params(UsbMode mode, std::size_t size, std::uint32_t flashLength = 0x800000) {
        image = imageOf(size);
        zep::test::writeFile(dir.file("image.bin"), image);
        UsbJobParams p;
        p.mode = mode;
        p.fileName = dir.file("image.bin");
        p.flashLength = flashLength;
        return p;
    }
    UsbResult execute(const UsbJobParams& p) {
        TUsbRW worker(pipes, p, sink);
        return worker.Execute();
    }
    std::string memory(std::uint32_t address, std::size_t n) {
        std::string s(n, '\0');
        loader.memory().read(address, reinterpret_cast<std::uint8_t*>(s.data()), n);
        return s;
    }
    std::string flash(int target, std::uint32_t offset, std::size_t n) {
        const auto& f = loader.flash(target);
        return std::string(f.begin() + offset, f.begin() + offset + static_cast<long>(n));
    }
};

constexpr unsigned kErrorBox = mb::Ok | mb::IconError;

}  // namespace zep::flash::test
