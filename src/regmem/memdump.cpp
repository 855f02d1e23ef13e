/*
 * Dumps device memory through register requests, keeps the replies as hexadecimal text with one
 * byte in a slot, and turns the slots into grids or file bytes. StartRegisterDump resets the
 * counters and sends the first request, SendNextDumpRequest asks for the next piece,
 * CollectDumpText files each reply, and FinishDump draws and returns to idle. The running flags
 * and doneCount live in the exchange's state, which both sides share; received_ is kept here for
 * Save and the messages. The drawing functions at the end work on values alone and need no link.
 */
#include "regmem/memdump.h"

#include <algorithm>

#include "common/sidefile.h"
#include "common/zepbase.h"
#include "link/replies.h"
#include "link/requests.h"
#include "platform/dialogs.h"

namespace zep::regmem {

namespace {

std::string header(unsigned value, int digits) { return " " + HexText(value, digits); }

// The character cell of a slot: "41" gives "A", "0A" gives ".", and an empty slot an empty cell.
// Bytes from 127 up go through as they are.
std::string charOf(const std::string& slot) {
    if (slot.empty()) return {};
    const auto b = static_cast<std::uint8_t>(HexTextValue(slot) & 0xFF);
    if (b < 32) return ".";
    return std::string(1, static_cast<char>(b));
}

// A decimal box: digits only; a value beyond int range counts as too long.
long long decimalOf(const std::string& text) {
    long long v = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return -1;
        v = v * 10 + (ch - '0');
        // Tested after every digit, so a long run of digits cannot overflow v. Empty text never
        // enters the loop and gives 0.
        if (v > 0x7FFFFFFFLL) return 0x7FFFFFFFLL + 1;
    }
    return v;
}

}  // namespace

// The order of the tests decides: a block type with the fast box set takes the big worker before
// refuses() is asked. A running register dump holds back only the fast worker.
StartPath ChooseStartPath(link::ChipKind kind, int typeIndex, bool fastDump, bool registerDumpRunning) {
    const DumpRow& d = DumpRowOf(kind);
    if (fastDump && d.isBlock(typeIndex)) return StartPath::BigDramWorker;
    if (d.refuses(typeIndex)) return StartPath::Refused;
    if (fastDump && !registerDumpRunning && d.fastDumps(typeIndex)) return StartPath::FastDramWorker;
    return StartPath::RegisterRead;
}

MemDump::MemDump(link::Link& link) : link_(link), exchange_(link, *this) {
    exchange_.state().totalBytes = 1024;
}

bool MemDump::StartRegisterDump(const std::string& addressText, const std::string& lengthText) {
    std::string addr = addressText, length = lengthText;
    if (addr.empty()) {
        addr = "0";
        if (view_) view_->setAddressText(addr);
    }
    if (length.empty()) {
        length = "256";
        if (view_) view_->setLengthText(length);
    }
    DumpState& s = exchange_.state();
    s.collecting = true;
    s.dumpActive = true;
    bulkDump_ = false;
    s.doneCount = 0;
    received_ = 0;
    drawn_ = false;
    if (view_) {
        view_->setStartCaption("Cancel");
        view_->clearGridCells();
    }
    currentAddress_ = ParseHexText(addr);
    if (currentAddress_ == kNoValue) {
        dialogs().message("Warning: Invalid Address, Set the value to 0", "Error", mb::Ok);
        currentAddress_ = 0;
    }
    const bool words = dumpRow().words;
    long long total = decimalOf(length);
    if (total > 0 && words) total *= 4;
    // Whole groups of four only. For a byte family 10 becomes 8, while 3 becomes 0 and falls to
    // the default below; for a word family 10 is 40 bytes already. Text that is no number gives
    // -1, and -1 - (-1) is 0, so it takes the default too.
    total -= total % 4;
    if (total <= 0 || total > kDumpSlots) total = words ? 1024 : 256;
    s.totalBytes = static_cast<std::uint32_t>(total);
    // The box gets the length really used, in its own unit: 1024 bytes show as 256 for a word
    // family.
    if (view_) view_->setLengthText(std::to_string(words ? s.totalBytes / 4 : s.totalBytes));
    if (eeprom()) eepromAddress_ = static_cast<std::uint16_t>(currentAddress_ & 0xFFFF);
    if (view_) view_->setProgressRange(s.totalBytes - 1);
    if (exchange_.beginDump()) SendNextDumpRequest();
    return true;
}

