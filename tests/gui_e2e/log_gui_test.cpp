// The Log window on the real link: the run's file, the board's prints, stop and
// resume of the firmware's printing, transparent and debug talk.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "gui_fixture.h"
#include "platform/qt/speedbutton.h"

namespace zep::gui_e2e {
namespace {

using sim::Family;
using sim::PrintPacket;

// The same 47 dashes that kHeader spells as -{47}. The first test checks the file against both, so
// a change to one has to be made in the other.
const std::string kDashes = "-----------------------------------------------";

// What a fresh start writes: an empty line, the start line, the dashes.
const char* const kHeader = "\nLog start : [0-9]{2}:[0-9]{2}:[0-9]{2}, [^\n]+\n-{47}\n";

// The whole text matches the pattern.
bool matches(const std::string& text, const std::string& pattern) {
    // Without the anchoring a pattern would also be found inside a longer text, and a line with
    // extra characters would pass. Expected texts are patterns here, so literal brackets in them
    // have to be escaped.
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
    return re.match(QString::fromStdString(text)).hasMatch();
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The file after its header.
std::string body(const std::string& file) {
    const QRegularExpression re(QString::fromLatin1(kHeader));
    const QRegularExpressionMatch m = re.match(QString::fromStdString(file));
    // The search itself is not anchored, so the start offset is checked too: text in front of the
    // header counts as no header. The returned marker differs from the texts the tests expect, so
    // their comparison fails and shows the reason. The captured length can serve as a byte offset
    // below because the header is plain ASCII.
    if (!m.hasMatch() || m.capturedStart() != 0) return "(no header)";
    return file.substr(static_cast<std::size_t>(m.capturedLength()));
}

class LogWindow : public GuiBoardTest {};

TEST_F(LogWindow, AFreshStartWritesTheHeaderToTheFileOnlyAndTheBringUpAddsNothing) {
    start(Family::ZP6620);
    // Lets the traffic of the start come in before the memo is checked. An empty memo proves
    // little while nothing has been exchanged yet.
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    QTest::qWait(120);  // a couple of poll ticks
    EXPECT_EQ(log->meLog->lineCount(), 0);
    const std::string file = logFile();
    EXPECT_TRUE(matches(file, kHeader)) << file;
    EXPECT_NE(file.find("\n" + kDashes + "\n"), std::string::npos);
    // ZepLog_hh_mm_ss.txt in the program folder's ZepLog folder, which is now the
    // current directory.
    const std::filesystem::path path = log->meLog->logFilePath();
    EXPECT_TRUE(matches(path.filename().string(), "ZepLog_[0-9]{2}_[0-9]{2}_[0-9]{2}\\.txt"));
    EXPECT_EQ(path.parent_path().filename().string(), "ZepLog");
    // Compares the directories on disk, not their spelling, so a relative path or a link to the
    // same folder passes as well.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), path.parent_path()));
    EXPECT_EQ(dialogs.messageCount(), 0u);
}

// ---- prints ------------------------------------------------------------------------

struct PrintCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    PrintPacket packet;
    bool timeStamp;
    bool toFile;
    std::string memo;      // regular expression for the memo's last line
    std::string fileLine;  // "" when nothing goes to the file
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrintCase. Otherwise a failing case is shown as raw bytes.
void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, c.packet.text ? "text" : "bytes", c.packet.wide ? "wide" : "narrow",
                                 c.packet.payload, c.timeStamp, c.toFile, c.memo, c.fileLine);
}

class Prints : public GuiBoardTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(Prints, BecomeMemoLinesAndFileLines) {
    const PrintCase& c = GetParam();
    start(Family::ZP6620);
    // Both buttons toggle. A fresh window has time stamps off and the file on, so a click is made
    // just for the setting that differs; the two assertions below catch a changed default.
    if (c.timeStamp) log->btnTimeStamp->click();
    if (!c.toFile) log->btnToFile->click();
    ASSERT_EQ(log->timeStamp(), c.timeStamp);
    ASSERT_EQ(log->saveToFile(), c.toFile);
    const std::string before = logFile();

