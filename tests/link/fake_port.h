// Moved to support/; kept for tests that still include it from here.
#pragma once
#include "../support/fake_port.h"
#include "../support/test_clock.h"
namespace zep::link::test {
using zep::test::Bytes, zep::test::FakePort, zep::test::hexOf, zep::test::RecordingClock;
}  // namespace zep::link::test
