// The dialog seam: the default service and the scripted test double.
#include <gtest/gtest.h>

#include "platform/dialogs.h"

namespace {

TEST(ScriptedDialogsTest, RecordsAndAnswersFromItsQueues) {
    zep::ScriptedDialogs script;
    // Messages take their answers from one queue, while the open and save dialogs share the other.
    // The third file dialog finds that queue used up and counts as cancelled.
    script.answers = {7, 2};
    script.fileAnswers = {std::string("/tmp/a.bin"), std::nullopt};
    zep::Dialogs* previous = zep::setDialogs(&script);

    auto& d = zep::dialogs();
    EXPECT_EQ(d.message("Erase?", "Warning", zep::mb::YesNo | zep::mb::IconQuestion), 7);
    EXPECT_EQ(d.openFile("Open image", "Binary (*.bin);;All (*)", "/tmp"),
              std::optional<std::string>("/tmp/a.bin"));
    EXPECT_EQ(d.message("Stop?", "", zep::mb::OkCancel), 2);
    EXPECT_EQ(d.saveFile("Save dump", "Hex (*.hex)", ""), std::nullopt);
    EXPECT_EQ(d.saveFile("Save again", "Hex (*.hex)", ""), std::nullopt);
    // Put back before the checks, because a failing ASSERT leaves the function and would keep a
    // pointer to the destroyed script installed.
    zep::setDialogs(previous);

    ASSERT_EQ(script.records.size(), 5u);
    EXPECT_EQ(script.records[0].kind, "message");
    EXPECT_EQ(script.records[0].text, "Erase?");
    EXPECT_EQ(script.records[0].caption, "Warning");
    // Both flags of the call, combined in one value.
    EXPECT_EQ(script.records[0].flags, 0x24u);
    EXPECT_EQ(script.records[1].kind, "open");
    EXPECT_EQ(script.records[1].caption, "Open image");
    EXPECT_EQ(script.records[3].kind, "save");
    // Counts messages only: the other three of the five records are file dialogs.
    EXPECT_EQ(script.messageCount(), 2u);
    ASSERT_NE(script.lastMessage(), nullptr);
    EXPECT_EQ(script.lastMessage()->text, "Stop?");
}

TEST(ScriptedDialogsTest, EmptyQueueAnswersTheFirstButton) {
    zep::ScriptedDialogs script;
    EXPECT_EQ(script.lastMessage(), nullptr);
    // The bits above the low four do not change the answer: 0x34 is answered like 0x04, and 0x40
    // like 0x00.
    struct {
        unsigned flags;
        int answer;
    } cases[] = {{0x00, 1}, {0x01, 1}, {0x03, 6}, {0x04, 6}, {0x34, 6}, {0x40, 1}};
    for (const auto& c : cases) EXPECT_EQ(script.message("t", "c", c.flags), c.answer) << c.flags;
    EXPECT_EQ(script.messageCount(), 6u);
}

TEST(DefaultDialogsTest, WritesCaptionAndTextToStandardError) {
    // Null selects the default service, which asks nobody and answers at once.
    zep::Dialogs* previous = zep::setDialogs(nullptr);
    testing::internal::CaptureStderr();
    const int a = zep::dialogs().message("ZEPTool is running more than one instance!", "Error", 0x40);
    const int b = zep::dialogs().message("Error: BaudRate AutoSet Fail!!!", "", 0x04);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 6);
    // The first "Error: " comes from the caption, the second from the text itself, as an empty
    // caption adds no prefix.
    EXPECT_EQ(err, "Error: ZEPTool is running more than one instance!\nError: BaudRate AutoSet Fail!!!\n");
    // Without a user to choose a file, both file dialogs answer as if cancelled.
    EXPECT_EQ(zep::dialogs().openFile("Open", "All (*)", ""), std::nullopt);
    EXPECT_EQ(zep::dialogs().saveFile("Save", "All (*)", ""), std::nullopt);
    zep::setDialogs(previous);
}

}  // namespace
