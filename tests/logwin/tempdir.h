// Moved to support/; kept for tests that still include it from here.
#pragma once
#include "../support/tempdir.h"
namespace logwin_test {
using zep::test::readFile, zep::test::TempDir, zep::test::writeFile;
}  // namespace logwin_test
