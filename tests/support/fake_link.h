// A link on the fake port, opened as the frame opens it at start-up.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "support/fake_port.h"

namespace zep::test {

// One COM entry, selected and open at 115200 for the family, the first two poll ticks
// run (a quiet line: the first finds the receiver's place, the second, once the line
// has been quiet long enough, confirms it)
// and the port's record cleared. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
inline void OpenLinkOnFakePort(link::Link& link, FakePort& port, link::ChipKind kind) {
    link.EnumerateComPorts([] {
        return std::vector<link::ComDevice>{{1, "/dev/ttyFAKE0", false, false, false}};
    });
    link.setChipKind(kind);
    ASSERT_TRUE(link.SelectComPort(0));
    ASSERT_TRUE(link.tmPollTimer());
    zep::clock().sleepMs(static_cast<std::uint32_t>(link::Link::kConfirmQuietMs));
    ASSERT_TRUE(link.tmPollTimer());
    port.clearRecord();
}

}  // namespace zep::test
