// The Register Access facts of each family row, restated as the
// families differ: the RISC map and shared memory of the ZP6610, the 8032 symbols of
// the ZP6630 and ZP6640, the register-type selector of the ZP6630's 8032 XDATA.
#include <gtest/gtest.h>

#include "link/family.h"
#include "regmem/regrows.h"
#include "support/params.h"

namespace zep::regmem::test {

using link::ChipKind;
using link::Family;
using link::FamilyRow;
namespace {

// Checks each chip family's register facts against a hand-written table, one RegCase per family.
// The parameterized test looks up the register row and the link row by chip kind, compares the
// register row field by field, then probes its two type predicates over a range of types. The
// expected masks and the selector type drive those probes too, so a wrong table value fails both
// the field check and the probe.
struct RegCase {
    const char* label;
    ChipKind kind;
    DottedAddress dotted;
    bool riscMap;
    bool symbols8032;
    bool nameCheck;
    std::uint32_t pickReadTypes;
    bool regTypeBox;
    int regTypeOn;
    bool normalBitsAsBytes;
    std::uint32_t answeredWrites;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RegCase.
// The two masks are wrapped to print as hex.
void PrintTo(const RegCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.label, c.kind, c.dotted, c.riscMap, c.symbols8032, c.nameCheck,
                                 zep::test::Hex{c.pickReadTypes}, c.regTypeBox, c.regTypeOn,
                                 c.normalBitsAsBytes, zep::test::Hex{c.answeredWrites});
}

class RegFacts : public ::testing::TestWithParam<RegCase> {};

TEST_P(RegFacts, SayWhatTheFamilyDoes) {
    const RegCase& c = GetParam();
    const FamilyRow& f = Family(c.kind);
    const RegRow& r = RegRowOf(c.kind);
    EXPECT_EQ(r.dotted, c.dotted);
    EXPECT_EQ(r.riscMap, c.riscMap);
    EXPECT_EQ(r.symbols8032, c.symbols8032);
    EXPECT_EQ(r.nameCheck, c.nameCheck);
    EXPECT_EQ(r.pickReadTypes, c.pickReadTypes);
    EXPECT_EQ(r.regTypeBox, c.regTypeBox);
    EXPECT_EQ(r.regTypeOn, c.regTypeOn);
    EXPECT_EQ(r.normalBitsAsBytes, c.normalBitsAsBytes);
    EXPECT_EQ(r.answeredWrites, c.answeredWrites);
    // The selector's type is where the request builder's codes 71 and 72 are offered.
    EXPECT_EQ(f.regTypeSelector, c.regTypeOn >= 0);
    // Starts at -1 because regTypeOn uses -1 for no type: asking a row for type -1 must still give
    // false.
    for (int type = -1; type <= 12; ++type) {
        EXPECT_EQ(r.offersRegType(type), c.regTypeOn >= 0 && type == c.regTypeOn) << "type " << type;
        // Bit n of the mask stands for type n: 0x21 accepts types 0 and 5, 0x2 only type 1. The
        // sign test comes first because shifting by -1 is undefined.
        EXPECT_EQ(r.pickReads(type), type >= 0 && ((c.pickReadTypes >> type) & 1u) != 0) << "type " << type;
    }
}

// Values fill RegCase by position, and swapped neighbouring bools would still compile. ZP6640 has
// regTypeBox set with regTypeOn -1, so the two facts are independent.
INSTANTIATE_TEST_SUITE_P(Families, RegFacts,
                         ::testing::Values(RegCase{"ZP6610", ChipKind::ZP6610, DottedAddress::ShareMemoryByte,
                                                   true, false, true, 0x2, false, -1, false, 0x104},
                                           RegCase{"ZP6620", ChipKind::ZP6620, DottedAddress::PageByte, false,
                                                   false, false, 0x21, false, -1, false, 0},
                                           RegCase{"ZP6630", ChipKind::ZP6630, DottedAddress::ByteBit, false,
                                                   true, true, 0x21, true, 0, false, 0},
                                           RegCase{"ZP6640", ChipKind::ZP6640, DottedAddress::ByteBit, false,
                                                   true, true, 0x21, true, -1, true, 0}),
                         [](const ::testing::TestParamInfo<RegCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace zep::regmem::test
