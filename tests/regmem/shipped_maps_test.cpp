// The virtual board's maps, as shipped and as copied next to the programs: both
// load, name the firmware variables the tool uses, and ZP6610's "_pbShareMem" holds
// the start of a shared-memory block on a fresh board.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor.h"
#include "regmem/mapfile.h"

namespace {

using zep::regmem::LoadMapFile;
using zep::regmem::MapFormat;
using zep::regmem::MapLoadResult;

struct Want {
    const char* name;
    std::uint32_t address;
    std::uint8_t space;
};

void expectNamed(const MapLoadResult& r, std::initializer_list<Want> want) {
    for (const Want& w : want) {
        SCOPED_TRACE(w.name);
        const int i = r.table.find(w.name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(r.table.reg(i).address, w.address);
        EXPECT_EQ(r.table.reg(i).space, w.space);
        EXPECT_EQ(r.table.reg(i).isBit, 0);
    }
}

class ShippedMaps : public testing::TestWithParam<std::string> {};

TEST_P(ShippedMaps, RiscMapForZp6610) {
    const MapLoadResult r = LoadMapFile(GetParam() + "/map.txt");
    ASSERT_EQ(r.outcome, MapLoadResult::Outcome::Loaded);
    EXPECT_EQ(r.format, MapFormat::Risc);
    EXPECT_FALSE(r.message);
    EXPECT_GT(r.table.size(), 100u);
    expectNamed(r, {{"_pbShareMem", 0x00120040, 1},
                    {"_bIRKey0", 0x00120044, 1},
                    {"_fgIRKeyValid", 0x00120048, 1},
                    {"_fgIsAutoTestEnabled", 0x0012004C, 1}});
    // Every variable lies in the board's 8 MiB DRAM.
    for (const auto& reg : r.table.regs()) EXPECT_LT(reg.address, 0x800000u);
}

TEST_P(ShippedMaps, ListingFor8032Families) {
    const MapLoadResult r = LoadMapFile(GetParam() + "/zepfw.M51");
    ASSERT_EQ(r.outcome, MapLoadResult::Outcome::Loaded);
    EXPECT_EQ(r.format, MapFormat::M51);
    EXPECT_GT(r.table.size(), 100u);
    expectNamed(r, {{"_pbShareMem", 0x0400, 0},
                    {"_bIRKey0", 0x0402, 0},
                    {"_fgIRKeyValid", 0x0403, 0},
                    {"_fgIsAutoTestEnabled", 0x0404, 0}});
    bool bits = false;
    for (const auto& reg : r.table.regs()) {
        EXPECT_NE(reg.space, 255);
        if (reg.isBit) {
            bits = true;
            EXPECT_GE(reg.address, 0x20u);
            EXPECT_LT(reg.address, 0x30u);  // the 8032 bit area
        }
    }
    EXPECT_TRUE(bits);
}

INSTANTIATE_TEST_SUITE_P(Folders, ShippedMaps,
                         testing::Values(std::string(ZEP_SIM_MAPS), std::string(ZEP_BIN_DIR)),
                         [](const auto& info) {
                             return info.param == ZEP_SIM_MAPS ? "SimMaps" : "ProgramFolder";
                         });

TEST(ShippedMaps, Zp6610BoardPointsTheShareMemoryVariableAtItsBlock) {
    const MapLoadResult r = LoadMapFile(std::string(ZEP_SIM_MAPS) + "/map.txt");
    const int i = r.table.find("_pbShareMem");
    ASSERT_GE(i, 0);
    zep::sim::DebugMonitor board(zep::sim::Family::ZP6610, 150);
    EXPECT_EQ(board.memory().dram.read32(r.table.reg(i).address), 0x00300000u);

    // And over the monitor: the RISC DRAM read of the variable's word number
    // (0x120040 / 4 = 0x00048010) answers the block's address, highest byte first.
    const std::vector<std::uint8_t> request = {0x30, 0x00, 0x00, 0x00, 0x0D, 0x30, 0x00, 0x04, 0x80, 0x10};
    std::vector<std::uint8_t> reply;
    for (std::uint8_t b : request) board.receive(b, 0, reply);
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0x04, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00}));

    // The other families keep a fresh memory.
    zep::sim::DebugMonitor other(zep::sim::Family::ZP6620, 150);
    EXPECT_EQ(other.memory().dram.read32(r.table.reg(i).address), 0u);
}

}  // namespace
