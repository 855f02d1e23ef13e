// The Memory Dump core: the register-read dump (one request per byte or word,
// paced by the poll tick or by its replies), the dump buffer and its two grids,
// the address arrows, and the raw bytes Save writes. No Qt: the window and
// zeptool-cli drive it and show what it reports through MemDumpView.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "regmem/dump_exchange.h"
#include "regmem/regrows.h"

namespace zep::regmem {

// Slots of the dump buffer: the most a dump reads.
constexpr std::uint32_t kDumpSlots = 10240;

// The two grids as the window shows them: 17 x 17 cells, header row and column.
struct DumpGrids {
    int hexColumns = 16;      // data columns: 16 bytes or 4 words
    int hexColumnWidth = 24;  // 24 for bytes, 80 for words
    std::array<std::array<std::string, 17>, 17> hex;
    std::array<std::array<std::string, 17>, 17> chr;
};

// What Start does with the boxes and the type chosen (the first case that applies).
enum class StartPath {
    BigDramWorker,   // ZP6610, "Fast Dump", "DRAM"
    Refused,         // ZP6620 "SRV TYPE 1" / "SRV TYPE 2"
    FastDramWorker,  // ZP6630, ZP6640, "Fast Dump", type index 3 or higher
    RegisterRead,
};
// registerDumpRunning: a register-read dump runs (Start shows "Cancel"); the press
// then cancels it, whatever the "Fast Dump" box says on ZP6630/ZP6640.
StartPath ChooseStartPath(link::ChipKind kind, int typeIndex, bool fastDump,
                          bool registerDumpRunning = false);

class MemDumpView {
public:
    virtual ~MemDumpView() = default;
    virtual void setStartCaption(const std::string& caption) = 0;  // "Start" / "Cancel"
    virtual void setProgressRange(std::uint32_t max) = 0;
    virtual void setProgress(std::uint32_t position) = 0;
    virtual void clearGridCells() = 0;  // every data cell a space
    virtual void showGrids(const DumpGrids& grids) = 0;
    virtual void setAddressText(const std::string& text) = 0;
    virtual void setLengthText(const std::string& text) = 0;
    // A reply that does not fit its request (not stored).
    virtual void replyMismatch(const std::string& message) { (void)message; }
};

class MemDump : private DumpSink {
public:
    explicit MemDump(link::Link& link);
    MemDump(const MemDump&) = delete;
    MemDump& operator=(const MemDump&) = delete;

    void setView(MemDumpView* view) { view_ = view; }
    // The "Type " item, "Double Word" and "Little Endian".
    void setTypeIndex(int index) { typeIndex_ = index; }
    int typeIndex() const { return typeIndex_; }
    void setDoubleWord(bool on) { doubleWord_ = on; }
    void setLittleEndian(bool on) { littleEndian_ = on; }

    // Starts a register-read dump from the box texts; the boxes are rewritten as the
    // window rewrites them. False when the type cannot be dumped this way (nothing sent).
    bool StartRegisterDump(const std::string& addressText, const std::string& lengthText);
    // Start pressed while a register-read dump runs: ends it with what it has.
    void Cancel();
    // A running register-read dump whose port has gone (cable pulled, device closed)
    // ends with what it has and says so; true when it did.
    bool EndIfPortGone();
    // "Double Word" or "Little Endian" toggled: finish and redraw.
    void Redraw();

    // The address arrows: the new box text ("" when the box was empty gives 0).
    std::string UpDownClick(const std::string& addressText, bool up);
    // A type chosen: address 0.
    std::string rgDumpTypeClick();

    // The bytes Save writes (EEPROM on ZP6610: one byte per address): those the last
    // dump received, never slots an earlier dump left behind.
    std::vector<std::uint8_t> SaveBytes() const;
    // Bytes the last dump received (not rounded to words; at most totalBytes).
    std::uint32_t receivedBytes() const { return received_; }
    // Save to a file: written whole or not at all ("Error: Can't Open File"); refused
    // when the last dump received nothing, and a cut-short dump says how much it holds.
    bool SaveToFile(const std::string& path) const;

    const DumpState& state() const { return exchange_.state(); }
    bool running() const { return exchange_.state().dumpActive; }
    bool bulkDump() const { return bulkDump_; }
    // A dump waits for its reply: a reply-paced host polls the link soon.
    bool awaitingReply() const;
    const std::vector<std::string>& dumpSlots() const { return slots_; }
    std::uint32_t currentAddress() const { return currentAddress_; }
    // The grids of the buffer as FinishDump draws them.
    DumpGrids Grids() const;

    // DumpSink, public for the poll-step tests.
    void CollectDumpText(const std::string& text) override;
    void SendNextDumpRequest() override;
    void FinishDump() override;

private:
    void setProgress(std::uint32_t dumpCount) override;
    void replyMismatch(const std::string& message) override;
    std::string countsText() const;  // "N of M bytes" received, in the file's bytes
    link::ChipKind kind() const { return link_.chipKind(); }
    const DumpRow& dumpRow() const { return DumpRowOf(link_.chipKind()); }
    bool eeprom() const { return dumpRow().isEeprom(typeIndex_); }

    link::Link& link_;
    DumpExchange exchange_;
    MemDumpView* view_ = nullptr;
    int typeIndex_ = 0;
    bool doubleWord_ = true;
    bool littleEndian_ = false;
    bool bulkDump_ = false;
    bool drawn_ = true;  // the grids show the buffer as it is
    std::uint32_t received_ = 0;
    std::uint32_t currentAddress_ = 0;
    std::uint16_t eepromAddress_ = 0;
    std::vector<std::string> slots_ = std::vector<std::string>(kDumpSlots);
};

// The grids of a buffer (pure): 4-word or 16-byte layout, the ZP6610 EEPROM layout.
DumpGrids DrawDumpGrids(const std::vector<std::string>& slots, link::ChipKind kind, bool eeprom,
                        bool doubleWord, bool littleEndian);
// The grids after a ZP6610 load (pure): 16 columns of the kept bytes in lower-case
// hexadecimal, each byte's character beside them; cells without a kept byte empty.
DumpGrids DrawKeptGrids(const std::vector<std::uint8_t>& kept);

}  // namespace zep::regmem
