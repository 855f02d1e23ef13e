// Feeds arbitrary byte streams through the packet receiver in arbitrary chunks, with
// every reply kind, both framings and the window flags that change its branches.
#include <cstddef>
#include <cstdint>

#include "fake_windows.h"
#include "platform/dialogs.h"

using namespace zep;
using namespace zep::link;
using namespace zep::link::test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static ScriptedDialogs dlg;
    setDialogs(&dlg);
    FakePort port;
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

    const std::uint8_t mode = data[0];
    const std::uint8_t flags = data[1];
    link.setChipKind(1 + (mode & 3));
    log.packet = !(flags & 1);
    log.debug = flags & 2;
    dump.bulk = flags & 4;
    dump.collect = flags & 8;
    hw.row = (flags & 16) ? 1 : 0;
    log.toFile = flags & 32;

    std::size_t pos = 2;
    while (pos < size) {
        // Each chunk: a control byte (reply kind to set, chunk length), then the bytes.
        const std::uint8_t ctl = data[pos++];
        if (ctl & 0x80) link.setPendingReply((ctl >> 4) & 7);
        std::size_t n = (ctl & 0x0F) * 37 + 1;
        if (n > size - pos) n = size - pos;
        link.cComReceiveData(data + pos, n);
        pos += n;
        if (dlg.records.size() > 64) dlg.records.clear();
    }
    setDialogs(nullptr);
    return 0;
}
