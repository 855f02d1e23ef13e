// A link on a fake port with recording windows, the recording clock and scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_windows.h"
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
    Link link{port, settings,
              LinkWindows{&log, &note, &reg, &refresh, &dump, &hw, &autoTest, &script, &frame}};
    Clock* oldClock = nullptr;
    Dialogs* oldDialogs = nullptr;

    void SetUp() override {
        oldClock = setClock(&clk);
        oldDialogs = setDialogs(&dlg);
    }
    void TearDown() override {
        setClock(oldClock);
        setDialogs(oldDialogs);
    }

    // One COM entry, selected and open at 115200, with the record cleared.
    void openOnePort(int chipKind) {
        link.EnumerateComPorts([] {
            return std::vector<ComDevice>{{1, "/dev/ttyFAKE0", false, false, false}};
        });
        link.setChipKind(chipKind);
        ASSERT_TRUE(link.SelectComPort(0));
        ASSERT_TRUE(port.isOpen());
        port.clearRecord();
        note.records.clear();
        frame.baudItems.clear();
    }

    void feed(const Bytes& b) { link.cComReceiveData(b.data(), b.size()); }
};

}  // namespace zep::link::test
