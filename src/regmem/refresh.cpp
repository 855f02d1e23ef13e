#include "regmem/refresh.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/dialogs.h"
#include "regmem/regpanel.h"
#include "regmem/regrows.h"

namespace zep::regmem {

namespace {

std::string ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

void error(const std::string& text) { (void)dialogs().message(text, "Error", mb::Ok); }

// The data box's text: 1 to 8 hexadecimal digits.
bool isDataText(std::string_view s) {
    return !s.empty() && s.size() <= 8 &&
           s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The register type of a saved ZP6630 "8032 XDATA" row: its leading digits, as cbRegType's
// index (0 "N", 1 "F3", 2 "F2"); nullopt for a number the box has no item for.
std::optional<std::uint8_t> registerTypeField(std::string_view s) {
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 1000u);
    }
    if (v > 2) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

std::string LogField(std::string_view text) {
    std::string f(text);
    if (f.size() < kLogFieldWidth) f.append(kLogFieldWidth - f.size(), ' ');
    return f;
}

std::vector<std::array<std::string, 7>> ParseRefreshText(std::string_view text) {
    std::vector<std::array<std::string, 7>> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string_view line = text.substr(pos, end - pos);
        // CR LF, a lone CR and a lone LF all end a line (a file saved on Linux has LF).
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;
        if (line.find("////") != std::string_view::npos) continue;
        std::array<std::string, 7> fields;
        std::size_t at = 0, count = 0;
        while (count < 7) {
            const std::size_t comma = line.find(',', at);
            if (comma == std::string_view::npos) {
                fields[count++] = ltrim(line.substr(at));
                break;
            }
            fields[count++] = ltrim(line.substr(at, comma - at));
            at = comma + 1;
        }
        if (count == 7) out.push_back(std::move(fields));
    }
    return out;
}

std::string RefreshSaveText(const std::vector<RefreshRow>& rows, const std::vector<std::uint8_t>& types) {
    auto line = [](const RefreshRow& r, int type) {
        return r.no + ", " + r.rw + ", " + r.type + ", " + r.addr + ", " + r.data + ", " + r.name + ", " +
               std::to_string(type) + "\r\n";
    };
    if (rows.empty()) return line(RefreshRow{}, 0);
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) text += line(rows[i], i < types.size() ? types[i] : 0);
    return text;
}

AutoRefresh::AutoRefresh(RegPanel& panel) : panel_(panel) {}

AutoRefresh::~AutoRefresh() { closeLog(); }

void AutoRefresh::changed() {
    if (view_) view_->refreshChanged();
}

RefreshButtons AutoRefresh::buttons() const {
    RefreshButtons b;
    if (!checked_) return b;
    b.clearData = b.clearFile = b.speed = true;
    if (running_) {
        b.stop = true;
        return b;
    }
    b.add = b.clearAll = b.start = b.load = b.save = true;
    const bool numbered = selected_ >= 1 && selected_ <= rowCount();
    b.remove = b.insert = numbered && removeInsertBySelection_;
    return b;
}

// ---- the box and the table ---------------------------------------------------------

void AutoRefresh::chkARfshClick(bool checked) {
    if (checked) {
        checked_ = true;
        removeInsertBySelection_ = true;
        (void)openLog();
    } else {
        if (running_) btnRfStopClick();
        checked_ = false;
        timerOn_ = false;
        closeLog();
    }
    panel_.buttonsChanged();
    changed();
}

void AutoRefresh::reset() {
    rows_.clear();
    std::fill(registerTypes_.begin(), registerTypes_.end(), 0);
    cursor_ = 1;
    changed();
}

void AutoRefresh::btnClrAllClick() {
    reset();
    removeInsertBySelection_ = false;
    changed();
}

void AutoRefresh::renumber() {
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].no = std::to_string(i + 1);
    gridLines_ = std::max(gridLines_, rowCount());
}

