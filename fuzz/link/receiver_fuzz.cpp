// Feeds arbitrary byte streams through the receive path in arbitrary chunks, with
// every reply kind, both framings, the exchanges that change its branches (bulk and
// collected dumps, hardware rows, key readings, reply lengths) and the resync of the
// poll tick.
#include <cstddef>
#include <cstdint>

#include "fake_windows.h"
#include "link/requests.h"
#include "platform/dialogs.h"

using namespace zep;
using namespace zep::link;
using namespace zep::link::test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static ScriptedDialogs dlg;
    static RecordingClock clk;
    setDialogs(&dlg);
    clk.spun.clear();  // the link's busy pauses would pile up over the runs
    Clock* oldClock = setClock(&clk);
    FakePort port;
    Settings settings;
    FakeLog log;
    FakeNote note;
    FakeReg reg;
    FakeRefresh refresh;
    FakeDump dump;
    FakeHw hw;
    FakeFrame frame;
    Link link{LendPort(port), settings, LinkWindows{&frame}};
    log.watch(link);
    note.watch(link);
    frame.watch(link);
    regmem::RegAccess access{link};
    regmem::DumpExchange dumps{link, dump};
    access.setView(&reg);
    access.setFollowUps(&reg);
    access.setRefreshRows(&refresh);
    link.setOwner(rkKeyRead, [](Reply& r) { (void)r.payload[2]; });

    const std::uint8_t mode = data[0];
    const std::uint8_t flags = data[1];
    (void)link.setChipKindNumber(1 + (mode & 3));
    link.setPacketMode(!(flags & 1));
    log.debug = flags & 2;
    log.toFile = flags & 32;
    link.EnumerateComPorts([] { return std::vector<ComDevice>{{1, "/dev/ttyFAKE0", false, false, false}}; });
    (void)link.SelectComPort(0);

    std::size_t pos = 2;
    while (pos < size) {
        // Each chunk: a control byte (what to expect, chunk length, by poll or direct), then the bytes.
        const std::uint8_t ctl = data[pos++];
        switch (ctl >> 5) {
            case 1:
                link.setPendingReply((ctl >> 2) & 7);
                break;
            case 2:
                access.read(ctl & 15, 0x1234);
                break;
            case 3:
                dumps.expectWords();
                break;
            case 4:
                dumps.expectValue(RequestReplyLengths(link.chipKind(), ctl & 15),
                                  RequestSureLengths(link.chipKind(), ctl & 15));
                break;
            case 5:
                link.expectHwRow(hw.request());
                break;
            default:
                break;
        }
        std::size_t n = (ctl & 0x0F) * 37 + 1;
        if (n > size - pos) n = size - pos;
        if (ctl & 0x10) {
            port.reads.emplace_back(data + pos, data + pos + n);
            (void)link.tmPollTimer();
            (void)link.tmPollTimer();  // a quiet tick
        } else {
            link.cComReceiveData(data + pos, n);
        }
        pos += n;
        if (dlg.records.size() > 64) dlg.records.clear();
        if (reg.calls.size() > 64) reg.calls.clear();
        if (log.lines.size() > 64) log.lines.clear();
        if (dump.texts.size() > 4096) dump.texts.clear();
    }
    setClock(oldClock);
    setDialogs(nullptr);
    return 0;
}
