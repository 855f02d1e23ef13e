// The Note window on the real link: one line per block sent or received while it
// is open, nothing while it is closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>

#include "gui_fixture.h"

namespace zep::gui_e2e {
namespace {

using sim::Family;

// The hexadecimal bytes of the received lines (">>>> " lines), joined: a reply may
// reach the poll in one chunk or two.
std::string receivedBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines)
        if (l.rfind(">>>> ", 0) == 0) bytes += l.substr(5);
    return bytes;
}

std::vector<std::string> sentLines(const std::vector<std::string>& lines) {
    std::vector<std::string> sent;
    for (const std::string& l : lines)
        if (l.rfind("<<", 0) == 0) sent.push_back(l);
    return sent;
}

struct NoteCase {
    Family family;
    std::vector<std::string> sent;  // the XDATA read of 0x1234
};
void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(familyName(c.family), c.sent);
}

class NoteRecording : public GuiBoardTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteRecording, ShowsEachBlockSentAndReceivedWhileOpen) {
    const NoteCase& c = GetParam();
    start(c.family);
    ASSERT_TRUE(waitFor([&] { return recorded() >= 8; }));
    window->mNote->trigger();
    ASSERT_TRUE(note->isVisible());
    // The bring-up happened before: nothing of it is shown.
    EXPECT_EQ(note->lineCount(), 0);

    board->withMemory([](sim::BoardMemory& m) {
        m.xdata[0x1234] = 0xA7;
        return 0;
    });
    ASSERT_EQ(readThroughLink(0, 0x1234), "A7");
    const auto lines = noteLines();
    ASSERT_FALSE(lines.empty());
    // The memo's own first line stays empty above the records.
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(sentLines(lines), c.sent);
    EXPECT_EQ(receivedBytes(lines), "01 A7 ");
}

INSTANTIATE_TEST_SUITE_P(Families, NoteRecording,
                         ::testing::Values(NoteCase{Family::ZP6620, {"<<   50 00 50 12 50 34 "}},
                                           // The paced families send each 2-byte piece on its own.
                                           NoteCase{Family::ZP6630,
                                                    {"<<   50 00 ", "<<   50 12 ", "<<   50 34 "}}),
                         [](const auto& info) { return familyName(info.param.family); });

class NoteWindow : public GuiBoardTest {};

TEST_F(NoteWindow, RecordsNothingWhileClosedAndReopensEmpty) {
    start(Family::ZP6620);
    window->mNote->trigger();
    ASSERT_EQ(readThroughLink(1, 0x10), "00");
    ASSERT_GT(note->lineCount(), 1);

    note->close();
    EXPECT_FALSE(settings.noteRecording);
    EXPECT_EQ(note->lineCount(), 0);
    // Traffic both ways while closed.
    ASSERT_EQ(readThroughLink(1, 0x10), "00");
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("[SRV] unseen\n")));
    ASSERT_TRUE(waitFor([&] { return log->meLog->lineCount() >= 1; }));

    window->mNote->trigger();
    EXPECT_EQ(note->lineCount(), 0);
    EXPECT_TRUE(settings.noteRecording);

    // Recording again: the first record is the first line now.
    link->WriteBoardRegister(3, 0x12);
    EXPECT_EQ(noteLines(), std::vector<std::string>{"<<   03 12 "});
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("ab\n")));
    ASSERT_TRUE(waitFor([&] { return note->lineCount() >= 2; }));
    EXPECT_EQ(receivedBytes(noteLines()), "B0 03 61 62 0A ");
}

TEST_F(NoteWindow, DoubleClickEmptiesTheMemoButKeepsRecording) {
    start(Family::ZP6620);
    window->mNote->trigger();
    link->WriteBoardRegister(3, 0x12);
    ASSERT_EQ(note->lineCount(), 2);
    note->MemoNoteDblClick();
    EXPECT_EQ(note->lineCount(), 0);
    link->WriteBoardRegister(3, 0x13);
    EXPECT_EQ(noteLines(), std::vector<std::string>{"<<   03 13 "});
}

// Quitting with the Note window open ends the event loop as it does without it;
// then the destroy handler (as main() runs it) saves the settings, returns the
// board to 115200 and closes the port.
class NoteQuit : public GuiBoardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoteQuit, EndsTheProgram) {
    const std::string how = GetParam();
    start(Family::ZP6620);
    window->mBaudRateClick(4);
    ASSERT_TRUE(waitFor([&] { return board->speed() == 921600u; }));
    window->mNote->trigger();
    ASSERT_TRUE(note->isVisible());

    QTimer::singleShot(0, window.get(), [&] {
        if (how == "Quit button")
            window->btnQuit->click();
        else
            window->close();
    });
    // A loop still running after 5 s is the fault; exit(1) tells it apart.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    watchdog.stop();

    window->FormDestroy();
    EXPECT_FALSE(window->tmPoll->isActive());
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(waitFor([&] { return board->speed() == 115200u; }));
    EXPECT_NE(readFile(window->settingsPath()).find("BaudRate=4"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, NoteQuit, ::testing::Values("Quit button", "close box"), [](const auto& info) {
    return std::string(info.param[0] == 'Q' ? "QuitButton" : "CloseBox");
});

}  // namespace
}  // namespace zep::gui_e2e
