// The packet receiver: headers of both framings, chunk boundaries, padding, print
// packets between a request and its reply, stray bytes, odd lengths, key answers,
// bulk dumps, hardware rows, and the poll tick around it.
#include <gtest/gtest.h>

#include "link/lease.h"
#include "link_fixture.h"

namespace zep::link::test {
namespace {

// Fixture for the receiver tests. The reply observer set up here records dispatched packets,
// replies and prints alike, while the window fakes record what the handlers did with them. Tests
// feed raw chunks and compare both sides.
class Receiver : public LinkTest {
protected:
    std::vector<ReplyEvent> events;
    // Entry i holds the bytes of events[i]. Compare these and not events[i].payload, which is only
    // a pointer into memory the test does not own.
    std::vector<Bytes> payloads;

    // The base SetUp runs first because the observer is set on the link it prepares. The lambda
    // copies each payload during the call, since one chunk can hold several packets and a test
    // looks at them only after the whole chunk is processed.
    void SetUp() override {
        LinkTest::SetUp();
        link.setReplyObserver([this](const ReplyEvent& e) {
            events.push_back(e);
            payloads.emplace_back(e.payload, e.payload + e.length);
        });
    }
    // Reduces the log to its texts, so a test can compare order and content in one go. The toFile
    // flag is left out, and tests that care about it look at log.lines directly.
    std::vector<std::string> logTexts() const {
        std::vector<std::string> t;
        for (const auto& l : log.lines) t.push_back(l.text);
        return t;
    }
};

// 0xC0 opens the long header, whose next two bytes are the length, high byte first: 00 02 is two
// bytes. The header arrives in three pieces and the payload in two, so nothing may reach the
// window until 0x34 is in. The first payload byte is the lowest, hence 3412.
TEST_F(Receiver, ByteFramingHeaderSplitOverChunksIsReassembled) {
    link.setChipKind(ckZP6620);
    link.setPendingReply(rkAccess);
    feed({0xC0});
    feed({0x00});
    feed({0x02, 0x12});
    EXPECT_TRUE(reg.calls.empty());
    feed({0x34});
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 3412"}));
    EXPECT_EQ(link.pendingReply(), rkNone);
}

// The four header bytes 04 00 00 00 give a length of four. The cut falls inside the header, and
// the second chunk carries both its end and the first payload bytes, so the receiver has to change
// from header to payload in the middle of a chunk.
TEST_F(Receiver, WordFramingHeaderSplitOverChunksIsReassembled) {
    link.setChipKind(ckZP6610);
    link.setPendingReply(rkAccess);
    feed({0x04, 0x00});
    feed({0x00, 0x00, 0x11, 0x22});
    feed({0x33, 0x44});
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 44332211"}));
}

// With a reply pending, 0xB0 must still be seen as the start of a text print and not as the
// reply's header. The pending kind has to survive the print, otherwise 02 12 34 would be stray
// bytes and the read would get no answer.
TEST_F(Receiver, PrintBetweenRequestAndReplyIsLoggedAndTheReplyStillAnswers) {
    link.setChipKind(ckZP6620);
    link.setPendingReply(rkAccess);
    feed({0xB0, 0x05, 'h', 'e', 'l', 'l', 'o', 0x02, 0x12, 0x34});
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 3412"}));
    EXPECT_EQ(link.pendingReply(), rkNone);
}

// While a print is incomplete, rkPrint takes the place of the pending kind and the real one waits
// in savedReply. The last print byte puts it back, here rkRefresh after "c".
TEST_F(Receiver, PrintSplitAcrossChunksRestoresThePendingKind) {
    link.setChipKind(ckZP6620);
    link.setPendingReply(rkRefresh);
    feed({0xB0, 0x03, 'a'});
    EXPECT_EQ(link.pendingReply(), rkPrint);
    EXPECT_EQ(link.savedReply(), rkRefresh);
    feed({'b', 'c'});
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(link.pendingReply(), rkRefresh);
}

// 0xB0 starts a text print and 0xA0 a byte print, which is logged as hex with a space after each
// byte, the last one included. Neither needs a pending reply.
TEST_F(Receiver, TwoPacketsInOneChunkAreDispatchedInOrder) {
    link.setChipKind(ckZP6630);
    feed({0xB0, 0x01, 'a', 0xA0, 0x02, 0x12, 0xAB});
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"a", "12 AB "}));
}