void AutoRefresh::addRow(bool insert) {
    if (panel_.addrText().empty()) return error("Please assign the address!");
    if (writeOption_ && panel_.dataText().empty()) return error("Please assign the data!");
    if (rowCount() >= kMaxRefreshRows)
        return error(insert ? "Too many rows at the same time!!!\n" : "Too many rows at the same time!!!");
    if (insert && (selected_ < 1 || selected_ > rowCount())) return;
    RefreshRow row;
    row.rw = writeOption_ ? "W" : "R";
    row.type = panel_.typeText();
    row.addr = panel_.addrText();
    if (writeOption_) row.data = panel_.dataText();
    if (panel_.nameApplies()) row.name = panel_.comboText();
    const RegRow& reg = RegRowOf(panel_.chipKind());
    std::uint8_t type = 0;
    if (insert) {
        if (reg.regTypeBox) type = static_cast<std::uint8_t>(panel_.regType());
        const auto at = static_cast<std::size_t>(selected_ - 1);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
        registerTypes_.insert(registerTypes_.begin() + static_cast<std::ptrdiff_t>(at), type);
        registerTypes_.resize(kMaxRefreshRows);
    } else {
        if (reg.offersRegType(panel_.typeIndex()) && panel_.regType() != 0)
            type = static_cast<std::uint8_t>(panel_.regType());
        rows_.push_back(row);
        registerTypes_[rows_.size() - 1] = type;
    }
    renumber();
    changed();
}

