// COM port discovery against a made-up /dev and /sys: symlinks to pseudo-terminals.
#include "platform/comports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/serialport_termios.h"
#include "pty_pair.h"

namespace {

namespace fs = std::filesystem;
using zep::ComDevice;
using zep::DiscoverComDevices;
using zep::DiscoveryOptions;
using zep::test::PtyPair;
using Pins = std::vector<std::pair<std::string, std::string>>;

// Runs device discovery against a temporary tree that stands in for /dev and /sys, where each fake
// device is a symlink to a live pseudo-terminal. The helpers build the tree, a test calls
// DiscoverComDevices with its pins and the fixture's options, and the resulting list is compared
// by number, path and flags. The tests pin down the numbering order, the probing of busy and
// forbidden devices, and the parsing of pins. The ComNames tests need no tree and check the lookup
// from a COM name to a device and the permission message.
class ComPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and the counter separates tests
        // within one process. Clearing the folder first removes leftovers from an earlier run that
        // had the same id.
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() /
               ("zep-comports-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root / "dev");
        fs::create_directories(root / "sys");
        options.devDir = (root / "dev").string();
        options.sysfsRoot = (root / "sys").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // A device node at path backed by a fresh pseudo-terminal; returns its path.
    std::string device(const fs::path& path) {
        // The pair stays in ptys so that its master end remains open; closing it would hang up the
        // slave the symlink points to. Entries follow creation order, which lets tests reach a
        // pair by index or with back().
        ptys.push_back(std::make_unique<PtyPair>());
        EXPECT_TRUE(ptys.back()->ok());
        fs::create_symlink(ptys.back()->slavePath(), path);
        return path.string();
    }
    std::string dev(const std::string& name) { return device(root / "dev" / name); }
    // Writes the type file of a UART under the fake sysfs. Discovery can use it to tell a real
    // port from a phantom one without opening the device.
    void uartType(const std::string& name, int type) {
        fs::create_directories(root / "sys" / "class" / "tty" / name);
        std::ofstream(root / "sys" / "class" / "tty" / name / "type") << type << "\n";
    }
    std::string at(const std::string& name) const { return (root / "dev" / name).string(); }

    fs::path root;
    DiscoveryOptions options;
    std::vector<std::unique_ptr<PtyPair>> ptys;
};

struct Expect {
    int number;
    std::string device;  // relative to root
    bool usb;
    bool busy;
};

void expectEntries(const std::vector<ComDevice>& got, const fs::path& root, const std::vector<Expect>& want) {
    // A size mismatch leaves only this helper, not the calling test, and keeps the loop from
    // indexing past the end of got.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(got[i].number, want[i].number);
        EXPECT_EQ(got[i].device, (root / want[i].device).string());
        EXPECT_EQ(got[i].usbAdapter, want[i].usb);
        EXPECT_EQ(got[i].busy, want[i].busy);
        EXPECT_FALSE(got[i].accessDenied);
    }
}

TEST_F(ComPortsTest, PinsTakeTheirNumbersThenUsbAdaptersThenUarts) {
    // Created out of order on purpose: the suffix is compared as a number, so ttyUSB10 comes after
    // ttyUSB2, where a text sort would put it before.
    dev("ttyUSB10");
    dev("ttyUSB2");
    dev("ttyACM0");
    dev("ttyUSB0");
    dev("ttyS0");
    uartType("ttyS0", 4);
    device(root / "board");
    fs::create_symlink("/nonexistent-zep-device", root / "dev" / "ttyUSB7");  // unplugged
    dev("tty5");     // a virtual console, not a serial port
    dev("ttyUSBx");  // not a number
    dev("ttyS");     // no number

    // Pins claim 3, 5 and 7 first, and the rest fill the gaps: ttyUSB0, ttyUSB2 and ttyUSB10 get
    // 1, 2 and 4. The device of COM5 is absent, so it is not listed, yet its number stays reserved
    // and ttyS0 gets 6. A pinned device appears once, and its USB mark comes from the ",usb"
    // suffix, so ttyACM0 is listed without it.
    const Pins pins = {
        {"COM3", (root / "board").string() + ",usb"},
        {"com5", (root / "absent").string()},
        {"COM7", at("ttyACM0")},
    };
    expectEntries(DiscoverComDevices(pins, options), root,
                  {
                      {1, "dev/ttyUSB0", true, false},
                      {2, "dev/ttyUSB2", true, false},
                      {3, "board", true, false},
                      {4, "dev/ttyUSB10", true, false},
                      {6, "dev/ttyS0", false, false},
                      {7, "dev/ttyACM0", false, false},
                  });
}