// The five payload bytes are followed by three 0xEE to fill the second word. They must be
// consumed, or the search for the next header would start inside them, yet they must not count in
// the payload. The print's header still takes four bytes here, but its two characters have no
// filling after them.
TEST_F(Receiver, WordFramingPaddingIsReadButNotSeen) {
    link.setChipKind(ckZP6610);
    link.setPendingReply(rkAccess);
    // 5-byte reply padded to 8, then a print packet (never padded) in the same chunk.
    feed({0x05, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xEE, 0xEE, 0xEE, 0xB0, 0x02, 0, 0, 'o', 'k'});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, rkAccess);
    EXPECT_EQ(hexOf(payloads[0]), "01 02 03 04 05");
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"ok"}));
}

// With no reply pending, only a print header is accepted. In the second chunk 12, 80 and 20 are
// passed over one by one until 0xB0 is found, so stray bytes do not hide a print behind them.
TEST_F(Receiver, StrayBytesWhileNothingIsPendingAreDiscardedSilently) {
    link.setChipKind(ckZP6620);
    feed({0x12, 0x34});
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(log.lines.empty());
    feed({0x12, 0x80, 0x20, 0xB0, 0x02, 'h', 'i'});
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"hi"}));
}

// A length of 0x00 leaves no payload byte to wait for, so the packet has to be dispatched from its
// header alone. Waiting for one more byte would swallow the 0xB0 that opens the print.
TEST_F(Receiver, ZeroLengthPacketIsDispatchedAtOnceAndTheNextHeaderIsFound) {
    link.setChipKind(ckZP6620);
    link.setPendingReply(rkAccess);
    feed({0x00, 0xB0, 0x02, 'h', 'i'});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, rkAccess);
    EXPECT_EQ(events[0].length, 0u);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"hi"}));
}

// The same rule for four-byte headers: an empty reply, an empty print and a one-character print
// follow each other directly. The empty print still produces a log line with an empty text.
TEST_F(Receiver, ZeroLengthWordFramedAndPrintPackets) {
    link.setChipKind(ckZP6610);
    link.setPendingReply(rkScript);
    feed({0x00, 0x00, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x00, 0xB0, 0x01, 0x00, 0x00, 'z'});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, rkScript);
    EXPECT_EQ(events[0].length, 0u);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"", "z"}));
}

// 0x01 0x2C is 300, high byte first. The first 255 bytes are kept and the other 45 are still
// counted and read away, so that 0xB0 is met as a header and not as text.
TEST_F(Receiver, OverLongPrintKeeps255BytesAndStaysInStep) {
    link.setChipKind(ckZP6620);
    Bytes chunk = {0xF0, 0x01, 0x2C};  // text print, 300 bytes
    chunk.insert(chunk.end(), 300, 'x');
    chunk.insert(chunk.end(), {0xB0, 0x02, 'o', 'k'});
    feed(chunk);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{std::string(255, 'x'), "ok"}));
}

