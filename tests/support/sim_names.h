// The virtual board's families as the tests name and print them: "ZP6620".
#pragma once

#include <ostream>
#include <string>

#include "family.h"

namespace zep::test {

inline std::string familyName(zep::sim::Family f) { return "ZP" + std::to_string(zep::sim::familyNumber(f)); }

}  // namespace zep::test

namespace zep::sim {

inline void PrintTo(Family f, std::ostream* os) { *os << zep::test::familyName(f); }

}  // namespace zep::sim
