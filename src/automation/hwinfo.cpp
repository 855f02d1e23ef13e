/*
 * Turns an INI text into row commands and runs the exchange that sends them and takes the answers.
 * hwInfoRow_ is the shared state: 0 means nothing is awaited, any other value is the 1-based row
 * whose answer comes next. update() asks for one row, while updateAll() starts at the last row and
 * answer() sends the next lower one until row 0 is reached. The end of an exchange, whether
 * finished or cancelled, calls mainReset_ if one is set.
 */
#include "automation/hwinfo.h"

#include <cstdio>

#include "common/inifile.h"
#include "common/zepbase.h"

namespace zep::automation {

namespace {

constexpr const char* kSection = "HW_Information";

// The index is written in hexadecimal, so the eleventh row (i = 10) is Name0a and the twentieth
// Name13.
std::string indexKey(const char* stem, int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x", stem, static_cast<unsigned>(i));
    return buf;
}

std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// One item: its first two characters as hexadecimal; an item that is none gives 0.
std::uint8_t itemByte(const std::string& item) {
    // Characters after the second are ignored: " 7F1 " is trimmed and read as 7F.
    const std::uint32_t v = ParseHexText(trimmed(item).substr(0, 2));
    return v == kNoValue ? 0 : static_cast<std::uint8_t>(v);
}

}  // namespace

HwRowCommand DefaultHwCommand() {
    HwRowCommand c;
    c.length = 8;
    c.bytes = {0x00, 0x20, 0x76, 0x00, 0x00, 0x00, 0x00, 0xF7};
    return c;
}

HwConfig DefaultHwConfig() {
    HwConfig c;
    c.commands.fill(DefaultHwCommand());
    c.rowCount = 1;
    c.names[0] = "PC";
    // Replaces the bytes alone; the length of 8 comes from the fill above.
    c.commands[0].bytes = {0x00, 0x20, 0x76, 0x00, 0x00, 0x00, 0x08, 0xF7};
    return c;
}

// Rows are read in order up to the first one lacking a name or data, so a gap ends the list even
// if later rows are present. Commands of rows not read keep the default.
HwConfig ParseHwConfig(const std::string& text) {
    IniFile ini;
    ini.parse(text);
    HwConfig c;
    c.commands.fill(DefaultHwCommand());
    for (int i = 0; i < kHwRows; ++i) {
        const std::string name = ini.readString(kSection, indexKey("Name", i), "");
        const std::string data = ini.readString(kSection, indexKey("Data", i), "");
        if (name.empty() || data.empty()) break;
        c.names[static_cast<std::size_t>(i)] = name;
        HwRowCommand& cmd = c.commands[static_cast<std::size_t>(i)];
        // Each row starts with the fixed 00 20. Data "76,00,01" then gives 00 20 76 00 01 and a
        // length of 2 + 3 = 5.
        cmd.bytes = {0x00, 0x20, 0, 0, 0, 0, 0, 0};
        int n = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = data.find(',', start);
            const std::string item =
                data.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (n < kHwDataMax) {
                cmd.bytes[static_cast<std::size_t>(2 + n)] = itemByte(item);
                // Counts the bytes stored, not the items seen, so the length cannot exceed 2 + 6 =
                // 8.
                ++n;
            } else {
                // The command holds six data bytes: a longer list is cut there, and said.
                if (c.cutRows.empty() || c.cutRows.back() != i + 1) c.cutRows.push_back(i + 1);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        cmd.length = static_cast<std::uint8_t>(2 + n);
        c.rowCount = i + 1;
    }
    return c;
}

// Reads exactly four bytes, which the caller must provide, and keeps the comma and blank after the
// last.
std::string HwAnswerText(const std::uint8_t* bytes) {
    std::string s;
    char buf[8];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, "%02x, ", bytes[i]);
        s += buf;
    }
    return s;
}

HwInfo::HwInfo(link::Link& link) : link_(link) {}

// The link still holds callbacks that capture this, so an awaited row has to be withdrawn here.
HwInfo::~HwInfo() {
    if (hwInfoRow_ != 0) link_.cancelHwRow();
}

void HwInfo::send(int row) {
    const HwRowCommand& c = config_.commands[static_cast<std::size_t>(row - 1)];
    link::HwRowRequest request;
    request.deliver = [this](const std::uint8_t* b) { answer(b); };
    request.abandon = [this] { cancel(); };
    // Registered before the bytes go out, so that a quick answer already finds its receiver.
    link_.expectHwRow(std::move(request));
    (void)link_.SendRawPaced(c.bytes.data(), c.length);
}

HwInfo::UpdateResult HwInfo::update(int row) {
    if (link_.chipKind() != link::ckZP6610) return UpdateResult::NotZp6610;
    if (updateAll_) return UpdateResult::Busy;
    // The limit is the table size, not rowCount; a row without configuration would send its stored
    // command.
    if (row < 1 || row > kHwRows) return UpdateResult::NoRow;
    hwInfoRow_ = row;
    if (view_) view_->hideAnswer(row);
    send(row);
    return UpdateResult::Sent;
}

// Both state fields are set before send(), since answer() relies on them to find the row and to go
// on.
bool HwInfo::updateAll() {
    if (updateAll_ || config_.rowCount == 0) return false;
    if (view_) view_->clearAll();
    hwInfoRow_ = config_.rowCount;
    updateAll_ = true;
    send(hwInfoRow_);
    return true;
}

// With three rows the answers run 3, 2, 1, and the reset follows once after row 1. An answer while
// nothing is awaited is dropped.
void HwInfo::answer(const std::uint8_t* bytes) {
    if (hwInfoRow_ == 0) return;
    if (view_) view_->showAnswer(hwInfoRow_, HwAnswerText(bytes));
    if (updateAll_) {
        --hwInfoRow_;
        if (hwInfoRow_ != 0)
            send(hwInfoRow_);
        else
            updateAll_ = false;
    } else {
        hwInfoRow_ = 0;
    }
    if (hwInfoRow_ == 0 && mainReset_) mainReset_();
}

// Ends a single update and a whole run alike; answers already shown stay in the view.
void HwInfo::cancel() {
    hwInfoRow_ = 0;
    updateAll_ = false;
    if (mainReset_) mainReset_();
}

}  // namespace zep::automation