// The length 0x07D0 is 2000. The first chunk holds the 3 header bytes and 697 of the payload,
// already more than the 255 that are kept, and the second the remaining 1303 and the print.
// Payload byte i has the value i modulo 256, so index 254 must hold 254 if the front of the reply
// was kept.
TEST_F(Receiver, OverLongReplyIsCutAndStillDispatched) {
    link.setChipKind(ckZP6620);
    link.setPendingReply(rkAccess);
    Bytes chunk = {0xC0, 0x07, 0xD0};  // 2000 bytes: the whole reply buffer's worth and more
    for (int i = 0; i < 2000; ++i) chunk.push_back(static_cast<std::uint8_t>(i));
    chunk.insert(chunk.end(), {0xB0, 0x01, 'k'});
    // Split it, so that the cut also holds across chunks.
    link.cComReceiveData(chunk.data(), 700);
    link.cComReceiveData(chunk.data() + 700, chunk.size() - 700);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].length, 255u);
    EXPECT_EQ(payloads[0][254], 254);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"k"}));
}

// Key readings have no header and count in groups of three. In the first chunk 03 is the third
// byte and the 04 after it is dropped, not carried over. Then 0A waits for 0B and 0C, which gives
// 0C, and 0D is dropped in turn. The mode stays on between keys, and no reply event is raised.
TEST_F(Receiver, KeyReadingHandsTheThirdByteAndCompletesShortChunks) {
    link.setPendingReply(rkKeyRead);
    feed({0x01, 0x02, 0x03, 0x04});
    feed({0x0A});
    feed({0x0B, 0x0C, 0x0D});
    EXPECT_EQ(autoTest.keys, (std::vector<int>{0x03, 0x0C}));
    EXPECT_EQ(link.pendingReply(), rkKeyRead);
    EXPECT_TRUE(events.empty());
}

// Leaving key reading must clear the bytes counted so far. If 01 were kept, the group would be 01
// 07 08 and the key 08 instead of 09.
TEST_F(Receiver, KeyBytesOfAnEarlierSessionDoNotCarryOver) {
    link.setPendingReply(rkKeyRead);
    feed({0x01});
    link.setPendingReply(rkNone);
    link.setPendingReply(rkKeyRead);
    feed({0x07, 0x08, 0x09});
    EXPECT_EQ(autoTest.keys, (std::vector<int>{0x09}));
}

// With packet mode off nothing is parsed, so 0xB0 is shown like the other bytes and opens no
// print. The plain form lists the chunk in lower-case hex. In debug form the chunk is text up to
// its first zero, so "x" is not shown.
TEST_F(Receiver, PacketModeOffShowsTrafficWhileNothingIsPending) {
    link.setChipKind(ckZP6620);
    link.setPacketMode(false);
    feed({0x12, 0x34, 0xB0});
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, ">>>> 12, 34, b0");
    EXPECT_FALSE(log.lines[0].toFile);

    log.toFile = true;
    log.debug = true;
    feed({'o', 'k', 0x00, 'x'});
    EXPECT_EQ(log.lines.back().text, "ok");
    EXPECT_FALSE(log.lines.back().toFile) << "debug text goes to the memo only";
}

