// The main window's status line: the port and its device, the speed, the family
// and whether the board answered the latest request, so that a user sees at a
// glance what the tool talks to.
#pragma once

#include <cstdint>
#include <string>

#include "link/exchange.h"

namespace zep::app {

struct StatusFacts {
    std::string port;    // "COM1"; empty: no port in the list
    std::string device;  // "/dev/ttyUSB0"
    bool open = false;
    std::uint32_t speed = 0;
    std::string family;  // "ZP6610"
    link::BoardAnswer answer = link::BoardAnswer::NotAsked;
};

// "COM1 (/dev/pts/5) | 115200 baud | ZP6610 | the board answered"; a port that is not
// open says so in place of the answer.
std::string StatusLineText(const StatusFacts& f);

}  // namespace zep::app
