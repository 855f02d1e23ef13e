// Moved to support/; kept for tests that still include it from here.
#pragma once
#include "../support/tempdir.h"
using zep::test::FileSizeLimit, zep::test::readFile, zep::test::TempDir, zep::test::writeFile;
