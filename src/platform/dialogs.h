// The dialog seam. Every modal message box, question and file dialog of ZEPTool
// goes through the process-wide Dialogs service. The GUI installs the Qt one; the
// command-line tool installs one that writes to standard error; tests install a
// ScriptedDialogs that answers from a script and records what was asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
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

// A file dialog filter in the form the dialogs show, "Name (*.a *.b);;Name (*)", from
// either that form (returned as it is) or the "Name|*.a;*.b|Name|*.*" form of the
// windows' dialog properties. A name's own "(...)" is replaced by the patterns it
// stands for, "*.*" (every file on the system the filters were written for) becomes
// "*", and each pattern is offered in lower and upper case too, since file names
// here are case-sensitive.
std::string QtFilterText(std::string_view filter);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box. An empty caption is the plain box (no caption text).
    virtual int message(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // File dialogs; nullopt when cancelled. filter is in either form QtFilterText
    // takes; dir is the folder the dialog starts in.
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
        std::string dir;  // open, save: the folder the dialog started in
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

// The folders the file dialogs start in, one for each kind of file (a map, a refresh
// table, a dump): the folder of the file last chosen for that kind, else the user's
// home, never the process's current folder (the log folder, whose text files the
// log's purge may take). The folders are kept in the [Folders] section of the file
// SetFoldersFile names (the settings file), one key per kind.
namespace folders {
inline constexpr const char* kMap = "Map";
inline constexpr const char* kTable = "Table";
inline constexpr const char* kDump = "Dump";
}  // namespace folders

// The settings file that keeps the folders; empty (the default) keeps them for the
// run only. Reads the folders it already holds.
void SetFoldersFile(const std::string& iniPath);
// The folder a dialog for kind starts in (with no trailing '/'): the remembered one
// while it is still a folder, else the user's home.
std::string StartFolder(const std::string& kind);
// Remembers the folder of the chosen file path for kind (and writes it to the file).
void RememberFolder(const std::string& kind, const std::string& path);

// The file dialogs of a kind of file: they start in StartFolder(kind) and remember
// the folder of the file chosen.
std::optional<std::string> OpenFileOf(const std::string& kind, const std::string& caption,
                                      const std::string& filter);
std::optional<std::string> SaveFileOf(const std::string& kind, const std::string& caption,
                                      const std::string& filter);

}  // namespace zep
