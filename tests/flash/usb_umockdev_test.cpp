// The download through the real libusb pipes, libusb itself talking to the virtual
// USB loader as an emulated device (umockdev): the device found by its ids, its
// bulk endpoints used as the two pipes, the flash model holding the image, and
// every injected fault ending with its box. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include "flash/usb_runner.h"
#include "platform/clock.h"
#include "platform/usbpipes_libusb.h"
#include "umockdev_loader.h"
#include "usb_fixture.h"

namespace zep::flash::test {
namespace {

using Lines = std::vector<std::string>;

class UsbThroughLibusb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.ready()) << "the emulated device is not in place (run under umockdev-wrapper)";
        previous_ = setClock(&clock_);
    }
    void TearDown() override { setClock(previous_); }

    UsbResult download(UsbMode mode, std::size_t size, RecordingUsbSink& to, std::uint32_t vid = 0x04B4,
                       std::uint32_t pid = 0x8613) {
        image = imageOf(size, 11);
        zep::test::writeFile(dir.file("fw.bin"), image);
        UsbJobParams p;
        p.mode = mode;
        p.fileName = dir.file("fw.bin");
        LibusbPipes pipes(static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid));
        UsbJobRunner runner(pipes);
        UsbResult r;
        EXPECT_TRUE(runner.run(p, to, nullptr, r));
        return r;
    }

    UmockdevLoader device;
    FastClock clock_{1000};
    TempDir dir;
    RecordingUsbSink sink;
    std::string image;

private:
    Clock* previous_ = nullptr;
};

TEST_F(UsbThroughLibusb, FourMegabytesGoIntoTheFlashModel) {
    const UsbResult r = download(UsbMode::Flash, 0x400000, sink);
    ASSERT_TRUE(r.ok) << r.failure << " " << r.openReason;
    device.with([&](sim::UsbLoader& l) {
        EXPECT_TRUE(std::equal(image.begin(), image.end(), l.flash(0).begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        EXPECT_EQ(l.flash(0)[0x400000], 0xFF);
        EXPECT_EQ(l.blocks().size(), 1u + 2 * 64 + 2 + 64 + 2);
        return 0;
    });
    EXPECT_EQ(sink.only("box"),
              (Lines{"box Success|Download Successfully! ** Please RESET the board **|64"}));
}

TEST_F(UsbThroughLibusb, MemoryLoadWithItsReadBacks) {
    const UsbResult r = download(UsbMode::Dram, 0x10000 + 64 + 7, sink);
    ASSERT_TRUE(r.ok) << r.failure << " " << r.openReason;
    device.with([&](sim::UsbLoader& l) {
        std::string mem(image.size(), '\0');
        l.memory().read(0, reinterpret_cast<std::uint8_t*>(mem.data()), mem.size());
        EXPECT_EQ(mem, image);
        EXPECT_EQ(blocksOf(l), (Lines{"1 40 10000 0 0", "0 40 10000 0 0", "1 10040 7 0 0", "0 10040 7 0 0",
                                      "9 0 0 0 0", "3 0 40 0 0"}));
        return 0;
    });
}

TEST_F(UsbThroughLibusb, InjectedFaultsEndWithTheirBox) {
    struct Case {
        const char* name;
        void (*arrange)(sim::UsbLoader&);
        Lines boxes;
    } cases[] = {
        {"short transfer",
         [](sim::UsbLoader& l) { l.faults().shortTransferAt = 1; },
         {"box |Access Usb Device Failed Or Terminated By User!|16"}},
        {"read-back differs",
         [](sim::UsbLoader& l) { l.faults().badReadBacks = 5; },
         {"box |Error: Checking the written buffer!|16"}},
        {"device goes away",
         [](sim::UsbLoader& l) { l.faults().goneAfterCommands = 4; },
         {"box |Access Usb Device Failed Or Terminated By User!|16"}},
        {"burn never completes",
         [](sim::UsbLoader& l) { l.faults().burnNeverCompletes = true; },
         {"box Error|Fail to Write flash|16", "box |Access Usb Device Failed Or Terminated By User!|16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.with([&](sim::UsbLoader& l) {
            l = sim::UsbLoader();
            c.arrange(l);
            return 0;
        });
        RecordingUsbSink local;
        const UsbResult r = download(UsbMode::Flash, 0x100, local);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(local.only("box"), c.boxes);
    }
}

TEST_F(UsbThroughLibusb, AnotherIdFindsNoDevice) {
    const UsbResult r = download(UsbMode::Flash, 0x10, sink, 0x04B4, 0x1004);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.openReason, "no USB device 04B4:1004 is connected");
    EXPECT_EQ(sink.only("box"), (Lines{"box |Failed to open USB device|16"}));
}

}  // namespace
}  // namespace zep::flash::test