    ASSERT_TRUE(board->injectPrint(c.packet));
    // A second print shows that the receiver found the packet after the first.
    ASSERT_TRUE(board->injectPrint(PrintPacket::line("[END]\n")));
    ASSERT_TRUE(waitFor([&] { return log->meLog->lineCount() >= 2; }));
    const auto lines = memoLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(matches(lines[0], c.memo)) << lines[0];
    EXPECT_TRUE(matches(lines[1], ".*\\[END\\]")) << lines[1];
    if (c.toFile) {
        const std::string added = body(logFile());
        // Strictly greater, because the second substr below starts one past the line feed and
        // would throw if that lay beyond the end. For "[SRV] focus ok 12", 17 characters, the
        // first 18 are compared and the rest has to be the single [END] line.
        ASSERT_GT(added.size(), c.fileLine.size());
        EXPECT_EQ(added.substr(0, c.fileLine.size() + 1), c.fileLine + "\n");
        EXPECT_TRUE(matches(added.substr(c.fileLine.size() + 1), "[^\n]*\\[END\\]\n"));
    } else {
        EXPECT_EQ(logFile(), before);
    }
    EXPECT_EQ(settings.TimeStamp, c.timeStamp ? 1 : 0);
}

// Serves both as the memo's pattern and as the file's text, which works because x has no special
// meaning in a pattern. Of the 301 bytes sent in long_text 255 stay and 46 are skipped, the
// packet's own line feed among them; the file line is still expected to end with one.
const std::string k255x(255, 'x');

// The expected bytes line ends in a blank because a blank follows each byte, the last included. In
// the time stamp the three places after the dot may be padded with blanks, so a 7 there matches as
// two blanks and a 7.
INSTANTIATE_TEST_SUITE_P(
    Packets, Prints,
    ::testing::Values(
        PrintCase{"text", PrintPacket::line("[SRV] focus ok 12\n"), false, true, "\\[SRV\\] focus ok 12",
                  "[SRV] focus ok 12"},
        PrintCase{"bytes", PrintPacket::bytes({0x12, 0xAB, 0x00}), false, true, "12 AB 00 ", "12 AB 00 "},
        PrintCase{"wide_text", PrintPacket::line("[NAV] tray open 3\n", true), false, true,
                  "\\[NAV\\] tray open 3", "[NAV] tray open 3"},
        // The reply buffer keeps 255 bytes; the rest of the packet is skipped.
        PrintCase{"long_text", PrintPacket::line(std::string(300, 'x') + "\n"), false, true, k255x, k255x},
        PrintCase{"time_stamp", PrintPacket::line("[NAV] tray open 3\n"), true, false,
                  "\\([0-9]{2}:[0-9]{2}:[0-9]{2}\\.[ 0-9]{2}[0-9]\\)\\[NAV\\] tray open 3", ""},
        // Without the file the line feed stays in the text; the memo shows no extra line.
        PrintCase{"memo_only", PrintPacket::line("[SRV] focus ok 12\n"), false, false,
                  "\\[SRV\\] focus ok 12", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The time_stamp case above runs with the file switched off; this test covers the stamp and the
// file together.
TEST_F(LogWindow, ATimeStampedPrintGoesToTheFileWithItsStamp) {
    start(Family::ZP6610);
    log->btnTimeStamp->click();
    ASSERT_TRUE(board->injectPrint(PrintPacket::line("[SRV] focus ok 1\n")));
    ASSERT_TRUE(waitFor([&] { return log->meLog->lineCount() >= 1; }));
    EXPECT_TRUE(
        matches(body(logFile()), "\\([0-9]{2}:[0-9]{2}:[0-9]{2}\\.[ 0-9]{2}[0-9]\\)\\[SRV\\] focus ok 1\n"))
        << logFile();
}

TEST_F(LogWindow, APrintArrivingWhileAReadIsPendingLeavesTheReadItsReply) {
    start(Family::ZP6630);
    board->withMemory([](sim::BoardMemory& m) {
        m.xdata[0x2000] = 0x3C;
        return 0;
    });
    // Injected before the read is sent, so the print's bytes lie in front of the reply. If they
    // were taken for the reply, the read would not give 3C.
    ASSERT_TRUE(board->injectPrint(PrintPacket::line("[SRV] before\n")));
    EXPECT_EQ(readThroughLink(0, 0x2000), "3C");
    ASSERT_TRUE(waitFor([&] { return log->meLog->lineCount() >= 1; }));
    EXPECT_EQ(memoLines(), std::vector<std::string>{"[SRV] before"});
}

// ---- stop log ----------------------------------------------------------------------

TEST_F(LogWindow, StopLogWhileAReadIsPendingSendsNothing) {
    start(Family::ZP6620);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    const std::size_t mark = recorded();
    link->SendRegisterRequest(false, 0, 0, 0x1234);
    // The request was sent directly, so the wait for its reply is marked by hand. That is the
    // state in which the click on Stop Log has to stay silent.
    link->setPendingReply(link::rkAccess);
    log->btnStopLog->click();
    // The sync write puts 03 21 at the end of the record. Anything the click had sent would stand
    // between the request's six bytes and this pair.
    ASSERT_TRUE(syncWithBoard(0x21));
    EXPECT_EQ(recordFrom(mark), "50 00 50 12 50 34 03 21");
    EXPECT_FALSE(board->logStopped());
    EXPECT_TRUE(board->injectPrint(PrintPacket::line("[SRV] still printing\n")));
    ASSERT_TRUE(waitFor([&] { return hasLine(memoLines(), "[SRV] still printing"); }));
}

class StopLog : public GuiBoardTest, public ::testing::WithParamInterface<Family> {
protected:
    // Lines in the memo once everything the board said before a read's reply is in.
    int linesAfterRoundTrip() {
        readThroughLink(GetParam() == Family::ZP6610 ? 0 : 1, 0x10);
        // Handles what is still queued after the read returns, so that prints received along with
        // the reply are counted.
        QApplication::processEvents();
        return log->meLog->lineCount();
    }
};

TEST_P(StopLog, WhileIdleStopsTheBoardsPrintingAndReleasingResumesIt) {
    const Family family = GetParam();
    const bool word = family == Family::ZP6610;
    start(family);
    board->setPrintRate(200);
    // Printing has to be seen running first; otherwise a quiet memo after the click would not show
    // that the stop worked.
    ASSERT_TRUE(waitFor([&] { return log->meLog->lineCount() >= 3; }));

    std::size_t mark = recorded();
    log->btnStopLog->click();
    ASSERT_TRUE(waitFor([&] { return board->logStopped(); }));
    // ZP6610 gets a single 30 in front of the four command bytes, the other families a 50 in front
    // of each. The resume below differs just in F1 for F0.
    EXPECT_EQ(recordFrom(mark), word ? "30 FF F0 F0 F0" : "50 FF 50 F0 50 F0 50 F0");
    // Nothing more is printed: two round trips see the same memo.
    const int stopped = linesAfterRoundTrip();
    EXPECT_EQ(linesAfterRoundTrip(), stopped);

    mark = recorded();
    log->btnStopLog->click();
    ASSERT_TRUE(waitFor([&] { return !board->logStopped(); }));
    EXPECT_EQ(recordFrom(mark), word ? "30 FF F1 F1 F1" : "50 FF 50 F1 50 F1 50 F1");
    EXPECT_TRUE(waitFor([&] { return log->meLog->lineCount() > stopped; }));
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, StopLog, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return familyName(info.param); });

// ---- transparent mode --------------------------------------------------------------

TEST_F(LogWindow, TransparentModeShowsBothDirectionsAndLeavesThroughAQuietReset) {
    start(Family::ZP6620);
    // The bytes of the start have to be in before a mark is taken, or they would show up in the
    // record compared below.
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    log->cbTranMode->setChecked(true);
    EXPECT_FALSE(log->packetMode());
    EXPECT_TRUE(log->eStr->isEnabled());

    std::size_t mark = recorded();
    log->eStr->setText("13 5a 14 7");
    log->btnSend->click();
    EXPECT_TRUE(log->eStr->text().isEmpty());
    // Register 14 is the last one written, so once it holds 07 all four bytes have arrived. The
    // lone digit 7 was sent as the byte 07.
    ASSERT_TRUE(waitFor([&] { return board->reg(0x14) == 0x07; }));
    // Sent as typed, without the command carriage: two board-register writes.
    EXPECT_EQ(recordFrom(mark), "13 5A 14 07");
    EXPECT_EQ(board->reg(0x13), 0x5A);

    board->injectRaw({0x12, 0x34, 0x56});
    ASSERT_TRUE(waitFor([&] { return hasLine(memoLines(), ">>>> 12, 34, 56"); }));
    EXPECT_EQ(memoLines(), (std::vector<std::string>{"<< 13, 5a, 14, 07", ">>>> 12, 34, 56"}));
    EXPECT_EQ(body(logFile()), "<< 13, 5a, 14, 07\n>>>> 12, 34, 56\n");

    mark = recorded();
    log->cbTranMode->setChecked(false);
    // Unticking sends the six bytes of the reset, and 03 66 closes the record, so a further byte
    // sent before the sync would be seen.
    ASSERT_TRUE(syncWithBoard(0x66));
    // The quiet reset: Reset at 115200 without the open-failure box, the port
    // state quiet afterwards.
    EXPECT_EQ(recordFrom(mark), "02 00 00 13 01 00 03 66");
    EXPECT_EQ(link->portState(), link::PortState::Quiet);
    EXPECT_TRUE(log->packetMode());
    EXPECT_FALSE(log->eStr->isEnabled());
    EXPECT_EQ(dialogs.messageCount(), 0u);

    // Packet mode again: prints are lines, stray bytes are dropped.
    board->injectRaw({0x12, 0x34});
    ASSERT_TRUE(board->injectPrint(PrintPacket::line("[SRV] back\n")));
    ASSERT_TRUE(waitFor([&] { return hasLine(memoLines(), "[SRV] back"); }));
    // Two lines from transparent mode and the print make three. The stray 12 34 went in ahead of
    // the print, so a line made from them would be counted by now.
    EXPECT_EQ(memoLines().size(), 3u);
}

TEST_F(LogWindow, TransparentSendToZP6630GoesOutInPiecesOfTwo) {
    start(Family::ZP6630);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    log->cbTranMode->setChecked(true);
    const std::size_t mark = recorded();
    // Five bytes, so that one is left over after two full pairs. The record shows bytes and not
    // pieces: what is checked is that the odd one arrives, in order, and that the memo has one
    // line for the whole send.
    log->eStr->setText("13 5a 14 07 15");
    log->btnSend->click();
    ASSERT_TRUE(waitFor([&] { return recorded() >= mark + 5; }));
    EXPECT_EQ(recordFrom(mark), "13 5A 14 07 15");
    EXPECT_EQ(memoLines(), std::vector<std::string>{"<< 13, 5a, 14, 07, 15"});
}

// ---- debug mode --------------------------------------------------------------------

struct DebugCase {
    const char* name;
    const char* text;
    bool hex;
    // Written the way recordFrom gives the record, in upper case with single blanks, since the
    // test appends the sync pair and compares the strings.
    const char* bytes;
};
void PrintTo(const DebugCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(c.name, c.text, c.hex, c.bytes);
}

class DebugSend : public GuiBoardTest, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugSend, ReachesTheBoardByteForByteWithoutLineOrNote) {
    const DebugCase& c = GetParam();
    start(Family::ZP6620);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    // The Note window is opened before the send; while closed it records nothing, and the missing
    // entry would prove nothing.
    window->mNote->trigger();
    log->EnDebug->setChecked(true);
    EXPECT_TRUE(log->debugMode());
    ASSERT_TRUE(log->DebugSend->isEnabled());
    log->DebugHex->setChecked(c.hex);
    log->DebugEdit->setText(c.text);

    const std::size_t mark = recorded();
    log->DebugSend->click();
    ASSERT_TRUE(syncWithBoard(0x77));
    EXPECT_EQ(recordFrom(mark), std::string(c.bytes) + " 03 77");
    for (const auto& r : board->received()) EXPECT_FALSE(r.garbled || r.lost);
    QApplication::processEvents();
    EXPECT_EQ(log->meLog->lineCount(), 0);
    // Only the sync write is in the Note window.
    EXPECT_EQ(noteLines(), (std::vector<std::string>{"", "<<   03 77 "}));
}

// In hex the digits are paired whether or not blanks part them: 1407 gives 14 07, and in hex_odd
// the final 9 has no partner. As text, the blanks around hi are dropped and its two letters go out
// as 68 69.
INSTANTIATE_TEST_SUITE_P(Texts, DebugSend,
                         ::testing::Values(DebugCase{"hex", "13 5A 1407", true, "13 5A 14 07"},
                                           // Blanks go, the odd last digit is ignored.
                                           DebugCase{"hex_odd", " 13 5a 14 07 9 ", true, "13 5A 14 07"},
                                           DebugCase{"text", "  hi  ", false, "68 69"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogWindow, DebugModeShowsReceivedTextUpToTheFirstZeroInTheMemoOnly) {
    start(Family::ZP6620);
    log->EnDebug->setChecked(true);
    const std::string before = logFile();
    // The zero ends the shown text: "ok 1" reaches the memo and the two z behind it do not.
    board->injectRaw({'o', 'k', ' ', '1', 0x00, 'z', 'z'});
    ASSERT_TRUE(waitFor([&] { return log->meLog->lineCount() >= 1; }));
    EXPECT_EQ(memoLines(), std::vector<std::string>{"ok 1"});
    EXPECT_EQ(logFile(), before);

    // Unticking needs no Reset: the board's prints are lines again at once.
    const std::size_t mark = recorded();
    log->EnDebug->setChecked(false);
    EXPECT_TRUE(log->packetMode());
    ASSERT_TRUE(board->injectPrint(PrintPacket::line("[SRV] packets\n")));
    ASSERT_TRUE(waitFor([&] { return hasLine(memoLines(), "[SRV] packets"); }));
    // An unchanged count means that leaving debug mode sent nothing to the board, whereas leaving
    // transparent mode sends a reset.
    EXPECT_EQ(recorded(), mark);
}

// Ticking either box unticks the other, tried in both directions. Packet mode stays off
// throughout, because one of the two modes is on after each change.
TEST_F(LogWindow, DebugAndTransparentModeExcludeEachOther) {
    start(Family::ZP6620);
    log->cbTranMode->setChecked(true);
    log->EnDebug->setChecked(true);
    EXPECT_FALSE(log->cbTranMode->isChecked());
    EXPECT_FALSE(log->eStr->isEnabled());
    EXPECT_TRUE(log->debugMode());
    EXPECT_FALSE(log->packetMode());
    log->cbTranMode->setChecked(true);
    EXPECT_FALSE(log->EnDebug->isChecked());
    EXPECT_FALSE(log->debugMode());
    EXPECT_FALSE(log->packetMode());
}

}  // namespace
}  // namespace zep::gui_e2e
