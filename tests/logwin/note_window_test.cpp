/*
 * Drives the note window through its recording cycle. Showing it switches recording on in the
 * shared settings, traffic then becomes hex lines in the memo, and closing it switches recording
 * off and empties the memo. Most tests hand bytes straight to the window; the last one lets it
 * watch a link on a fake port, so the lines come from a real command.
 */
#include "logwin/note_window.h"

#include <gtest/gtest.h>

#include <QTest>

#include "guifixture.h"
#include "link/link.h"
#include "support/fake_port.h"

using zep::logwin::TfNote;
using zep::test::FakePort;

// The window works on the inherited settings_, so a test can read the recording flag there. Each
// test gets a new window that has not been shown.
class NoteWindowTest : public logwin_test::WindowTest {
protected:
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < note_.lineCount(); ++i) out.push_back(note_.lineAt(i));
        return out;
    }
    void record(std::vector<std::uint8_t> bytes, bool received) {
        note_.RecordTraffic(bytes.data(), bytes.size(), received);
    }

    TfNote note_{settings_};
};

TEST_F(NoteWindowTest, IsAHiddenPlainWindowThatRecordsNothingUntilShown) {
    EXPECT_EQ(note_.windowTitle().toStdString(), "Note");
    EXPECT_EQ(note_.size(), QSize(696, 480));
    EXPECT_TRUE(note_.isWindow());
    EXPECT_FALSE(note_.isVisible());
    EXPECT_FALSE(note_.MemoNote->isReadOnly());
    record({0x50, 0x12}, false);
    EXPECT_EQ(note_.lineCount(), 0);
}

TEST_F(NoteWindowTest, ShowsEachBlockAsAHexLineBelowTheInitialEmptyLine) {
    note_.showRecording();
    EXPECT_TRUE(settings_.noteRecording);
    EXPECT_TRUE(note_.isVisible());
    record({0x50, 0x12}, false);
    record({0xAB, 0x0F}, true);
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "<<   50 12 ", ">>>> AB 0F "}));
}

TEST_F(NoteWindowTest, LongBlocksAreSplitAndAPollChunkIsOneLine) {
    note_.showRecording();
    // Removes the empty line a new memo starts with, so that l[0] below is the first block.
    note_.MemoNoteDblClick();
    record(std::vector<std::uint8_t>(2048, 0x5A), true);
    // 5000 bytes become lines of 2331, 2331 and 338, which with the single line of the first block
    // makes four.
    record(std::vector<std::uint8_t>(5000, 0xA5), false);
    const auto l = lines();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].size(), 5u + 3u * 2048u);
    EXPECT_EQ(l[0].substr(0, 11), ">>>> 5A 5A ");
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(l[i].substr(0, 8), "<<   A5 ");
    EXPECT_EQ(l[1].size(), 5u + 3u * 2331u);
    EXPECT_EQ(l[3].size(), 5u + 3u * 338u);
}

TEST_F(NoteWindowTest, ClosingStopsRecordingAndReopeningShowsAnEmptyMemo) {
    note_.showRecording();
    record({0x01}, true);
    note_.close();
    EXPECT_FALSE(settings_.noteRecording);
    EXPECT_EQ(note_.lineCount(), 0);
    // Arrives while the window is closed and is dropped: the memo is still empty after reopening.
    record({0x02}, true);
    note_.showRecording();
    EXPECT_EQ(note_.lineCount(), 0);
    record({0x03}, false);
    EXPECT_EQ(lines(), std::vector<std::string>{"<<   03 "});
}

TEST_F(NoteWindowTest, DoubleClickEmptiesTheMemo) {
    note_.showRecording();
    record({0x01, 0x02}, true);
    // Sent to the viewport because that is where a Qt scroll area receives its mouse events.
    QTest::mouseDClick(note_.MemoNote->viewport(), Qt::LeftButton);
    EXPECT_EQ(note_.lineCount(), 0);
    EXPECT_TRUE(settings_.noteRecording);
}

TEST_F(NoteWindowTest, AWrappedCommandToZP6630IsOneLinePerTwoBytePiece) {
    // Declared before link so that it is destroyed after it; the link only borrows the port.
    FakePort port{FakePort::Open};
    zep::link::Link link(zep::LendPort(port), settings_);
    note_.watch(&link);
    link.setChipKind(zep::link::ckZP6630);
    note_.showRecording();
    note_.MemoNoteDblClick();
    // Each of the four bytes goes out as its own piece, 50 followed by the byte, and each piece is
    // one line.
    const std::uint8_t stop[] = {0xFF, 0xF0, 0xF0, 0xF0};
    link.SendCommand(stop, sizeof stop);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"<<   50 FF ", "<<   50 F0 ", "<<   50 F0 ", "<<   50 F0 "}));
}