TEST_F(ComPortsTest, HeldDevicesAreListedBusyAndPhantomUartsAreLeftOut) {
    zep::TermiosSerialPort holder;
    ASSERT_EQ(holder.open(dev("ttyUSB0")), zep::PortError::None);
    // Holds the device through flock alone, without the exclusive-open flag. The lock belongs to
    // this open file description, so a probe in the same process still conflicts with it.
    // O_NONBLOCK avoids waiting for a carrier, and O_NOCTTY keeps the terminal from becoming the
    // controlling one.
    int locked = ::open(dev("ttyUSB1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX | LOCK_NB), 0);
    dev("ttyS0");
    uartType("ttyS0", 0);  // listed by the kernel, no UART behind it
    dev("ttyS1");          // no sysfs entry: decided by opening it
    zep::TermiosSerialPort uartHolder;
    ASSERT_EQ(uartHolder.open(dev("ttyS2")), zep::PortError::None);
    uartType("ttyS2", 4);

    // Busy devices keep their place in the numbering, while the phantom ttyS0 uses up no number,
    // so ttyS1 follows directly as 3.
    expectEntries(DiscoverComDevices({}, options), root,
                  {
                      {1, "dev/ttyUSB0", true, true},
                      {2, "dev/ttyUSB1", true, true},
                      {3, "dev/ttyS1", false, false},
                      {4, "dev/ttyS2", false, true},
                  });

    // Probing closed what it opened and left the holders alone.
    EXPECT_FALSE(ptys[3]->slaveExclusive());  // ttyS1
    // Opening ttyS1 succeeds only if the probe left neither a lock nor the exclusive flag behind.
    zep::TermiosSerialPort again;
    EXPECT_EQ(again.open(at("ttyS1")), zep::PortError::None);
    EXPECT_EQ(again.open(at("ttyUSB0")), zep::PortError::Busy);
    EXPECT_TRUE(holder.isOpen());
    ::close(locked);
}

TEST_F(ComPortsTest, NumbersStopAtCom16) {
    // Eighteen adapters and one pin compete for sixteen numbers. With COM2 pinned, ttyUSB0 gets 1,
    // ttyUSB1 gets 3 and so on up to ttyUSB14 at 16; ttyUSB15 to ttyUSB17 are dropped.
    for (int i = 0; i < 18; ++i) dev("ttyUSB" + std::to_string(i));
    device(root / "board");
    auto got = DiscoverComDevices({{"COM2", (root / "board").string()}}, options);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0].device, at("ttyUSB0"));
    EXPECT_EQ(got[1].device, (root / "board").string());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(got[15].device, at("ttyUSB14"));
}

TEST_F(ComPortsTest, MalformedAndRepeatedPinsAreIgnored) {
    dev("ttyUSB0");
    const std::string a = device(root / "a");
    const std::string x = device(root / "x");
    // Only the seventh pin counts: blanks around the name, path and suffix are trimmed, and the
    // suffix matches in either case. After it, a repeated number and a repeated device both lose
    // to the first pin. The "(USB)" ending is refused here, although DeviceForComName accepts it.
    const Pins pins = {
        {"PORT1", x},
        {"COM0", x},
        {"COM17", x},
        {"COM3(USB)", x},
        {"COM", x},
        {"COM9", ""},
        {" COM2 ", "  " + a + " , USB "},
        {"COM2", x},
        {"COM4", a},
        {"com8", x + ",fast"},
    };
    expectEntries(DiscoverComDevices(pins, options), root,
                  {
                      {1, "dev/ttyUSB0", true, false},
                      {2, "a", true, false},
                  });
}