// Sends one request and tells the exchange what to wait for. The address moves on here, at
// sending, not when the reply arrives.
void MemDump::SendNextDumpRequest() {
    DumpState& s = exchange_.state();
    if (!s.dumpActive) return;
    if (view_) view_->setProgress(s.doneCount);
    int code = typeIndex_;
    std::uint32_t address = currentAddress_;
    std::uint32_t step = 1;
    const DumpRow& d = dumpRow();
    if (d.isBlock(typeIndex_)) {
        // One block request for the whole dump; the bulk reply comes in the dump buffer.
        if (!bulkDump_) {
            bulkDump_ = true;
            // The count is in groups of four bytes: a dump of 256 bytes asks for 64.
            link_.SendRegisterRequest(false, 17, s.totalBytes / 4, currentAddress_);
        }
        exchange_.expectWords();
        return;
    }
    if (d.isEeprom(typeIndex_)) {
        code = 8;
        // The 16-bit counter lands in bits 8 to 23, below the fixed top byte: counter 0x0012 gives
        // 0x50001200. The counter moves on by itself, so step is 0 and currentAddress_ stays where
        // it was.
        address = (0x50u << 24) + std::uint32_t{eepromAddress_} * 256;
        ++eepromAddress_;
        step = 0;
    } else if (d.words || d.readsDwords(typeIndex_)) {
        step = 4;
    }
    link_.SendRegisterRequest(false, code, 0, address);
    currentAddress_ += step;
    exchange_.expectValue(link::RequestReplyLengths(kind(), code), link::RequestSureLengths(kind(), code));
}

// Two characters are one byte and fill one slot; eight are four bytes, so "12345678" fills four
// slots with 12, 34, 56 and 78. Text of another length, or text after the dump is full, is dropped
// without a count.
void MemDump::CollectDumpText(const std::string& text) {
    DumpState& s = exchange_.state();
    if (s.doneCount >= s.totalBytes) return;
    if (text.size() == 2) {
        slots_[s.doneCount++] = text;
    } else if (text.size() == 8) {
        for (int k = 0; k < 4; ++k) {
            if (s.doneCount < s.totalBytes && s.doneCount < kDumpSlots)
                slots_[s.doneCount] = text.substr(2 * k, 2);
            // Counts even when the slot was not written, so doneCount can pass the total; the
            // clamp after the loop brings it back.
            ++s.doneCount;
        }
        if (s.doneCount > s.totalBytes) s.doneCount = s.totalBytes;
    } else {
        return;
    }
    received_ = s.doneCount;
    drawn_ = false;
    if (view_) view_->setProgress(s.doneCount);
}

void MemDump::FinishDump() {
    DumpState& s = exchange_.state();
    if (s.doneCount == 0) return;
    // Only doneCount is rounded down. With 6 bytes in, it becomes 4 while received_ stays 6, so
    // Save still has them all.
    s.doneCount -= s.doneCount % 4;
    // The poll step asks again every tick once a dump is over: the grids already show it.
    if (drawn_ && !s.dumpActive && !s.collecting) return;
    if (view_) view_->showGrids(Grids());
    drawn_ = true;
    if (view_) view_->setStartCaption("Start");
    s.collecting = false;
    s.dumpActive = false;
    bulkDump_ = false;
}

// FinishDump returns at once when doneCount is 0, so that case has to go back to idle here.
void MemDump::Cancel() {
    DumpState& s = exchange_.state();
    s.dumpActive = false;
    if (s.doneCount == 0) {
        // Nothing came: still back to idle, so that the poll stops sending requests.
        s.collecting = false;
        bulkDump_ = false;
        if (view_) view_->setStartCaption("Start");
        return;
    }
    FinishDump();
}