void AutoRefresh::btnRemoveClick() {
    if (selected_ < 1 || selected_ > rowCount()) return;
    const auto at = static_cast<std::size_t>(selected_ - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
    registerTypes_.erase(registerTypes_.begin() + static_cast<std::ptrdiff_t>(at));
    registerTypes_.push_back(0);
    gridLines_ = std::max(1, gridLines_ - 1);
    renumber();
    changed();
}

void AutoRefresh::btnClrDataClick() {
    for (RefreshRow& r : rows_)
        if (r.rw == "R") r.data.clear();
    changed();
}

void AutoRefresh::btnClrFileClick() {
    // Emptied; an open log goes on appending at the new end.
    if (std::FILE* f = std::fopen(logPath().c_str(), "wb")) std::fclose(f);
}

void AutoRefresh::sgARegMouseDown(int line, int column) {
    if (column == 0 && line >= 1) {
        selected_ = line;
        removeInsertBySelection_ = line <= rowCount() && checked_;
    } else {
        selected_ = 0;
        removeInsertBySelection_ = false;
    }
    changed();
}

void AutoRefresh::tbSpeedChange(int position) {
    speed_ = std::clamp(position, 100, 4000);
    showTime_ = std::to_string(speed_);
    interval_ = speed_;
    changed();
}

void AutoRefresh::eShowTimeChange(const std::string& text) {
    showTime_ = text;
    // Digits only, at most 4; 0 would make the timer spin.
    if (IsDecimalText(text) && text.size() <= 4 && std::stoi(text) > 0) interval_ = std::stoi(text);
    changed();
}

// ---- the cycle ----------------------------------------------------------------------

int AutoRefresh::rowSpace(const RefreshRow& row) const { return panel_.typeIndexOf(row.type); }

void AutoRefresh::btnRefreshClick() {
    if (running_) return;
    if (rows_.empty() && !IsCommaForm(panel_.addrText())) return;
    // A Type the current list does not have names no memory space: say which row.
    for (const RefreshRow& r : rows_) {
        if (rowSpace(r) < 0)
            return error("Row " + r.no + ": the Type \"" + r.type +
                         "\" is not in the \"Type\" list of this chip family; the refresh does not start.");
    }
    panel_.leaveTransparentMode();
    running_ = true;
    timerOn_ = true;
    awaiting_ = false;
    cursor_ = 1;
    passes_ = 0;
    noWriteFormSaid_.fill(false);
    (void)openLog();
    writeLine("");
    std::string header;
    for (const RefreshRow& r : rows_) header += LogField(r.type + " : " + r.addr);
    writeLine(header);
    changed();
}

void AutoRefresh::btnRfStopClick() {
    if (!running_) return;
    timerOn_ = false;
    running_ = false;
    if (awaiting_) {
        // The row's reply will not be taken: its marks must not catch the next access's.
        panel_.access().clearPendingMarks();
        awaiting_ = false;
    }
    std::string line;
    for (int i = 1; i <= cursor_; ++i)
        line += LogField(i <= rowCount() ? rows_[static_cast<std::size_t>(i - 1)].data : std::string());
    writeLine(line);
    closeLog();
    changed();
}

void AutoRefresh::stopRefresh(const std::string& why) {
    // Stopped first: the timer must not tick (and ask again) while the box is up.
    btnRfStopClick();
    if (!why.empty()) error(why);
}

void AutoRefresh::refTimerTimer() {
    if (!running_ || !timerOn_) return;
    if (cursor_ > rowCount()) {
        cursor_ = 1;
        if (IsCommaForm(panel_.addrText())) {
            (void)panel_.access().perform(PlanCommaWrite(panel_.addrText()), link::rkRefresh);
            changed();
            return;
        }
    }
    if (rows_.empty()) return;
    RefreshRow& row = rows_[static_cast<std::size_t>(cursor_ - 1)];
    const int space = rowSpace(row);
    if (space < 0)
        return stopRefresh("Row " + row.no + ": the Type \"" + row.type +
                           "\" is not in the \"Type\" list of this chip family; the refresh stops.");
    const AccessContext ctx = panel_.context();
    const int regType = registerTypes_[static_cast<std::size_t>(cursor_ - 1)];
    const bool read = row.rw == "R";
    const AccessPlan plan = read ? PlanRead(ctx, space, row.addr, regType)
                                 : PlanWrite(ctx, space, row.addr, row.data, regType, panel_.littleEndian());
    if (plan.op == AccessPlan::Op::Nothing) {
        // The single access would refuse this address: the refresh stops instead of
        // standing still (a read) or skipping the row unnoticed (a write). A refusal
        // with its own message (the shared-memory base unknown) says why by itself.
        if (plan.message) {
            btnRfStopClick();
            (void)dialogs().message(plan.message->text, plan.message->caption, plan.message->flags);
            return;
        }
        return stopRefresh("Row " + row.no + ": the address \"" + row.addr +
                           "\" cannot be accessed in this memory space; the refresh stops.");
    }
    // A write the board answers (ZP6610 "SPEED TEST", "EEPROM") waits for that answer
    // as a read does: the next row's request would otherwise take it for its own.
    const bool waits = read || plan.op != AccessPlan::Op::Request || plan.expectsReply;
    if (read) row.data.clear();
    if (waits) {
        timerOn_ = false;
        awaiting_ = true;
    }
    if (!panel_.access().perform(plan, link::rkRefresh)) {
        awaiting_ = false;
        if (read)
            return stopRefresh("Row " + row.no + ": space \"" + row.type +
                               "\" has no such request on this chip family; the refresh stops.");
        // A space without a write form ("PPSEL LO"): nothing is sent and the pass goes
        // on. Said once a run in the log, not at every pass.
        const auto at = static_cast<std::size_t>(cursor_ - 1);
        if (!noWriteFormSaid_[at]) {
            noWriteFormSaid_[at] = true;
            writeLine("Row " + row.no + ": space \"" + row.type +
                      "\" has no write form on this chip family; the row is not written.");
        }
        timerOn_ = true;
        if (++cursor_ == rowCount() + 1) ++passes_;
        changed();
        return;
    }
    if (!waits && ++cursor_ == rowCount() + 1) ++passes_;
    changed();
}

void AutoRefresh::setCurrentRowData(const std::string& text) {
    if (!awaiting_ || cursor_ < 1 || cursor_ > rowCount()) return;
    RefreshRow& row = rows_[static_cast<std::size_t>(cursor_ - 1)];
    // A write row's Data is what it writes: the board's answer to it is dropped.
    if (row.rw != "R") return;
    row.data = text;
}

void AutoRefresh::showBitInRow(bool set) { setCurrentRowData(set ? "1" : "0"); }

void AutoRefresh::rowAnswered() {
    if (!awaiting_) return;
    awaiting_ = false;
    if (running_) {
        timerOn_ = true;
        if (++cursor_ == rowCount() + 1) {
            ++passes_;
            passLine();
        }
    }
    changed();
}

// ---- the log --------------------------------------------------------------------------

std::string AutoRefresh::logPath() const {
    return logPath_.empty() ? ProgramFolder() + "autoread.txt" : logPath_;
}

bool AutoRefresh::openLog() {
    if (!log_) log_ = std::fopen(logPath().c_str(), "ab");
    return log_ != nullptr;
}

void AutoRefresh::closeLog() {
    if (log_) std::fclose(log_);
    log_ = nullptr;
}

void AutoRefresh::writeLine(const std::string& line) {
    if (log_) {
        std::fputs(line.c_str(), log_);
        std::fputs("\r\n", log_);
        std::fflush(log_);
    }
    if (logListener_) logListener_(line);
}

void AutoRefresh::passLine() {
    std::string line;
    for (const RefreshRow& r : rows_) line += LogField(r.data.substr(0, 63));
    writeLine(line);
}

// ---- Save, Load and the names -----------------------------------------------------------

void AutoRefresh::btnRfSaveClick() {
    const auto path = SaveFileOf(folders::kTable, "Save", "Text(*.txt)|*.txt");
    if (path) (void)saveTo(*path);
}

bool AutoRefresh::saveTo(const std::string& chosen) {
    std::filesystem::path path(chosen);
    path.replace_extension(".txt");
    // Written beside and renamed: a failed write leaves the old file whole.
    const std::string text = RefreshSaveText(rows_, registerTypes_);
    const std::string temp = path.string() + ".tmp";
    bool ok = false;
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        ok = static_cast<bool>(f << text) && static_cast<bool>(f.flush());
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        error("Fail to write file " + path.string());
        return false;
    }
    return true;
}

