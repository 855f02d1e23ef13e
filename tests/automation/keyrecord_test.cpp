// Key recording: the lines a sequence of reported keys and seconds gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/keyrecord.h"

namespace {

using zep::at::KeyRecorder;
using zep::link::ChipKind;

// Codes with the whole seconds counted before each: the list lines recorded.
std::vector<std::string> record(ChipKind chip, const std::vector<std::pair<int, int>>& secondsThenCode) {
    KeyRecorder r(chip);
    std::vector<std::string> lines;
    for (const auto& [seconds, code] : secondsThenCode) {
        for (int i = 0; i < seconds; ++i)
            if (r.timerEnabled()) r.secondTick();
        if (const auto added = r.keyArrived(code)) lines.insert(lines.end(), added->begin(), added->end());
    }
    return lines;
}

TEST(KeyRecorder, GapsOfTwoSecondsOrMoreBecomeSleeps) {
    struct {
        ChipKind chip;
        std::vector<std::pair<int, int>> keys;
        std::vector<std::string> lines;
    } cases[] = {
        {ChipKind::ZP6610, {{5, 0x12}, {3, 0x14}}, {"IR(IR_PLAY)", "SLEEP(2)", "IR(IR_STOP)"}},
        {ChipKind::ZP6610,
         {{0, 0x12}, {1, 0x12}, {2, 0x20}},
         {"IR(IR_PLAY)", "IR(IR_PLAY)", "SLEEP(1)", "IR(IR_SET_A)"}},
        {ChipKind::ZP6640, {{0, 0x20}, {10, 52}}, {"IR(IR_UP)", "SLEEP(9)", "IR(Z6630_CE)"}},
        // A code without a key adds nothing and leaves the count running.
        {ChipKind::ZP6610, {{0, 0x12}, {2, 111}, {1, 0x13}}, {"IR(IR_PLAY)", "SLEEP(2)", "IR(IR_PAUSE)"}},
        {ChipKind::ZP6620, {{0, 0x12}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(record(c.chip, c.keys), c.lines);
}

TEST(KeyRecorder, StartTextAndSavedScript) {
    EXPECT_EQ(zep::at::StartReadText(ChipKind::ZP6630), "Start to read key from 6630");
    EXPECT_EQ(zep::at::StartReadText(ChipKind::ZP6640), "Start to read key from 6640");
    EXPECT_EQ(zep::at::StartReadText(ChipKind::ZP6620), "Start to read key from 6610");
    // A loaded line keeps its newline, so an empty line follows it in the copy.
    EXPECT_EQ(zep::at::SavedScriptText({"IR(IR_PLAY)\n", "SLEEP(1)\n", "EXIT\n"}),
              "#ZEPAT 0.xx script\nIR(IR_PLAY)\n\nSLEEP(1)\n\nEXIT\n\n");
    EXPECT_EQ(zep::at::SavedScriptText({"IR(IR_PLAY)"}), "#ZEPAT 0.xx script\nIR(IR_PLAY)\n");
}

}  // namespace
