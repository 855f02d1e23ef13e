// The Log's lines from the link's events: print lines with and without time stamp,
// the file/memo split, the traffic lines of transparent and debug mode.
#include "logwin/loglines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace zep::logwin {
namespace {

using link::Direction;
using link::PrintEvent;
using link::TrafficEvent;
using link::TrafficKind;

// Builds 14:03:07 local time on 5 March 2024, since tm_year counts from 1900 and tm_mon from zero.
// The milliseconds are added afterwards because std::tm holds only whole seconds.
std::chrono::system_clock::time_point at14_03_07(int ms) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 7;
    // Leaves it to mktime to find out whether summer time applies, so the hour stays 14 in the
    // time zone of the machine.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

TEST(LogLines, TimeStampUsesLocalTimeAndPaddedMilliseconds) {
    const auto at = at14_03_07(42);
    EXPECT_EQ(TimeStampText(at), "(14:03:07. 42)");
    // 42 + 958 ms carries into the next second, and a lone 0 is padded with spaces to three
    // places.
    EXPECT_EQ(TimeStampText(at + std::chrono::milliseconds(958)), "(14:03:08.  0)");
}

TEST(LogLines, PrintFileLineKeeps255CharactersWithoutTheLastLineFeed) {
    EXPECT_EQ(PrintFileLine("hello\n"), "hello");
    EXPECT_EQ(PrintFileLine("hello\n\n"), "hello\n");
    EXPECT_EQ(PrintFileLine(std::string(300, 'a')), std::string(255, 'a'));
    // The line feed is the 255th character here. The cut to 255 comes first and the line feed left
    // at the end goes next, which leaves 254; the other way round it would survive.
    EXPECT_EQ(PrintFileLine(std::string(254, 'a') + "\n" + "tail"), std::string(254, 'a'));
}

TEST(LogLines, PrintLinesFollowTheStampAndFileButtons) {
    // 261 characters, so a file line has to be cut, while a memo line keeps its full length and
    // its line feed.
    const std::string text = std::string(260, 'x') + "\n";
    const PrintEvent e{text, at14_03_07(5)};
    // A fixed text in place of the long time keeps the expected lines free of the machine's
    // locale.
    const LongTimeFn longTime = [](auto) { return std::string("2:03:07 PM"); };
    struct Case {
        LogOptions o;
        std::string line;
        bool toFile;
    };
    // The options stand in the order debug mode, time stamp, save to file. The stamp counts
    // towards the 255 characters of a file line: it takes 16 of them, so 239 of the x's remain.
    const std::vector<Case> cases = {
        {{false, false, false}, text, false},
        {{false, false, true}, std::string(255, 'x'), true},
        {{false, true, false}, "(2:03:07 PM.  5)" + text, false},
        {{false, true, true}, ("(2:03:07 PM.  5)" + text).substr(0, 255), true},
        // Debug mode is the traffic's alone: prints stay print lines.
        {{true, false, false}, text, false},
    };
    for (const Case& c : cases) {
        const LogLine l = PrintLogLine(e, c.o, longTime);
        EXPECT_EQ(l.text, c.line);
        EXPECT_EQ(l.toFile, c.toFile);
    }
}

TEST(LogLines, TrafficLinesAreHexPairsOrDebugTextAndWireTrafficIsNotTheLogs) {
    // The zero in the middle tells the two modes apart: hex lines run past it to a5, debug text
    // ends before it.
    const std::uint8_t bytes[] = {'o', 'k', 0x0a, 0x00, 0xa5};
    const TrafficEvent sent{TrafficKind::Raw, Direction::Sent, bytes, sizeof bytes};
    const TrafficEvent received{TrafficKind::Raw, Direction::Received, bytes, 2};

    auto l = TrafficLogLine(sent, {false, false, true});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, "<< 6f, 6b, 0a, 00, a5");
    EXPECT_TRUE(l->toFile);
    // The time stamp option is on, yet a traffic line carries no stamp.
    l = TrafficLogLine(received, {false, true, false});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, ">>>> 6f, 6b");
    EXPECT_FALSE(l->toFile);
    // Debug mode: the text up to the first zero, never to the file.
    l = TrafficLogLine(sent, {true, false, true});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, "ok\n");
    EXPECT_FALSE(l->toFile);

    // Wire traffic yields no line at all, whatever its bytes.
    EXPECT_FALSE(TrafficLogLine({TrafficKind::Wire, Direction::Sent, bytes, 2}, {false, false, true}));
}

TEST(LogLines, FeedHandsEachLogEventToItsSinkAndIgnoresPortEvents) {
    std::vector<std::string> seen;
    LogFeed feed(
        [&](const std::string& line, bool toFile) { seen.push_back(line + (toFile ? " [file]" : "")); });
    // Set after the feed was built, so the feed has to look at its options when an event arrives.
    feed.options().saveToFile = true;
    const std::uint8_t b[] = {0x12};
    feed.onEvent(PrintEvent{"boot", at14_03_07(0)});
    feed.onEvent(TrafficEvent{TrafficKind::Raw, Direction::Received, b, 1});
    feed.onEvent(TrafficEvent{TrafficKind::Wire, Direction::Received, b, 1});
    feed.onEvent(link::PortEvent{link::PortEventKind::Lost, "/dev/ttyUSB0", 115200});
    // Four events leave two lines: the wire traffic and the lost port reach the sink as nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"boot [file]", ">>>> 12 [file]"}));
}

TEST(LogLines, AFamilyHintNamesTheFamiliesOfTheFramingSeenAndGoesToItsOwnSinkWhenThereIsOne) {
    const LogOptions plain, toFile{.saveToFile = true};
    const LogLine byte = FamilyHintLine({"ZP6610", link::Framing::Byte}, plain);
    EXPECT_EQ(byte.text,
              "The board seems to be a ZP6620, ZP6630 or ZP6640, not a ZP6610: its packets are byte-framed. "
              "Choose its family.");
    EXPECT_FALSE(byte.toFile);
    const LogLine word = FamilyHintLine({"ZP6630", link::Framing::Word}, toFile);
    EXPECT_EQ(
        word.text,
        "The board seems to be a ZP6610, not a ZP6630: its packets are word-framed. Choose its family.");
    EXPECT_TRUE(word.toFile);

    std::vector<std::string> lines, hints;
    // Without a hint sink, the first hint falls back to this line sink. Once one is set, the
    // second hint goes there alone, so lines still holds one entry.
    LogFeed feed([&](const std::string& l, bool) { lines.push_back(l); });
    feed.onEvent(link::FamilyHintEvent{"ZP6610", link::Framing::Byte});
    feed.setHintSink([&](const std::string& l, bool) { hints.push_back(l); });
    feed.onEvent(link::FamilyHintEvent{"ZP6620", link::Framing::Word});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], byte.text);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].find("not a ZP6620"), std::string::npos);
}

}  // namespace
}  // namespace zep::logwin