void AutoRefresh::btnRfLoadClick() {
    if (!panel_.MapLoaded()) return;
    const auto path = OpenFileOf(folders::kTable, "Load", kMapFilter);
    if (path) loadFrom(*path);
}

void AutoRefresh::loadFrom(const std::string& path) {
    reset();
    gridLines_ = 1;
    std::ifstream f(path, std::ios::binary);
    std::string text;
    if (f) text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (!f || f.bad()) {
        (void)dialogs().message("Fail to read file " + path, "", mb::Ok);
        changed();
        return;
    }
    const bool regTypes = RegRowOf(panel_.chipKind()).regTypeOn >= 0;
    for (const auto& fields : ParseRefreshText(text)) {
        if (rowCount() >= kMaxRefreshRows) {
            // The table holds 30 rows: the rest of the file is left out, and said so.
            error("Too many rows at the same time!!!");
            break;
        }
        // A row is taken only as Add makes it: the cycle writes every row that is not
        // "R", so a misspelt R/W or a write without data would write the board at every
        // pass. The rows before a refused one stay, as with a missing name.
        const std::string at = "Row " + std::to_string(rowCount() + 1) + ": ";
        if (fields[1] != "R" && fields[1] != "W") {
            error(at + "the R/W \"" + fields[1] + "\" is neither \"R\" nor \"W\"; the load stops here.");
            break;
        }
        if (fields[1] == "W" && !isDataText(fields[4])) {
            error(at + "the Data \"" + fields[4] +
                  "\" of a write row is not 1 to 8 hexadecimal digits; the load stops here.");
            break;
        }
        std::uint8_t type = 0;
        if (regTypes && fields[2] == "8032 XDATA") {
            const std::optional<std::uint8_t> t = registerTypeField(fields[6]);
            if (!t) {
                error(at + "the register type \"" + fields[6] +
                      "\" is not 0, 1 or 2 (\"N\", \"F3\", \"F2\"); the load stops here.");
                break;
            }
            type = *t;
        }
        rows_.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
        registerTypes_[rows_.size() - 1] = type;
        gridLines_ = std::max(gridLines_, rowCount());
        if (!ReResolve(rowCount())) break;
    }
    changed();
}

bool AutoRefresh::ReResolve(int row) {
    RefreshRow& r = rows_[static_cast<std::size_t>(row - 1)];
    if (r.name.empty()) return true;
    const int i = panel_.map().table().find(r.name);
    if (i < 0) {
        error("Can't find variable " + r.name);
        return false;
    }
    r.addr = SymbolAddressText(panel_.chipKind(), panel_.map().table().reg(static_cast<std::size_t>(i)));
    return true;
}

void AutoRefresh::reResolveAll() {
    for (int row = 1; row <= rowCount(); ++row) (void)ReResolve(row);
    changed();
}

}  // namespace zep::regmem
