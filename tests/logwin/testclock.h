// Moved to support/; kept for tests that still include it from here.
#pragma once
#include "../support/tempdir.h"
#include "../support/test_clock.h"
namespace logwin_test {
using zep::test::FixedClock, zep::test::localTime, zep::test::setWriteTime;
}  // namespace logwin_test
