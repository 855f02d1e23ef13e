// The dialog seam. Every modal message box, question and file dialog of ZEPTool
// goes through the process-wide Dialogs service. The GUI installs the Qt one; the
// command-line tool installs one that writes to standard error; tests install a
// ScriptedDialogs that answers from a script and records what was asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zep {

// Message box flags: buttons in the low nibble, icon in the next one.
namespace mb {
constexpr unsigned Ok = 0x00;
constexpr unsigned OkCancel = 0x01;
constexpr unsigned YesNoCancel = 0x03;
constexpr unsigned YesNo = 0x04;
constexpr unsigned ButtonMask = 0x0F;
constexpr unsigned IconError = 0x10;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconWarning = 0x30;
constexpr unsigned IconInformation = 0x40;
constexpr unsigned IconMask = 0xF0;
}  // namespace mb

// Buttons a message box returns.
namespace id {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace id

// The button a box answers with when nobody is there to press one: Yes or OK.
int FirstButton(unsigned flags);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box. An empty caption is the plain box (no caption text).
    virtual int message(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // File dialogs; nullopt when cancelled. filter is "Description (*.ext *.ext2);;All (*)".
    virtual std::optional<std::string> openFile(const std::string& caption, const std::string& filter,
                                                const std::string& dir) = 0;
    virtual std::optional<std::string> saveFile(const std::string& caption, const std::string& filter,
                                                const std::string& dir) = 0;
};

Dialogs& dialogs();
// Installs d as the process-wide service (nullptr restores the default, which writes
// messages to standard error and cancels file dialogs). Returns the previous one.
Dialogs* setDialogs(Dialogs* d);

// Test double: records every request and answers from queues.
class ScriptedDialogs final : public Dialogs {
public:
    struct Record {
        std::string kind;  // "message", "open", "save"
        std::string text;
        std::string caption;
        unsigned flags = 0;
    };
    std::vector<Record> records;
    std::deque<int> answers;                             // for message(); empty: first button
    std::deque<std::optional<std::string>> fileAnswers;  // for open/save; empty: cancelled

    int message(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> openFile(const std::string& caption, const std::string& filter,
                                        const std::string& dir) override;
    std::optional<std::string> saveFile(const std::string& caption, const std::string& filter,
                                        const std::string& dir) override;

    // Convenience for tests.
    std::size_t messageCount() const;
    const Record* lastMessage() const;
};

// The application's message box (through zep::dialogs()); returns the button pressed.
int ShowMessageText(const std::string& text, const std::string& caption, unsigned flags);

}  // namespace zep