// The dump bytes are counted as they arrive, so progress reads 5 in the middle of the packet.
// Words are made with the first byte lowest, 11 22 33 44 becoming 44332211, and the second one
// spans the two chunks.
TEST_F(Receiver, BulkDumpFillsTheDumpBufferAndHandsWords) {
    link.setChipKind(ckZP6610);
    dumps.state().collecting = true;  // a dump is under way
    dumps.expectWords();
    feed({0x08, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(dump.progress, 5u);
    feed({0x66, 0x77, 0x88});
    EXPECT_EQ(dump.texts, (std::vector<std::string>{"44332211", "88776655"}));
    EXPECT_EQ(dump.progress, 8u);
    EXPECT_EQ(link.dumpCount(), 0u) << "reset after every dispatch";
    EXPECT_EQ(link.pendingReply(), rkNone);
}

// The length is larger than what the buffer takes: 10244 of the 12287 bytes are stored, which
// makes 2561 whole words. The rest must be read away without being stored or counted in progress.
TEST_F(Receiver, BulkDumpNeverWritesPastTheDumpBuffer) {
    link.setChipKind(ckZP6610);
    dumps.state().collecting = true;  // a dump is under way
    dumps.expectWords();
    Bytes chunk = {0xC0, 0x2F, 0xFF, 0x00};  // 12287 bytes, padded to 12288
    chunk.insert(chunk.end(), 12288, 0xA5);
    // Chunks of 2048 make the limit fall inside a chunk, since 10244 is not reached at a chunk
    // border. The std::min keeps the last chunk, 4 bytes long, within the vector.
    for (std::size_t i = 0; i < chunk.size(); i += 2048) {
        link.cComReceiveData(chunk.data() + i, std::min<std::size_t>(2048, chunk.size() - i));
    }
    EXPECT_EQ(dump.progress, 10244u);
    EXPECT_EQ(dump.texts.size(), 2561u);
    EXPECT_EQ(dump.texts.back(), "A5A5A5A5");
}

// A hardware row has no header, so it is known only by the chunk being exactly four bytes while no
// reply is pending. The three-byte chunk leaves the request open, and the next chunk can still
// answer it.
TEST_F(Receiver, HardwareRowTakesAFourByteChunkWhileNothingIsPending) {
    link.setChipKind(ckZP6610);
    link.expectHwRow(hw.request());
    feed({0x12, 0x0A, 0x05});  // not four bytes: treated as stray
    EXPECT_TRUE(hw.rows.empty());
    feed({0x12, 0x0A, 0xFF, 0x00});
    EXPECT_EQ(hw.rows, (std::vector<std::string>{"12 0A FF 00"}));
}

// This chunk is four bytes long too, but a pending reply takes precedence: it is read as a
// two-byte packet followed by a stray 00. The row request is given up and its owner told once.
TEST_F(Receiver, HardwareRowIsAbandonedWhenAnotherReplyIsPending) {
    link.setChipKind(ckZP6620);
    link.expectHwRow(hw.request());
    link.setPendingReply(rkAccess);
    feed({0x02, 0x12, 0x34, 0x00});
    EXPECT_EQ(hw.abandons, 1);
    EXPECT_TRUE(hw.rows.empty());
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 3412"}));
}

// Bytes that arrive during the lease are dropped and not kept for later, so "a" never shows. The
// inner block ends the lease before the second feed.
TEST_F(Receiver, InputIsDroppedWhileADumpWorkerOwnsThePort) {
    link.setChipKind(ckZP6620);
    {
        PortLease lease(link);
        ASSERT_TRUE(lease.held());
        feed({0xB0, 0x01, 'a'});
    }
    feed({0xB0, 0x01, 'b'});
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"b"}));
}

// The reset clears the pending kind as well, so the test must set it again before the new packet,
// or its bytes would be discarded as stray.
TEST_F(Receiver, ResetReceiverForgetsAPartialPacket) {
    link.setChipKind(ckZP6620);
    link.setPendingReply(rkAccess);
    feed({0xC0, 0x00});
    link.ResetReceiver();
    EXPECT_EQ(link.pendingReply(), rkNone);
    link.setPendingReply(rkAccess);
    feed({0x02, 0x12, 0x34});
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 3412"}));
}

// ---- replies of a length that is not sure ----------------------------------------

// A read's reply of its width (where the width is a fact) is taken when its packet
// ends. The 8-byte form, and every length of a space whose width is a guess, is taken
// only once what follows confirms it: a print begins, or a poll finds the line quiet.
// A byte that begins no print says it was print bytes read out of step: nothing is
// shown, the place is lost, and the read goes on waiting.
struct HeldReplyCase {
    const char* name;
    int code;  // ZP6620: 0 8032 XDATA (width 1, a fact), 9 SERIAL CMD (width a guess)
    Bytes chunk;
    const char* atOnce;  // what the data box shows when the chunk is in ("" nothing)
    bool quietTick;      // a poll on a quiet line follows
    const char* shown;   // what it shows in the end ("" nothing)
};
void PrintTo(const HeldReplyCase& c, std::ostream* os) { *os << c.name; }

