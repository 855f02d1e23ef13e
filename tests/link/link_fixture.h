// A link on a fake port with recording windows and owners, the recording clock and
// scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_windows.h"
#include "link/replies.h"
#include "platform/dialogs.h"

namespace zep::link::test {

class LinkTest : public ::testing::Test {
protected:
    std::vector<std::string> trace;
    FakePort port{&trace};
    RecordingClock clk{&trace};
    ScriptedDialogs dlg;
    Settings settings;
    FakeLog log;
    FakeNote note;
    FakeReg reg;
    FakeRefresh refresh;
    FakeDump dump;
    FakeHw hw;
    FakeAutoTest autoTest;
    FakeScript script;
    FakeFrame frame;
    Link link{LendPort(port), settings, LinkWindows{&frame}};
    regmem::RegAccess access{link};
    regmem::DumpExchange dumps{link, dump};
    Clock* oldClock = nullptr;
    Dialogs* oldDialogs = nullptr;

    void SetUp() override {
        log.watch(link);
        note.watch(link);
        frame.watch(link);
        oldClock = setClock(&clk);
        oldDialogs = setDialogs(&dlg);
        access.setView(&reg);
        access.setFollowUps(&reg);
        access.setRefreshRows(&refresh);
        access.setValueListener([this](const std::string& text) {
            if (autoTest.waiting) autoTest.randEdits.push_back(regmem::AutoTestReadText(link.family(), text));
        });
        link.setOwner(rkKeyRead, [this](Reply& r) { autoTest.keys.push_back(r.payload[2]); });
        link.setOwner(rkScript, [this](Reply& r) {
            r.value = ReplyValue(r.payload, r.length, access.state().littleEndian);
            r.text = ValueText(link.family(), rkScript, r.value, r.length);
            script.lines.push_back("<< " + r.text);
        });
    }
    void TearDown() override {
        setClock(oldClock);
        setDialogs(oldDialogs);
    }

    // One COM entry, selected and open at 115200, with the record cleared.
    void openOnePort(ChipKind chipKind) {
        link.EnumerateComPorts([] {
            return std::vector<ComDevice>{{1, "/dev/ttyFAKE0", false, false, false}};
        });
        link.setChipKind(chipKind);
        ASSERT_TRUE(link.SelectComPort(0));
        ASSERT_TRUE(port.isOpen());
        settle();
        port.clearRecord();
        note.records.clear();
        frame.baudItems.clear();
    }

    void feed(const Bytes& b) { link.cComReceiveData(b.data(), b.size()); }
    // Poll ticks on a quiet line: the receiver finds its place in the byte stream,
    // and the next, once the line has been quiet long enough, confirms it.
    void settle() {
        ASSERT_TRUE(port.reads.empty());
        ASSERT_TRUE(link.tmPollTimer());
        clk.sleptMs += Link::kConfirmQuietMs;
        ASSERT_TRUE(link.tmPollTimer());
        ASSERT_TRUE(link.inStep());
    }
};

}  // namespace zep::link::test
