// Ports by name: the one place that knows which transport a device string names.
// The link asks the factory for the port of every device it is pointed at, so a
// new transport is added here (and as a SerialPort of its own) without touching
// the link, the workers or the windows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serialport.h"

namespace zep {

// What a device string names: a local serial device ("/dev/ttyUSB0", a pty), or a
// line reached over the network ("rfc2217://host:port", a telnet server with the
// serial-port option; "socket://host:port", raw bytes over TCP). Anything else with
// a "scheme://" in front is unknown.
enum class Transport { Device, Rfc2217, Socket, Unknown };
Transport TransportOf(std::string_view device);

// The port for a device string. Every device string gets a port: one of an unknown
// scheme fails its open with PortError::UnknownScheme, and a network port whose
// address is not HOST:PORT with PortError::BadAddress, so the caller reports it as
// any other open failure.
// Why no port can serve device: None when one can, UnknownScheme, or BadAddress.
PortError TransportError(std::string_view device);
// "Unable to open <device>: <why>." for such a device.
std::string UnservedPortMessage(const std::string& device);

using PortFactory = std::function<std::unique_ptr<SerialPort>(const std::string& device)>;
std::unique_ptr<SerialPort> MakeSerialPort(const std::string& device);

// A factory that lends the one port given, whatever the device (the tests' fake
// port, a bench's own port). The port must outlive what the factory hands out.
PortFactory LendPort(SerialPort& port);

}  // namespace zep
