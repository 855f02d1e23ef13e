// The ZP6610 firmware's hardware-information requests: 00 20 and up to six data
// bytes sent as they are, answered with four raw bytes.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "platform/clock.h"

namespace zepsimtest {
namespace {

using zep::sim::Family;

struct HwCase {
    const char* label;
    Bytes request;
    Bytes answer;
};

class HwInfoRequests : public BoardTest, public ::testing::WithParamInterface<HwCase> {};

TEST_P(HwInfoRequests, AreAnsweredWithFourBytes) {
    const HwCase& c = GetParam();
    boot(Family::ZP6610);
    host.write(c.request);
    EXPECT_EQ(host.read(4, 2000), c.answer);
    EXPECT_EQ(host.drain(50), Bytes{});
    // The request is no register write: register 0 keeps its value, and the line
    // goes on taking pairs afterwards.
    EXPECT_EQ(host.readRegister(0), 0x00);
    host.write({0x05, 0x42});
    EXPECT_EQ(host.readRegister(0x05), 0x42);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HwInfoRequests,
    ::testing::Values(
        HwCase{"Version", {0x00, 0x20, 0x76, 0x00, 0x00, 0x00, 0x00, 0xF7}, {0x12, 0x0A, 0xFF, 0x00}},
        HwCase{"Pc", {0x00, 0x20, 0x76, 0x00, 0x00, 0x00, 0x08, 0xF7}, {0x00, 0x01, 0x4F, 0x3C}},
        // Ended by F7: first byte, count, sum, inverted exclusive or.
        HwCase{"EndByte", {0x00, 0x20, 0x41, 0xF7}, {0x41, 0x02, 0x38, 0x49}},
        HwCase{"SixthByte", {0x00, 0x20, 0x50, 0x01, 0x02, 0x03, 0x04, 0x05}, {0x50, 0x06, 0x5F, 0xAE}},
        // No end byte: the line falls quiet.
        HwCase{"QuietLine", {0x00, 0x20, 0x01, 0x02, 0x03}, {0x01, 0x03, 0x06, 0xFF}}),
    [](const ::testing::TestParamInfo<HwCase>& info) { return std::string(info.param.label); });

TEST_F(BoardTest, OtherFamiliesTakeTheHardwareRequestAsRegisterWrites) {
    boot(Family::ZP6620);
    host.write({0x00, 0x20, 0x41, 0xF7});
    EXPECT_EQ(host.drain(300), Bytes{});
    EXPECT_EQ(host.readRegister(0), 0x20);
    EXPECT_EQ(host.readRegister(0x41), 0xF7);
}

}  // namespace
}  // namespace zepsimtest
