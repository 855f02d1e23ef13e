/*
 * Turns a PortError into a fixed English phrase; the results are string literals, so callers may
 * keep the pointer and must not free it.
 */
#include "platform/serialport.h"

namespace zep {

const char* portErrorText(PortError e) {
    // Without a default label, compilers that check switches can warn when a new enumerator has no
    // text.
    switch (e) {
        case PortError::None:
            return "no error";
        case PortError::NotFound:
            return "device not found";
        case PortError::AccessDenied:
            return "permission denied";
        case PortError::Busy:
            return "device busy";
        case PortError::BadSpeed:
            return "speed not supported";
        case PortError::Closed:
            return "port closed";
        case PortError::HungUp:
            return "device hung up";
        case PortError::NotSerial:
            return "not a serial device";
        case PortError::UnknownScheme:
            return "unknown kind of port (use a device path such as /dev/ttyUSB0)";
        case PortError::Unsupported:
            return "not possible on this kind of port";
        case PortError::BadAddress:
            return "not HOST:PORT (rfc2217://HOST:PORT or socket://HOST:PORT)";
        case PortError::Unreachable:
            return "no server accepts the connection";
        case PortError::Io:
            return "I/O error";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which then reads as
    // a general error.
    return "I/O error";
}

}  // namespace zep