// True when this call ended a dump, false when none runs or the port still works.
bool MemDump::EndIfPortGone() {
    if (!running() || (link_.port().isOpen() && link_.portState() != link::PortState::Failed)) return false;
    const std::string counts = countsText();
    // Stopped before the box says why: the poll runs on under a modal box, and must
    // not send the next request meanwhile.
    Cancel();
    const std::string device = link_.port().device();
    dialogs().message("The memory dump stopped after " + counts + ": the COM port" +
                          (device.empty() ? "" : " " + device) +
                          " is gone. The grids and Save keep the bytes read.",
                      "Error", mb::Ok | mb::IconError);
    return true;
}

std::string MemDump::countsText() const {
    // In the file's bytes: one an EEPROM reply.
    const std::uint32_t unit = eeprom() ? 4 : 1;
    // An EEPROM reply takes four slots for one byte of the file, so 128 of 256 slots read as "32
    // of 64 bytes".
    return std::to_string(received_ / unit) + " of " + std::to_string(exchange_.state().totalBytes / unit) +
           " bytes";
}

void MemDump::Redraw() {
    // Without this, FinishDump would take the idle dump as already shown and return before
    // drawing.
    drawn_ = false;
    FinishDump();
}

bool MemDump::awaitingReply() const {
    const DumpState& s = exchange_.state();
    return s.dumpActive && s.collecting && link_.pendingReply() != link::rkNone;
}

void MemDump::setProgress(std::uint32_t dumpCount) {
    if (view_) view_->setProgress(dumpCount);
}

void MemDump::replyMismatch(const std::string& message) {
    // The reply is not this request's answer: the words after it would land in the
    // wrong slots, so the dump ends with what it has.
    const std::string counts = countsText();
    Cancel();
    if (view_) view_->replyMismatch(message + " The memory dump stopped after " + counts + ".");
}

// Moves by 256 and stops at the ends instead of wrapping: up from FFFFFF80 gives FFFFFF00, down
// from 00000080 gives 00000000. Empty text gives 0 in both directions.
std::string MemDump::UpDownClick(const std::string& addressText, bool up) {
    std::uint32_t v = 0;
    if (!addressText.empty()) {
        v = ParseHexText(addressText);
        if (v == kNoValue) v = 0;
        if (up)
            v = v > 0xFFFFFFFFu - 256 ? 0xFFFFFF00u : v + 256;
        else
            v = v < 257 ? 0 : v - 256;
    }
    currentAddress_ = v;
    return link::HexText(v, 8);
}

std::string MemDump::rgDumpTypeClick() {
    currentAddress_ = 0;
    return "00000000";
}

std::vector<std::uint8_t> MemDump::SaveBytes() const {
    // Bounded by what arrived, because slots past received_ hold nothing from this dump.
    const std::uint32_t total = std::min({received_, exchange_.state().totalBytes, kDumpSlots});
    std::vector<std::uint8_t> bytes;
    const std::uint32_t step = eeprom() ? 4 : 1;
    for (std::uint32_t i = 0; i < total; i += step)
        bytes.push_back(static_cast<std::uint8_t>(slots_[i].empty() ? 0 : HexTextValue(slots_[i]) & 0xFF));
    return bytes;
}

// True also when only the partial file was written; false when no byte came or the file could not
// be written.
bool MemDump::SaveToFile(const std::string& path) const {
    if (received_ == 0) {
        dialogs().message("Nothing to save: the last dump received no bytes. " + path + " was not written.",
                          "Error", mb::Ok);
        return false;
    }
    // A cut-short dump is no copy of the memory asked for: it goes beside the file, as
    // the transfers' partial files do, and the file stays as it was.
    const bool complete = received_ >= exchange_.state().totalBytes;
    const std::vector<std::uint8_t> bytes = SaveBytes();
    std::string partial;
    if (!WriteTransferFile(path, bytes.data(), bytes.size(), complete, &partial)) {
        dialogs().message(CantOpenFileText(path), "Error", mb::Ok);
        return false;
    }
    if (!complete)
        dialogs().message("The last dump was cut short: " + countsText() +
                              " were read, and only those are in " + partial + "; " + path +
                              " was left as it was.",
                          "Zeptool", mb::Ok);
    return true;
}