class HeldReplies : public LinkTest, public ::testing::WithParamInterface<HeldReplyCase> {};

// The calls are compared twice, straight after the chunk and after the optional poll, so a reply
// shown too early fails as surely as one never shown. A shown reply ends the wait and leaves the
// link in step. One that was refused leaves rkAccess pending and the link out of step.
TEST_P(HeldReplies, AReplyIsShownOnceWhatFollowsConfirmsIt) {
    const HeldReplyCase& c = GetParam();
    openOnePort(ckZP6620);
    ASSERT_TRUE(access.read(c.code, 0x12));
    feed(c.chunk);
    EXPECT_EQ(reg.calls, c.atOnce[0] ? std::vector<std::string>{std::string("data ") + c.atOnce}
                                     : std::vector<std::string>{});
    if (c.quietTick) {
        EXPECT_TRUE(link.tmPollTimer());
    }
    const bool shown = c.shown[0] != '\0';
    EXPECT_EQ(reg.calls,
              shown ? std::vector<std::string>{std::string("data ") + c.shown} : std::vector<std::string>{});
    EXPECT_EQ(link.pendingReply(), shown ? rkNone : rkAccess);
    EXPECT_EQ(link.inStep(), shown);
}

// An eight-byte packet: its length, then 11 to 88. Only the last four bytes count and the first of
// them is the highest, hence 55667788 behind eight zeros, two digits per payload byte.
const Bytes kEight = {0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
Bytes with(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The trailing bytes decide each case: 0xB0 or 0xA0 begins a print and confirms the reply, while
// 0x41 or 0x0A begins none and refuses it. The one-byte reply appears under both codes: with code
// 0 it is shown at once, with code 9 it waits for a quiet tick. The names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldReplies,
    ::testing::Values(HeldReplyCase{"TheWidthAtOnce", 0, {0x01, 0xA7}, "A7", false, "A7"},
                      HeldReplyCase{"EightBytesThenAPrint", 0, with(kEight, {0xB0, 0x01, 'a'}),
                                    "0000000055667788", false, "0000000055667788"},
                      HeldReplyCase{"EightBytesThenTheQuietLine", 0, kEight, "", true, "0000000055667788"},
                      HeldReplyCase{"EightBytesThenNoPrint", 0, with(kEight, {0x41, 0x42}), "", false, ""},
                      HeldReplyCase{"GuessedWidthAnyLengthThenAPrint",
                                    9,
                                    {0x03, 0x11, 0x22, 0x33, 0xA0, 0x01, 0x00},
                                    "332211",
                                    false,
                                    "332211"},
                      HeldReplyCase{"GuessedWidthItsOwnLengthWaitsToo", 9, {0x01, 0x5A}, "", true, "5A"},
                      HeldReplyCase{"GuessedWidthThenNoPrint", 9, {0x01, 0x5A, 0x0A}, "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- poll tick ------------------------------------------------------------------

TEST_F(Receiver, PollReadsRecordsAndReceives) {
    openOnePort(ckZP6620);
    port.reads.push_back({0xB0, 0x02, 'h', 'i'});
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(note.records, (std::vector<std::string>{"received B0 02 68 69"}));
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"hi"}));
    EXPECT_TRUE(link.tmPollTimer()) << "an empty port keeps the timer running";
    EXPECT_EQ(note.records.size(), 1u);
}

TEST_F(Receiver, PollTakesEveryFullBufferTheBoardSentInOneTick) {
    // A board printing at 921600 baud sends about 4600 bytes per tick: three reads.
    openOnePort(ckZP6620);
    Bytes stream;
    std::size_t lines = 0;
    // Each packet is two header bytes and its text, so the loop ends after 471 lines with exactly
    // 4600 bytes. The cuts at 2048 and 4096 both fall inside a packet, which means a line must
    // also be put together across two reads.
    for (int i = 0; stream.size() < 4600; ++i, ++lines) {
        const std::string line = "line " + std::to_string(i);
        stream.push_back(0xB0);
        stream.push_back(static_cast<std::uint8_t>(line.size()));
        stream.insert(stream.end(), line.begin(), line.end());
    }
    // Opening the port may have logged something already, so only lines added after this point are
    // counted.
    const std::size_t printed = logTexts().size();
    port.reads.push_back(Bytes(stream.begin(), stream.begin() + 2048));
    port.reads.push_back(Bytes(stream.begin() + 2048, stream.begin() + 4096));
    port.reads.push_back(Bytes(stream.begin() + 4096, stream.end()));
    // A fourth read that must stay in the queue: the third one has only 504 bytes, less than a
    // full buffer, and that ends the tick.
    port.reads.push_back({0xB0, 0x04, 'n', 'e', 'x', 't'});
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(note.records.size(), 3u) << "one Note line per buffer read";
    const std::vector<std::string> texts = logTexts();
    ASSERT_EQ(texts.size() - printed, lines) << "every line of the three buffers is shown";
    EXPECT_EQ(texts.back(), "line " + std::to_string(lines - 1));
    EXPECT_EQ(port.reads.size(), 1u) << "a short read ends the tick";
}

// The first failing poll closes the port, reports the device and returns false. A further poll
// must return false without a second report, because the state is already Failed.
TEST_F(Receiver, PollOfAVanishedDeviceClosesItStopsAndSaysSoOnce) {
    openOnePort(ckZP6620);
    port.readsHangUp = true;
    EXPECT_FALSE(link.tmPollTimer());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(link.portState(), PortState::Failed);
    EXPECT_EQ(frame.lost, (std::vector<std::string>{"/dev/ttyFAKE0"}));
    EXPECT_FALSE(link.tmPollTimer());
    EXPECT_EQ(frame.lost.size(), 1u);

    // The adapter is back: the next successful open starts the poll again.
    port.readsHangUp = false;
    link.ApplyBaudRate();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(frame.pollRestarts, 1);
    EXPECT_TRUE(link.tmPollTimer());
}

// In the Failed state the poll returns before it reads, so the queued print stays in the port. The
// speed change opens the port again and restarts the poll once, and only then is "a" picked up.
TEST_F(Receiver, PollStopsInFailedStateAndResumesAfterALaterOpen) {
    openOnePort(ckZP6620);
    port.reads.push_back({0xB0, 0x01, 'a'});
    link.setPortState(PortState::Failed);
    EXPECT_FALSE(link.tmPollTimer());
    EXPECT_TRUE(link.pollStopped());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(frame.pollRestarts, 0);

    link.cbBaudRateChange(1);
    EXPECT_EQ(link.portState(), PortState::Open);
    EXPECT_FALSE(link.pollStopped());
    EXPECT_EQ(frame.pollRestarts, 1);
    EXPECT_TRUE(link.tmPollTimer());
    // After the speed change the print is held until a quiet tick shows where it ends.
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"a"}));
}

// What a tick does for a dump depends on the pending reply and on doneCount against totalBytes. At
// 8 of 16 with nothing pending it asks for the next block, and at 16 of 16 it finishes and asks
// for no more.
TEST_F(Receiver, PollPacesTheMemoryDump) {
    openOnePort(ckZP6620);
    dump.finishes = 0;  // the settling tick saw no dump
    dumps.state().collecting = true;
    dumps.state().dumpActive = true;
    dumps.state().totalBytes = 16;
    dumps.state().doneCount = 8;
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(dump.nextRequests, 1);

    link.setPendingReply(rkAccess);  // waiting for the block: neither send nor finish
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(dump.nextRequests, 1);
    EXPECT_EQ(dump.finishes, 0);

    link.setPendingReply(rkNone);
    dumps.state().doneCount = 16;
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(dump.nextRequests, 1);
    EXPECT_EQ(dump.finishes, 1);
}

}  // namespace
}  // namespace zep::link::test
