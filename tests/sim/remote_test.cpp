// The firmware's remote task on its own: keys taken from the variables after a
// moment, from the key command, and from the board's remote; what it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote.h"

namespace zep::sim {
namespace {

// The text of the print packets in bytes (byte framing: A0|0x10 len text).
std::string printed(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(FirmwareRemote, TakesAWrittenKeyAMomentLaterAndSaysItsName) {
    struct {
        Family family;
        std::uint8_t code;
        const char* line;
    } cases[] = {
        {Family::ZP6610, 0x12, "[IR] key IR_PLAY (0x12)\n"},
        {Family::ZP6610, 0x70, "[IR] key IR_PLAY_PAUSE (0x70)\n"},
        {Family::ZP6620, 0x14, "[IR] key IR_STOP (0x14)\n"},
        {Family::ZP6640, 0x20, "[IR] key IR_UP (0x20)\n"},
        {Family::ZP6630, 0x6F, "[IR] key ? (0x6F)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BoardMemory m;
        FirmwareRemote remote(c.family);
        const RemoteVariables v = RemoteVariablesOf(c.family);
        auto put = [&](std::uint32_t a, std::uint32_t value) {
            if (v.dram)
                m.dram.write32(a, value);
            else
                m.xdata[a] = static_cast<std::uint8_t>(value);
        };
        auto get = [&](std::uint32_t a) { return v.dram ? m.dram.read32(a) : m.xdata[a]; };
        put(v.key, c.code);
        put(v.valid, 1);
        std::vector<std::uint8_t> out;
        remote.poll(1000, m, out);
        remote.poll(1000 + FirmwareRemote::kTakeMs - 1, m, out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(get(v.valid), 1u);
        remote.poll(1000 + FirmwareRemote::kTakeMs, m, out);
        EXPECT_EQ(get(v.valid), 0u);
        EXPECT_NE(printed(out).find(c.line), std::string::npos) << printed(out);
        ASSERT_EQ(remote.taken().size(), 1u);
        EXPECT_EQ(remote.taken()[0].code, c.code);
    }
}

TEST(FirmwareRemote, ReportsRemoteKeysOnlyWhileAutoTestReadingIsOn) {
    BoardMemory m;
    FirmwareRemote remote(Family::ZP6640);
    std::vector<std::uint8_t> out;
    // The key command's codes are taken in order.
    // The key command's codes are the firmware's as they execute, said a moment later.
    m.keys = {0x05, 0x20};
    remote.takeCommandKeys(0, m);
    EXPECT_EQ(m.xdata[0x402], 0x20);
    remote.poll(FirmwareRemote::kTakeMs - 1, m, out);
    EXPECT_TRUE(out.empty());
    remote.press(0x24);
    remote.poll(FirmwareRemote::kTakeMs, m, out);
    const std::string said = printed(out);
    EXPECT_LT(said.find("IR_NUM5"), said.find("IR_UP (0x20)"));
    EXPECT_LT(said.find("IR_UP (0x20)"), said.find("IR_ENTER"));
    EXPECT_EQ(m.xdata[0x402], 0x24);  // the last key taken
    ASSERT_EQ(remote.taken().size(), 3u);
    EXPECT_EQ(remote.taken()[0].source, KeySource::Command);
    EXPECT_EQ(remote.taken()[2].source, KeySource::Remote);
    // Reading on: a remote key is reported as 'K' 'Y' code and nothing else is said.
    m.xdata[0x404] = 1;
    EXPECT_TRUE(remote.autoTestEnabled(m));
    out.clear();
    remote.press(0x12);
    m.keys.push_back(0x07);
    remote.poll(1, m, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'K', 'Y', 0x12}));
}

TEST(FirmwareRemote, KeysByNameOrCode) {
    EXPECT_EQ(RemoteKeyCode(Family::ZP6610, "IR_PLAY"), 0x12);
    EXPECT_EQ(RemoteKeyCode(Family::ZP6610, "0x6e"), 0x6E);
    EXPECT_EQ(RemoteKeyCode(Family::ZP6640, "IR_UP"), 32);
    EXPECT_EQ(RemoteKeyCode(Family::ZP6640, "IR_PLAY"), std::nullopt);
    EXPECT_EQ(RemoteKeyCode(Family::ZP6610, "6F"), std::nullopt);  // no key has code 111
    EXPECT_EQ(RemoteKeyCode(Family::ZP6610, "123"), std::nullopt);
    EXPECT_EQ(RemoteKeyName(Family::ZP6610, 0x20), "IR_SET_A");
}

}  // namespace
}  // namespace zep::sim
