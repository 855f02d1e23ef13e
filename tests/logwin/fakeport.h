// Moved to support/; kept for tests that still include it from here. The Log window
// tests' port starts open, as the frame leaves it.
#pragma once
#include "../support/fake_port.h"
namespace logwin_test {
struct FakePort : zep::test::FakePort {
    FakePort() : zep::test::FakePort(Open) {}
};
}  // namespace logwin_test
