// The auto refresh table of Register Access: up to 30 rows read or written one
// per timer tick, each pass logged to "autoread.txt", tables saved and loaded. The
// window's grid, buttons and timer only show this; its ticks call refTimerTimer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regmem/regaccess.h"

namespace zep::regmem {

class RegPanel;

constexpr int kMaxRefreshRows = 30;
constexpr int kLogFieldWidth = 24;

struct RefreshRow {
    std::string no, rw, type, addr, data, name;
};

// Which controls of the group are enabled.
struct RefreshButtons {
    bool add = false, insert = false, remove = false, clearAll = false, clearData = false, clearFile = false;
    bool start = false, stop = false, load = false, save = false, speed = false;
    bool operator==(const RefreshButtons&) const = default;
};

class RefreshView {
public:
    virtual ~RefreshView() = default;
    // Rows, grid lines, buttons, timer or selection changed: show them again.
    virtual void refreshChanged() = 0;
};

// ---- the files, as pure functions ----
// A field of an "autoread.txt" line: the text and blanks up to 24 characters.
[[nodiscard]] std::string LogField(std::string_view text);
// The lines of a saved table: each with its seven fields (leading blanks removed).
// Lines end at CR LF, a lone CR or a lone LF; lines with "////" or fewer than seven
// fields are skipped.
[[nodiscard]] std::vector<std::array<std::string, 7>> ParseRefreshText(std::string_view text);
// The saved table: "%s, %s, %s, %s, %s, %s, %d\r\n" per row, one line of empty
// fields for an empty table.
[[nodiscard]] std::string RefreshSaveText(const std::vector<RefreshRow>& rows,
                                          const std::vector<std::uint8_t>& registerTypes);

class AutoRefresh final : public RefreshRows {
public:
    explicit AutoRefresh(RegPanel& panel);
    ~AutoRefresh() override;
    AutoRefresh(const AutoRefresh&) = delete;
    AutoRefresh& operator=(const AutoRefresh&) = delete;

    void setView(RefreshView* view) { view_ = view; }
    // The log file's path: "autoread.txt" in the program folder, beside the other
    // files the program writes (the current directory is the log folder, whose text
    // files the log's purge takes).
    void setLogPath(std::string path) { logPath_ = std::move(path); }
    std::string logPath() const;
    // Hears every line written to the log (without its line end).
    void setLogListener(std::function<void(const std::string&)> l) { logListener_ = std::move(l); }

    // ---- handlers ----
    // rgRWOption: "Read" (false, selected at start) or "Write".
    void setWriteOption(bool write) { writeOption_ = write; }
    bool writeOption() const { return writeOption_; }
    void chkARfshClick(bool checked);
    void btnAddClick() { addRow(false); }
    void btnInsertClick() { addRow(true); }
    void btnRemoveClick();
    void btnClrAllClick();
    void btnClrDataClick();
    void btnClrFileClick();
    void sgARegMouseDown(int line, int column);  // the left button
    void tbSpeedChange(int position);
    void eShowTimeChange(const std::string& text);
    void btnRefreshClick();
    void btnRfStopClick();
    void refTimerTimer();
    void btnRfSaveClick();
    void btnRfLoadClick();
    // Save and Load with the dialog's answer. Load stops, with a message, at a row Add
    // would not make (an R/W other than "R" or "W", a "W" row whose Data is not 1 to 8
    // hexadecimal digits, a ZP6630 register type beyond 2); the rows before it stay.
    bool saveTo(const std::string& path);
    void loadFrom(const std::string& path);
    // The table reset of FormShow and "Clear All" (without the button changes).
    void reset();
    // Re-resolution of row (1-based); reports a missing name and gives false.
    bool ReResolve(int row);
    // Every row, after a map load on ZP6630 and ZP6640 while the box is checked.
    void reResolveAll();
    void FormDestroy() { closeLog(); }
    // Shows why (caption "Error") and stops: a row's reply that is not its answer
    // would otherwise show a box at every pass.
    void stopRefresh(const std::string& why);

    // ---- state ----
    bool checked() const { return checked_; }
    bool running() const { return running_; }
    bool timerOn() const { return timerOn_; }
    int interval() const { return interval_; }
    int speedPosition() const { return speed_; }
    const std::string& showTimeText() const { return showTime_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<RefreshRow>& rows() const { return rows_; }
    std::uint8_t registerType(int row) const { return registerTypes_[static_cast<std::size_t>(row - 1)]; }
    int gridLines() const { return gridLines_; }  // lines below the header
    int cursor() const { return cursor_; }
    int selectedLine() const { return selected_; }  // 0: none
    bool awaitingReply() const { return awaiting_; }
    bool logOpen() const { return log_ != nullptr; }
    RefreshButtons buttons() const;
    // Passes logged since Start.
    int passes() const { return passes_; }

    // RefreshRows: the replies of the rows.
    void setCurrentRowData(const std::string& text) override;
    void showBitInRow(bool set) override;
    void rowAnswered() override;

private:
    void addRow(bool insert);
    void renumber();
    void changed();
    bool openLog();
    void closeLog();
    void writeLine(const std::string& line);
    void passLine();
    int rowSpace(const RefreshRow& row) const;

    RegPanel& panel_;
    RefreshView* view_ = nullptr;
    std::vector<RefreshRow> rows_;
    std::vector<std::uint8_t> registerTypes_ = std::vector<std::uint8_t>(kMaxRefreshRows, 0);
    int gridLines_ = 4;
    int cursor_ = 1;
    int selected_ = 0;
    bool checked_ = false;
    bool running_ = false;
    bool timerOn_ = false;
    bool awaiting_ = false;
    bool removeInsertBySelection_ = false;
    bool writeOption_ = false;
    int interval_ = 4000;
    int speed_ = 4000;
    std::string showTime_ = "4000";
    int passes_ = 0;
    // The write rows without a write form already named in the log since Start.
    std::array<bool, kMaxRefreshRows> noWriteFormSaid_{};
    std::string logPath_;  // empty: the program folder's
    std::FILE* log_ = nullptr;
    std::function<void(const std::string&)> logListener_;
};

}  // namespace zep::regmem