TEST_F(ComPortsTest, MissingDeviceFolderGivesOnlyThePins) {
    const std::string board = device(root / "board");
    options.devDir = (root / "no-such-dev").string();
    options.sysfsRoot = (root / "no-such-sys").string();
    EXPECT_TRUE(DiscoverComDevices({}, options).empty());
    // The pin keeps its number 4 even though 1 to 3 are free.
    expectEntries(DiscoverComDevices({{"COM4", board}}, options), root, {{4, "board", false, false}});
}

TEST_F(ComPortsTest, DeviceTheUserMayNotOpenIsKeptAndMarked) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens every device";
    dev("ttyUSB0");
    // chmod follows to the slave itself, and mode 0 denies even the owner, so the probe's open
    // fails on permissions rather than as busy.
    ASSERT_EQ(::chmod(ptys.back()->slavePath().c_str(), 0), 0);
    auto got = DiscoverComDevices({}, options);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].accessDenied);
    EXPECT_FALSE(got[0].busy);
}

TEST(ComNames, ResolveToTheEntrysDevice) {
    const std::vector<ComDevice> entries = {
        {1, "/dev/ttyUSB0", true, false, false},
        {3, "/dev/ttyS0", false, false, false},
        {12, "/dev/ttyACM1", true, true, false},
    };
    // Case, outer blanks and a "(USB)" suffix are tolerated. Leading zeros are not: COM03 finds
    // nothing although entry 3 exists. A bare number or a device path is no COM name either, even
    // when an entry has it.
    const struct {
        const char* name;
        const char* device;  // nullptr: no entry
    } cases[] = {
        {"COM1", "/dev/ttyUSB0"},
        {"com3", "/dev/ttyS0"},
        {" Com12 ", "/dev/ttyACM1"},
        {"COM1(USB)", "/dev/ttyUSB0"},
        {"com12(usb)", "/dev/ttyACM1"},
        {"COM2", nullptr},
        {"COM03", nullptr},
        {"COM0", nullptr},
        {"COM", nullptr},
        {"COMx", nullptr},
        {"3", nullptr},
        {"", nullptr},
        {"COM123", nullptr},
        {"/dev/ttyS0", nullptr},
        {"(USB)", nullptr},
        {"COM1 (USB) x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = zep::DeviceForComName(c.name, entries);
        if (c.device) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.device);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

TEST(ComNames, AccessDeniedMessageNamesTheDeviceAndTheGroup) {
    EXPECT_EQ(zep::AccessDeniedMessage("/dev/ttyUSB0"),
              "Permission denied opening /dev/ttyUSB0. Add your user to the dialout group "
              "(sudo usermod -aG dialout $USER) and log in again.");
}

}  // namespace

// URL pins skip the existence check that drops a pinned path with no device. The ",usb" suffix is
// cut from the address and sets the flag, and even a scheme no transport serves stays in the list;
// it is the later open that reports it.
TEST_F(ComPortsTest, PinnedUrlsAreListedWithoutAProbe) {
    options.devDir = (root / "no-such-dev").string();
    options.sysfsRoot = (root / "no-such-sys").string();
    const auto got = DiscoverComDevices(
        {{"COM2", "rfc2217://127.0.0.1:4000,usb"}, {"COM3", "socket://board:23"}, {"COM4", "ftp://x"}},
        options);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].number, 2);
    EXPECT_EQ(got[0].device, "rfc2217://127.0.0.1:4000");
    EXPECT_TRUE(got[0].usbAdapter);
    EXPECT_EQ(got[1].device, "socket://board:23");
    EXPECT_EQ(got[2].device, "ftp://x");
    for (const ComDevice& d : got) EXPECT_FALSE(d.busy || d.accessDenied) << d.device;
}