DumpGrids MemDump::Grids() const {
    return DrawDumpGrids(slots_, kind(), eeprom(), doubleWord_, littleEndian_);
}

// Draws 16 rows whatever the dump's length, so slots must hold at least 256 entries, or 1021 for
// an EEPROM. Row 0 and column 0 of both grids are headers, hence the + 1 on every cell index.
DumpGrids DrawDumpGrids(const std::vector<std::string>& slots, link::ChipKind kind, bool eeprom,
                        bool doubleWord, bool littleEndian) {
    DumpGrids g;
    const bool words = doubleWord && !eeprom;
    // Word-addressed memory: a row of 4 words spans 4 addresses, a column 1.
    const bool wordAddresses = DumpRowOf(kind).words;
    g.hexColumns = words ? 4 : 16;
    g.hexColumnWidth = words ? 80 : 24;
    const std::uint32_t slotStep = eeprom ? 4 : 1;
    // For an EEPROM, row 2 and column 3, counted from 0, read slot 2 * 64 + 3 * 4 = 140.
    const std::uint32_t rowStep = eeprom ? 64 : 16;
    for (unsigned i = 0; i < 16; ++i) {
        g.chr[0][i + 1] = header(i, 1);
        g.chr[i + 1][0] = header(i, 1);
        for (unsigned j = 0; j < 16; ++j) g.chr[i + 1][j + 1] = charOf(slots[rowStep * i + slotStep * j]);
        if (words) {
            g.hex[i + 1][0] = header(wordAddresses ? 4 * i : 16 * i, 2);
            for (unsigned j = 0; j < 4; ++j) {
                const std::size_t base = 16 * i + 4 * j;
                std::string cell;
                // Little endian takes the four slots backwards: 78, 56, 34, 12 show as 12345678.
                for (unsigned k = 0; k < 4; ++k) cell += slots[base + (littleEndian ? 3 - k : k)];
                g.hex[i + 1][j + 1] = cell;
            }
        } else {
            g.hex[i + 1][0] = header(16 * i, 2);
            for (unsigned j = 0; j < 16; ++j) g.hex[i + 1][j + 1] = slots[rowStep * i + slotStep * j];
        }
    }
    // Columns of byte-addressed words are headed 0, 4, 8, C; word-addressed ones 0, 1, 2, 3.
    for (unsigned j = 0; j < static_cast<unsigned>(g.hexColumns); ++j)
        g.hex[0][j + 1] = header(words && !wordAddresses ? 4 * j : j, 1);
    return g;
}

DumpGrids DrawKeptGrids(const std::vector<std::uint8_t>& kept) {
    DumpGrids g;
    for (unsigned i = 0; i < 16; ++i) {
        g.hex[0][i + 1] = header(i, 1);
        g.hex[i + 1][0] = header(16 * i, 2);
        g.chr[0][i + 1] = header(i, 1);
        g.chr[i + 1][0] = header(i, 1);
    }
    // Byte 18 goes to row 2, column 3, after the headers. Fewer than 256 bytes leave the remaining
    // cells as DumpGrids made them. Unlike charOf, bytes below 32 are not turned into dots.
    for (std::size_t i = 0; i < 256 && i < kept.size(); ++i) {
        g.hex[i / 16 + 1][i % 16 + 1] = ByteToHex(kept[i]);
        g.chr[i / 16 + 1][i % 16 + 1] = std::string(1, static_cast<char>(kept[i]));
    }
    return g;
}

}  // namespace zep::regmem
