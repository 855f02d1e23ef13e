// IR.cfg: the key entries read from it, the buttons' names, hints and places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/ircfg.h"

namespace {

using namespace zep::at;

std::vector<std::vector<std::string>> fields(const std::string& text) {
    std::vector<std::vector<std::string>> v;
    for (const RemoteKey& k : ParseIrCfg(text))
        v.push_back({k.keyValue, k.macroName, k.description, k.caption});
    return v;
}

TEST(IrCfg, LinesAndFields) {
    struct {
        const char* text;
        std::vector<std::vector<std::string>> keys;
    } cases[] = {
        {"0x12, IR_PLAY, Play, PLAY", {{"0x12", "IR_PLAY", "Play", "PLAY"}}},
        // Spaces before a field go, after it stay; commas in a row count as one.
        {"  12 ,,IR_PLAY ,  Play,PLAY,extra", {{"12 ", "IR_PLAY ", "Play", "PLAY"}}},
        // Blank and comment lines are skipped, "//" anywhere; the last line needs no CR LF.
        {"\r\n   \r\n// keys\r\n1,A,B,C // note\r\n2,D,E,F", {{"2", "D", "E", "F"}}},
        // A short line ends the reading; the keys before it stay.
        {"1,A,B,C\r\n2,D,E\r\n3,G,H,I\r\n", {{"1", "A", "B", "C"}}},
        // A lone LF is no line end.
        {"1,A,B,C\n2,D,E,F", {{"1", "A", "B", "C\n2"}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fields(c.text), c.keys) << c.text;
}

TEST(IrCfg, LimitsOfLinesAndFields) {
    // 255 lines are looked at, blank ones included.
    std::string text = "\r\n";
    for (int i = 0; i < 260; ++i) text += std::to_string(i) + ",M,D,C\r\n";
    const auto keys = ParseIrCfg(text);
    ASSERT_EQ(keys.size(), 254u);
    EXPECT_EQ(keys.back().keyValue, "253");
    // A field keeps 254 characters; a line 1023.
    const std::string longField(300, 'x');
    EXPECT_EQ(ParseIrCfg("1," + longField + ",D,C")[0].macroName, std::string(254, 'x'));
    EXPECT_TRUE(ParseIrCfg(std::string(1020, ' ') + "1,A,B,C").empty());
}

TEST(IrCfg, ButtonNameHintAndData) {
    const RemoteKey k = ParseIrCfg("0x12, IR_PLAY, Play, PLAY").at(0);
    EXPECT_EQ(RemoteButtonName(0), "sbtn00");
    EXPECT_EQ(RemoteButtonName(26), "sbtn1A");
    EXPECT_EQ(RemoteButtonIndex("sbtn1A"), 26);
    EXPECT_EQ(RemoteButtonIndex("sbtnZZ"), -1);
    EXPECT_EQ(RemoteButtonIndex("btn1A"), -1);
    EXPECT_EQ(RemoteButtonHint(k), "IR_PLAY, Play(0x12)");
    EXPECT_EQ(RemoteKeyData(k), "12");
    EXPECT_EQ(RemoteKeyData({"7F", "", "", ""}), "7F");
    EXPECT_EQ(RemoteButtonLabel(k, 0), "0x12");
    EXPECT_EQ(RemoteButtonLabel(k, 1), "IR_PLAY");
    EXPECT_EQ(RemoteButtonLabel(k, 2), "PLAY");
}

TEST(IrCfg, ButtonPlaces) {
    const auto p = LayoutRemoteButtons(255);
    ASSERT_EQ(p.size(), 255u);
    struct {
        int index;
        RemoteGroup group;
        int left, top, width;
    } cases[] = {
        {0, RemoteGroup::Number, 16, 16, 56},     {4, RemoteGroup::Number, 272, 16, 56},
        {5, RemoteGroup::Number, 16, 44, 56},     {9, RemoteGroup::Number, 272, 44, 56},
        {10, RemoteGroup::Direct, 16, 16, 64},    {11, RemoteGroup::Direct, 88, 16, 64},
        {12, RemoteGroup::Direct, 16, 44, 64},    {14, RemoteGroup::Play, 16, 16, 64},
        {17, RemoteGroup::Play, 232, 16, 64},     {18, RemoteGroup::Play, 16, 44, 64},
        {22, RemoteGroup::Normal, 16, 16, 128},   {27, RemoteGroup::Normal, 696, 16, 128},
        {28, RemoteGroup::Normal, 16, 44, 128},   {134, RemoteGroup::Normal, 560, 16 + 18 * 28, 128},
        {135, RemoteGroup::Virtual, 16, 16, 144}, {139, RemoteGroup::Virtual, 624, 16, 144},
        {140, RemoteGroup::Virtual, 16, 44, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const ButtonPlace& b = p[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(b.group, c.group);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.top, c.top);
        EXPECT_EQ(b.width, c.width);
    }
    EXPECT_EQ(LayoutRemoteButtons(6).size(), 6u);
}

}  // namespace
