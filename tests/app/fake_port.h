// Moved to support/; kept for tests that still include it from here.
#pragma once
#include "../support/fake_port.h"
namespace zep::app::test {
using zep::test::FakePort;
}  // namespace zep::app::test
