// The Register Access panel on a scripted port: what it sends (the carriage taken
// off again) and the replies a test hands it, on a clock that only records.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/family_profile.h"
#include "link/link.h"
#include "platform/dialogs.h"
#include "regmem/regpanel.h"
#include "support/fake_port.h"
#include "support/tempdir.h"
#include "support/test_clock.h"

namespace zep::regmem::test {

using zep::test::Bytes;
using zep::test::TempDir;

// Member order matters: port and settings stand before the link that uses them, and link and
// access before the panel, so destruction takes the panel first. SetUp swaps in the scripted
// dialogs and clock and keeps the previous ones, which TearDown puts back for the next test.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDialogs_ = setDialogs(&dialogs);
        previousClock_ = setClock(&clock);
        (void)port.open("/dev/fake");
    }
    void TearDown() override {
        setClock(previousClock_);
        setDialogs(previousDialogs_);
    }

    void start(link::ChipKind chip, bool engineering = true) {
        // The chip kind is set before the profile for it is applied. A test may call start again
        // to change the family on the same panel.
        link.setChipKind(chip);
        const app::FamilyProfile& p = app::FamilyProfileForChipKind(chip);
        panel.applyProfile(p.regTypeTexts(engineering), engineering, false);
        panel.FormShow();
        panel.refresh().setLogPath(dir.file("autoread.txt"));
    }

    // The command bytes sent since the last call, as "00 10 00".
    std::string sent() {
        const Bytes all = port.allWritten();
        port.clearRecord();
        Bytes cmd;
        if (link.chipKind() == link::ckZP6610) {
            // On ZP6610 four command bytes travel behind one lead byte, so a block of five gives
            // four: 30 00 00 00 0D becomes 00 00 00 0D.
            for (std::size_t i = 0; i + 5 <= all.size(); i += 5)
                cmd.insert(cmd.end(), all.begin() + i + 1, all.begin() + i + 5);
        } else {
            // Here each command byte has a lead byte of its own, so the odd positions are kept: 50
            // 03 50 20 becomes 03 20.
            for (std::size_t i = 1; i < all.size(); i += 2) cmd.push_back(all[i]);
        }
        return zep::test::hexOf(cmd);
    }
    // A reply packet of the byte framing (length, payload) or the word framing.
    void answer(Bytes payload) {
        Bytes packet;
        if (link.chipKind() == link::ckZP6610) {
            packet = {static_cast<std::uint8_t>(payload.size()), 0, 0, 0};
            // The word framing is filled up with zeros to a multiple of four, while the length
            // still counts the payload alone: 5A goes out as 01 00 00 00 5A 00 00 00.
            packet.insert(packet.end(), payload.begin(), payload.end());
            while ((packet.size() % 4) != 0) packet.push_back(0);
        } else {
            packet = {static_cast<std::uint8_t>(payload.size())};
            packet.insert(packet.end(), payload.begin(), payload.end());
        }
        // Queued first, then one tick lets the link read it. A length the receiver is not sure of
        // needs a further quiet tick from the test.
        port.reads.push_back(packet);
        (void)link.tmPollTimer();
    }
    void setType(int index) {
        panel.setTypeIndex(index);
        panel.rgTypeClick();
    }
    std::string logText() const {
        std::ifstream f(dir.file("autoread.txt"), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    std::string lastMessage() const {
        const ScriptedDialogs::Record* r = dialogs.lastMessage();
        return r ? r->text : std::string();
    }

    TempDir dir;
    zep::test::FakePort port;
    zep::test::RecordingClock clock;
    ScriptedDialogs dialogs;
    Settings settings;
    link::Link link{LendPort(port), settings};
    RegAccess access{link};
    RegPanel panel{link, access};

private:
    Dialogs* previousDialogs_ = nullptr;
    Clock* previousClock_ = nullptr;
};

}  // namespace zep::regmem::test
