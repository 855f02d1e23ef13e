// Ports by name: the factory picks the transport from the device string, and a
// string no transport serves gives a port whose open says why.
#include "platform/portfactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_pair.h"

namespace zep {
namespace {

TEST(PortFactory, TheDeviceStringNamesTheTransport) {
    struct Case {
        const char* device;
        Transport transport;
    };
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0", Transport::Device},
        {"", Transport::Device},
        {"ttyS0", Transport::Device},
        {"/tmp/a://b", Transport::Device},  // "://" inside a path is no scheme
        {"./x://y", Transport::Device},
        {"rfc2217://127.0.0.1:4000", Transport::Rfc2217},
        {"socket://board:23", Transport::Socket},
        {"RFC2217://h:1", Transport::Unknown},  // schemes are taken as written
        {"ftp://h:1", Transport::Unknown},
        {"x+y.z-1://h", Transport::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(TransportOf(c.device), c.transport) << c.device;
}

TEST(PortFactory, AStringNoTransportServesNeverOpensAndSaysWhy) {
    struct Case {
        const char* device;
        PortError error;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"ftp://h:1", PortError::UnknownScheme,
         "Unable to open ftp://h:1: unknown kind of port (use a device path such as /dev/ttyUSB0)."},
        {"rfc2217://h", PortError::BadAddress,
         "Unable to open rfc2217://h: not HOST:PORT (rfc2217://HOST:PORT or socket://HOST:PORT)."},
        {"socket://h:70000", PortError::BadAddress,
         "Unable to open socket://h:70000: not HOST:PORT (rfc2217://HOST:PORT or socket://HOST:PORT)."},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SerialPort> port = MakeSerialPort(c.device);
        ASSERT_TRUE(port);
        EXPECT_EQ(TransportError(c.device), c.error);
        EXPECT_EQ(port->open(c.device), c.error) << c.device;
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(port->device(), c.device);
        EXPECT_EQ(port->write(reinterpret_cast<const std::uint8_t*>("x"), 1).error, PortError::Closed);
        // The speed is kept for the next open, as a closed port keeps it (a socket://
        // line has the server's speed only).
        if (TransportOf(c.device) != Transport::Socket) {
            EXPECT_EQ(port->setSpeed(460800), PortError::None);
            EXPECT_EQ(port->speed(), 460800u);
        }
        EXPECT_EQ(UnservedPortMessage(c.device), c.message);
    }
    EXPECT_EQ(TransportError("/dev/ttyUSB0"), PortError::None);
    EXPECT_EQ(TransportError("rfc2217://[::1]:2000"), PortError::None);
}

TEST(PortFactory, ADevicePathGetsATermiosPortAndALentPortIsTheOneGiven) {
    test::PtyPair pty;
    std::unique_ptr<SerialPort> port = MakeSerialPort(pty.slavePath());
    ASSERT_EQ(port->open(pty.slavePath()), PortError::None);
    EXPECT_TRUE(port->isOpen());

    const PortFactory lend = LendPort(*port);
    std::unique_ptr<SerialPort> lent = lend("ftp://anything");
    EXPECT_TRUE(lent->isOpen());
    EXPECT_EQ(lent->device(), pty.slavePath());
    lent->close();
    EXPECT_FALSE(port->isOpen());
}

}  // namespace
}  // namespace zep
