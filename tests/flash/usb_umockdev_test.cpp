// The download through the real libusb pipes, libusb itself talking to the virtual
// USB loader as an emulated device (umockdev): the device found by its ids, its
// bulk endpoints used as the two pipes, the flash model holding the image, and
// every injected fault ending with its box; and zeptool-cli usb-download in a
// process of its own the same way. Runs under umockdev-wrapper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "flash/usb_runner.h"
#include "platform/clock.h"
#include "platform/usbpipes_libusb.h"
#include "umockdev_loader.h"
#include "usb_fixture.h"

namespace zep::flash::test {
namespace {

using Lines = std::vector<std::string>;

// Each test gets its own emulated device, folder and sink. download() drives a whole job through
// the real pipes and the runner, and the test then looks into the loader model through
// device.with().
class UsbThroughLibusb : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing test bed
        // shows as this message and not as a failed download.
        ASSERT_TRUE(device.ready()) << "the emulated device is not in place (run under umockdev-wrapper)";
        // clock_ dies with the fixture, so the clock it replaces is kept for TearDown to put back;
        // otherwise later code would use a dangling pointer.
        previous_ = setClock(&clock_);
    }
    void TearDown() override { setClock(previous_); }

    // Writes a fresh image, keeps a copy in image for the comparison, and runs one job to its end.
    // The pipes and the runner are local, so each call opens the device anew and has let go of it
    // before the test inspects the model.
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
        // True means that the job was run, not that it succeeded: a failed download also returns
        // true here and tells its failure in r.
        EXPECT_TRUE(runner.run(p, to, nullptr, r));
        return r;
    }

    UmockdevLoader device;
    // The stuck burn ends only through the 5000 ms watchdog; a fast clock keeps that case short.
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
        // The comparison ends with the image, so the first flash byte behind it is checked
        // separately to be still erased.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), l.flash(0).begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        EXPECT_EQ(l.flash(0)[0x400000], 0xFF);
        // 0x400000 bytes are 64 chunks of 0x10000: one target block (A), a write and a read-back
        // for each chunk, the erase and a 9, 64 burns, then B and a 9, 197 in all.
        EXPECT_EQ(l.blocks().size(), 1u + 2 * 64 + 2 + 64 + 2);
        return 0;
    });
    EXPECT_EQ(sink.only("box"),
              (Lines{"box Success|Download Successfully! ** Please RESET the board **|64"}));
}

TEST_F(UsbThroughLibusb, MemoryLoadWithItsReadBacks) {
    // The size gives one full chunk from offset 0x40, a rest of 7 bytes at 0x10040, and the
    // 64-byte head, which is sent last with code 3.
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

// The image is a single chunk, so the job's blocks are A, 6, 5, 7, 9, 8, B, 9. Losing the device
// after four commands therefore strikes just after the erase. The stuck burn gives two boxes: the
// watchdog's, then the worker's own once its transfer has been ended.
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
            // The cases share one emulated device, so the model is replaced first: blocks, flash
            // contents and faults of the case before must not count in this one.
            l = sim::UsbLoader();
            c.arrange(l);
            return 0;
        });
        // A sink gathers events for as long as it lives, so every case needs its own to compare
        // the complete list of boxes.
        RecordingUsbSink local;
        const UsbResult r = download(UsbMode::Flash, 0x100, local);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(local.only("box"), c.boxes);
    }
}

TEST_F(UsbThroughLibusb, AnotherIdFindsNoDevice) {
    // Only the product id differs from the default one. The box stays general, while openReason
    // carries the ids as four hexadecimal digits each.
    const UsbResult r = download(UsbMode::Flash, 0x10, sink, 0x04B4, 0x1004);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.openReason, "no USB device 04B4:1004 is connected");
    EXPECT_EQ(sink.only("box"), (Lines{"box |Failed to open USB device|16"}));
}

// The program itself, in a process of its own: the emulation reaches it through the
// test bed's environment and the wrapper's preload, which it inherits.
class CliThroughLibusb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(device.ready()); }

    // Starts the program with its output and error streams sent to files in dir, and returns its
    // pid, or -1 when it could not be started. The caller has to collect it with waitExit().
    pid_t spawn(const std::vector<std::string>& words) {
        std::vector<std::string> args{ZEPTOOL_CLI_PROGRAM};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        // argv points into the strings of args, so it is filled only once args is complete; a
        // later insertion could move the strings.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The path is a temporary string; that is fine because posix_spawn_file_actions_addopen
        // copies it.
        posix_spawn_file_actions_addopen(&actions, 1, dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, ZEPTOOL_CLI_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Blocks until the program ends. A normal end gives its exit status, a signal 128 plus its
    // number (SIGINT: 130), and a failed wait -1.
    static int waitExit(pid_t pid) {
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid) return -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // Complete only after waitExit(), since the program writes the file while it runs.
    std::string out() { return zep::test::readFile(dir.file("out")); }
    std::string err() { return zep::test::readFile(dir.file("err")); }

    UmockdevLoader device;
    TempDir dir;
};

TEST_F(CliThroughLibusb, FourMegabytesThroughTheProgram) {
    const std::string image = imageOf(0x400000, 5);
    zep::test::writeFile(dir.file("fw.bin"), image);
    const pid_t pid = spawn({"usb-download", "--mode", "flash", dir.file("fw.bin")});
    // Stops at a failed start, because waitpid with -1 would wait for any child.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 0) << err();
    EXPECT_EQ(out(),
              "LOG:USB Downloading...\nLOG:Please WAIT a few of minutes...\nLOG:Flash Erasing...\n"
              "LOG:Start to burn flash...\nLOG:Download Completely! Please Wait... \n");
    // The box goes to the error stream as "caption: text", apart from the log lines on the output.
    EXPECT_EQ(err(), "Success: Download Successfully! ** Please RESET the board **\n");
    device.with([&](sim::UsbLoader& l) {
        EXPECT_TRUE(std::equal(image.begin(), image.end(), l.flash(0).begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        return 0;
    });
}

// With one chunk the fifth block is the 9 after the erase (A, 6, 5, 7, 9), and the burn comes
// next. The poll waits for it for at most 2000 pauses of 5 ms, about 10 seconds.
TEST_F(CliThroughLibusb, CtrlCDuringAStuckBurnEndsCleanly) {
    zep::test::writeFile(dir.file("fw.bin"), imageOf(0x100));
    device.with([](sim::UsbLoader& l) { return l.faults().burnNeverCompletes = true; });
    const pid_t pid = spawn({"usb-download", "--mode", "flash", dir.file("fw.bin")});
    // The pid must be a real one before the signal: kill with -1 would address every process the
    // user may signal.
    ASSERT_GT(pid, 0);
    // Once the erase has been taken the program is in the download (its handlers in
    // place) and about to hang in the burn.
    for (int i = 0; i < 2000 && device.with([](sim::UsbLoader& l) { return l.blocks().size(); }) < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGINT);
    // 1 is the program's own exit status; had the signal killed it, waitExit() would give 130.
    EXPECT_EQ(waitExit(pid), 1);
    // A box without a caption is printed as its text alone. The watchdog's "Fail to Write flash"
    // is absent, as the interrupt ended the burn before it.
    EXPECT_EQ(err(), "Access Usb Device Failed Or Terminated By User!\nzeptool-cli: interrupted\n");
    EXPECT_EQ(out().find("Download Completely"), std::string::npos);
}

}  // namespace
}  // namespace zep::flash::test
