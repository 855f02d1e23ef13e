// The register access core: the pending-access state of the Register Access
// window (bit reads and writes, byte-in-word access to the ZP6610 shared memory,
// the shared-memory base) and the handling of its replies. No Qt: the window and
// zeptool-cli only drive it and show what it reports.
//
// It owns the single-access (rkAccess) and refresh-row (rkRefresh) exchanges of
// the link: a reply of those kinds comes here as a value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/link.h"
#include "regmem/regform.h"

namespace zep::regmem {

struct AccessState {
    bool littleEndian = false;  // the "Little endian" box: first byte received most significant
    bool pendingBitRead = false;
    bool pendingBitWrite = false;
    std::uint32_t bitAddress = 0;  // byte address of a pending bit access
    int bitNumber = 0;             // 0..7
    std::uint8_t bitValue = 0;     // a bit write's new value: 0 clears, any other sets
    bool pendingByteAccess = false;
    bool byteAccessWrite = false;
    std::uint32_t byteAccessAddress = 0;
    std::uint8_t byteAccessNewByte = 0;
    std::uint32_t pendingNewValue = 0;           // the word a byte write writes back
    std::uint32_t shareMemorySymbolAddress = 0;  // of "_pbShareMem" in the map
    bool shareMemoryBaseRequested = false;
    std::uint32_t shareMemoryBase = 0;
    bool shareMemoryBaseKnown = false;
};

// What the window (or the command-line tool) shows of an access.
class AccessView {
public:
    virtual ~AccessView() = default;
    virtual void showData(const std::string& text) = 0;  // data box, red font
    virtual void showBit(bool set) = 0;                  // data box, red "1" or "0"
    virtual void dataColourNormal() {}                   // a byte write is done
    virtual void setShareMemoryBase(std::uint32_t value) { (void)value; }
    // A reply whose length does not fit the request: it is not the answer.
    virtual void replyMismatch(const std::string& message) = 0;
};

// The auto refresh table's current row.
class RefreshRows {
public:
    virtual ~RefreshRows() = default;
    virtual void setCurrentRowData(const std::string& text) = 0;
    virtual void showBitInRow(bool set) = 0;
    virtual void rowAnswered() = 0;  // restart timer, advance row, log cycle line
};

// The requests a reply leads to. The core's own sends them through the link; a test
// may record them instead.
class FollowUps {
public:
    virtual ~FollowUps() = default;
    // A bit write's byte arrived: write it back with the bit set or cleared.
    virtual void completeBitWrite(std::uint32_t readByte) = 0;
    // A byte write's word arrived: write the new word back (no reply expected).
    virtual void writeBackWord(std::uint32_t newWord) = 0;
};

// The answer to a plain single-access read, as the value-level register service
// takes it: the value in the order the "Little endian" box asks for and as the board
// holds it (first byte most significant), with their data box texts; or the report
// of a reply that does not fit.
struct AccessAnswer {
    bool fits = true;
    std::uint32_t value = 0;
    std::string text;  // the data box's text, or the mismatch report
    std::uint32_t boardValue = 0;
    std::string boardText;
    int kind = link::rkAccess;  // the reply kind it came under
};

// The report of a reply whose length does not fit the request: "The board answered
// with 2 bytes where the request expects 1 or 8 bytes; ..." (a run of three or more
// lengths as "1 to 31").
std::string ReplyMismatchText(std::size_t got, link::ReplyLengths expected);
// The lowest byte's two digits of a value text (the last two; characters 7 and 8 of
// an 8-digit text), or the whole text, as an Auto Test read takes it.
std::string AutoTestReadText(const link::FamilyRow& family, const std::string& text);

class RegAccess : private FollowUps {
public:
    // Becomes the owner of the link's rkAccess and rkRefresh replies.
    explicit RegAccess(link::Link& link);
    ~RegAccess() override;
    RegAccess(const RegAccess&) = delete;
    RegAccess& operator=(const RegAccess&) = delete;

    AccessState& state() { return state_; }
    const AccessState& state() const { return state_; }
    void setView(AccessView* view) { view_ = view; }
    void setRefreshRows(RefreshRows* rows) { rows_ = rows; }
    // nullptr: the core's own follow-ups.
    void setFollowUps(FollowUps* f) { followUps_ = f ? f : this; }
    // Hears every value text the data box shows after a plain read (the Auto Test
    // interpreter waits for its reads there).
    void setValueListener(std::function<void(const std::string&)> l) { valueListener_ = std::move(l); }
    // Hears the answer of each plain read and each reply that does not fit: the
    // register service whose request is out (owner) sets it, and clears it once
    // done, unless another has set its own since.
    void setAnswerListener(const void* owner, std::function<void(const AccessAnswer&)> l) {
        answerOwner_ = owner;
        answerListener_ = std::move(l);
    }
    void clearAnswerListener(const void* owner) {
        if (answerOwner_ != owner) return;
        answerOwner_ = nullptr;
        answerListener_ = nullptr;
    }

    // A single-access read: the request, then the expectation of its reply (with the
    // reply lengths the request can be answered with). False when nothing was sent
    // (the space code has no such request on the family).
    bool read(int code, std::uint32_t address, bool dotted = false, int selector = 0,
              int kind = link::rkAccess);
    // A write: no reply is expected.
    bool write(int code, std::uint32_t data, std::uint32_t address, bool dotted = false, int selector = 0);

    // Runs a plan of the Register Access boxes with the reply kind rkAccess (a single
    // access) or rkRefresh (an auto refresh row). False when nothing was sent. A
    // plain write expects no reply (and leaves the reply kind alone) unless the plan
    // asks for one (a write the board answers).
    bool perform(const AccessPlan& plan, int kind);
    // The read of "_pbShareMem" after a ZP6610 map load: its reply sets the base.
    void requestShareMemoryBase(std::uint32_t symbolAddress);
    // Forgets the base (a map without "_pbShareMem").
    void forgetShareMemoryBase();
    // Drops the marks of a bit or byte-in-word access whose reply will not be taken
    // (a refresh stopped while its row waited).
    void clearPendingMarks();
    // Drops every mark, the shared-memory base request's too: a reply that does not
    // fit was refused in their place, and no later reply is theirs.
    void dropMarks();

    void OnAccessReply(link::Reply& reply);
    void OnRefreshReply(link::Reply& reply);
    // A register script shell read: the value as a single read assembles it, its text
    // as the shell shows it, for the answer listener only.
    void OnScriptReply(link::Reply& reply);

private:
    void completeBitWrite(std::uint32_t readByte) override;
    void writeBackWord(std::uint32_t newWord) override;
    std::string mismatchFor(const link::Reply& reply) const;
    link::Expectation expectation(int kind, link::ReplyLengths lengths,
                                  link::ReplyLengths sure = link::kAnyLength);

    link::Link& link_;
    AccessState state_;
    AccessView* view_ = nullptr;
    RefreshRows* rows_ = nullptr;
    FollowUps* followUps_ = this;
    std::function<void(const std::string&)> valueListener_;
    std::function<void(const AccessAnswer&)> answerListener_;
    const void* answerOwner_ = nullptr;
    link::ReplyLengths expectedLengths_ = link::kAnyLength;
};

}  // namespace zep::regmem
