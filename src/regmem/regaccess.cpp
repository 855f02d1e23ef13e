/*
 * Carries out planned register accesses over the link and turns the raw replies into values, texts
 * and follow-up writes. A request leaves marks in state_ and its allowed lengths in
 * expectedLengths_; the access and refresh handlers read the marks to tell a plain answer from the
 * first half of a bit, byte or base access. A bit write and a byte write thus take two steps: read
 * the old byte or word, then write it back changed through followUps_. A mark must go with the
 * reply it was set for, since a leftover one would claim the next.
 */
#include "regmem/regaccess.h"

#include "link/replies.h"
#include "link/requests.h"

namespace zep::regmem {

namespace {

// The byte of a byte-in-word access sits at characters 7 - 2k and 8 - 2k (from 1) of
// the 8-digit word text, k = byte address mod 4.
std::size_t byteTextPos(std::uint32_t byteAddress) { return 6 - 2 * (byteAddress % 4); }

// The word text with the byte replaced, read back as the new word.
std::uint32_t wordWithByte(std::string word8, std::uint32_t byteAddress, std::uint8_t newByte) {
    // The word needs its full eight digits, or the position could lie past its end and replace
    // would throw. With "11223344", an address whose mod 4 is 1 and the new byte AB, the pair at
    // position 4 is replaced and the word becomes 1122AB44.
    word8.replace(byteTextPos(byteAddress), 2, link::HexText(newByte, 2));
    return static_cast<std::uint32_t>(std::stoul(word8, nullptr, 16));
}

bool bitOf(std::uint32_t value, int bit) { return ((value >> (bit & 7)) & 1) != 0; }

}  // namespace

// Walks the set from the shortest length up, one run of neighbouring lengths at a time. The
// lengths 1, 2, 3 and 8 give "1 to 3 or 8", while 1 and 2 give "1 or 2".
std::string ReplyMismatchText(std::size_t got, link::ReplyLengths expected) {
    // The lengths 1 to 31 of the set; a run of three or more reads "a to b".
    std::string lengths;
    std::size_t count = 0, last = 0;
    for (std::size_t n = 1; n < 32;) {
        if (!(expected & link::LengthBit(n))) {
            ++n;
            continue;
        }
        std::size_t end = n;
        while (end + 1 < 32 && (expected & link::LengthBit(end + 1))) ++end;
        auto add = [&](const std::string& part) { lengths += (lengths.empty() ? "" : " or ") + part; };
        if (end - n >= 2) {
            add(std::to_string(n) + " to " + std::to_string(end));
        } else {
            for (std::size_t m = n; m <= end; ++m) add(std::to_string(m));
        }
        count += end - n + 1;
        last = end;
        n = end + 1;
    }
    // The singular fits only when 1 is the sole length; a single length of 4 still reads "4
    // bytes".
    const bool one = count == 1 && last == 1;
    return "The board answered with " + std::to_string(got) + (got == 1 ? " byte" : " bytes") +
           " where the request expects " + lengths + (one ? " byte" : " bytes") +
           "; the reply is not shown. The link may be out of step: read again.";
}

std::string AutoTestReadText(const link::FamilyRow& family, const std::string& text) {
    if (family.autoTestWholeText) return text;
    // The lowest byte: characters 7 and 8 of an 8-digit text, the last two otherwise.
    if (text.size() >= 8) return text.substr(6, 2);
    // A text under two characters goes back whole; size() - 2 would wrap around for it.
    return text.size() >= 2 ? text.substr(text.size() - 2) : text;
}

// Both handlers capture this, which is why the destructor has to take them back. Script replies
// get no owner here; the handler that expectation() attaches brings them in.
RegAccess::RegAccess(link::Link& link) : link_(link) {
    link_.setOwner(link::rkAccess, [this](link::Reply& r) { OnAccessReply(r); });
    link_.setOwner(link::rkRefresh, [this](link::Reply& r) { OnRefreshReply(r); });
}

RegAccess::~RegAccess() {
    link_.setOwner(link::rkAccess, nullptr);
    link_.setOwner(link::rkRefresh, nullptr);
}

link::Expectation RegAccess::expectation(int kind, link::ReplyLengths lengths, link::ReplyLengths sure) {
    link::Expectation e;
    e.kind = kind;
    e.lengths = lengths;
    e.sure = sure;
    if (kind == link::rkRefresh)
        e.onReply = [this](link::Reply& r) { OnRefreshReply(r); };
    else if (kind == link::rkScript)
        e.onReply = [this](link::Reply& r) { OnScriptReply(r); };
    else
        e.onReply = [this](link::Reply& r) { OnAccessReply(r); };
    return e;
}

// Builds the request first to learn whether the family has it: an empty result ends the call
// before anything is sent, expected or changed.
bool RegAccess::read(int code, std::uint32_t address, bool dotted, int selector, int kind) {
    const auto bytes =
        link::BuildRegisterRequest(link_.chipKind(), false, code, 0, address, dotted, selector);
    if (bytes.empty()) return false;
    link_.SendRegisterRequest(false, code, 0, address, dotted, selector);
    expectedLengths_ = link::RequestReplyLengths(link_.chipKind(), code, dotted);
    link_.expect(
        expectation(kind, expectedLengths_, link::RequestSureLengths(link_.chipKind(), code, dotted)));
    return true;
}

// Returns once the request is out; the result comes later to the handler for the kind. The bit and
// byte operations send just their first read here and park the rest of the plan in state_ for the
// handler to finish.
bool RegAccess::perform(const AccessPlan& plan, int kind) {
    using Op = AccessPlan::Op;
    switch (plan.op) {
        case Op::Nothing:
            return false;
        case Op::Request:
            if (!plan.write) return read(plan.code, plan.address, plan.dotted, plan.selector, kind);
            if (!write(plan.code, plan.data, plan.address, plan.dotted, plan.selector)) return false;
            if (plan.expectsReply) {
                expectedLengths_ = link::kAnyLength;
                link_.expect(expectation(kind, expectedLengths_));
            }
            return true;
        case Op::BitRead:
        case Op::BitWrite:
            // The IDATA byte first; its reply finishes the bit operation.
            if (plan.op == Op::BitRead) {
                state_.pendingBitRead = true;
            } else {
                state_.pendingBitWrite = true;
                state_.bitValue = plan.newValue;
            }
            state_.bitAddress = plan.address;
            state_.bitNumber = plan.bitNumber;
            // Only the low eight bits of the address go out, and completeBitWrite cuts it the same
            // way, so the read and the write meet the same byte.
            link_.SendBitRead(static_cast<std::uint8_t>(plan.address));
            // The byte comes as the plain IDATA read's would (space code 1): one rule
            // for both, whatever lengths the link takes for that read.
            expectedLengths_ = link::RequestReplyLengths(link_.chipKind(), 1);
            link_.expect(expectation(kind, expectedLengths_));
            return true;
        case Op::ByteRead:
        case Op::ByteWrite:
            state_.pendingByteAccess = true;
            state_.byteAccessWrite = plan.op == Op::ByteWrite;
            state_.byteAccessAddress = plan.address;
            state_.byteAccessNewByte = plan.newValue;
            // Space code 1 (the RISC DRAM item) at the byte address; the builder sends
            // the word address.
            link_.SendRegisterRequest(false, 1, 0, plan.address);
            expectedLengths_ = link::RequestReplyLengths(link_.chipKind(), 1);
            link_.expect(expectation(kind, expectedLengths_, link::RequestSureLengths(link_.chipKind(), 1)));
            return true;
    }
    return false;
}

void RegAccess::requestShareMemoryBase(std::uint32_t symbolAddress) {
    state_.shareMemorySymbolAddress = symbolAddress;
    // Set before the request so that the reply is taken as the base and not shown as data. The
    // mark also fixes the byte order: the first byte received is the most significant, whatever
    // the box says.
    state_.shareMemoryBaseRequested = true;
    (void)read(1, symbolAddress);
}

void RegAccess::forgetShareMemoryBase() {
    state_.shareMemorySymbolAddress = 0;
    state_.shareMemoryBaseRequested = false;
    state_.shareMemoryBaseKnown = false;
    state_.shareMemoryBase = 0;
}

void RegAccess::clearPendingMarks() {
    state_.pendingBitRead = false;
    state_.pendingBitWrite = false;
    state_.pendingByteAccess = false;
}

void RegAccess::dropMarks() {
    clearPendingMarks();
    state_.shareMemoryBaseRequested = false;
}

// Leaves expectedLengths_ and the link's expectations alone; perform adds an expectation when the
// plan says the board answers.
bool RegAccess::write(int code, std::uint32_t data, std::uint32_t address, bool dotted, int selector) {
    const auto bytes =
        link::BuildRegisterRequest(link_.chipKind(), true, code, data, address, dotted, selector);
    if (bytes.empty()) return false;
    link_.SendRegisterRequest(true, code, data, address, dotted, selector);
    return true;
}

std::string RegAccess::mismatchFor(const link::Reply& reply) const {
    return ReplyMismatchText(reply.length, expectedLengths_);
}

// Takes a reply in a fixed order: length check, bit write, bit read, shared memory base, byte
// access, plain read. Of the replies that fit, only a plain read reaches the listeners; the others
// return early.
void RegAccess::OnAccessReply(link::Reply& reply) {
    const AccessState& s = state_;
    // Must be worked out before a mark is cleared below, since s refers to the live state. Bytes
    // 12 34 56 78 give 12345678 when this is true and 78563412 when it is false; the byte access
    // needs the first, because byteTextPos counts on that order.
    const bool firstByteFirst = s.littleEndian || s.shareMemoryBaseRequested || s.pendingByteAccess ||
                                s.pendingBitWrite || s.pendingBitRead;
    const std::size_t n = reply.length;
    reply.value = link::ReplyValue(reply.payload, n, firstByteFirst);
    reply.text = link::ValueText(link_.family(), link::rkAccess, reply.value, n);
    if (!reply.fits) {
        // The marks were for this reply: left set they would take the next one.
        dropMarks();
        reply.text.clear();
        const std::string report = mismatchFor(reply);
        if (view_) view_->replyMismatch(report);
        // A copy: the listener may clear itself while it runs.
        if (auto heard = answerListener_) heard(AccessAnswer{false, 0, report, 0, {}});
        return;
    }

    if (state_.pendingBitWrite) {
        // Cleared before the call, as in the branches below, so that an access begun from there
        // does not lose its own mark.
        state_.pendingBitWrite = false;
        followUps_->completeBitWrite(reply.value);
        return;
    }
    if (state_.pendingBitRead) {
        state_.pendingBitRead = false;
        if (view_) view_->showBit(bitOf(reply.value, state_.bitNumber));
        return;
    }
    if (state_.shareMemoryBaseRequested) {
        state_.shareMemoryBase = reply.value;
        state_.shareMemoryBaseRequested = false;
        state_.shareMemoryBaseKnown = true;
        if (view_) view_->setShareMemoryBase(reply.value);
        return;
    }
    if (state_.pendingByteAccess) {
        state_.pendingByteAccess = false;
        // Eight digits even for a small value, so that byteTextPos points inside the text. In
        // 12345678 a byte address with mod 4 of 0 picks "78" and one with 3 picks "12".
        const std::string word = link::HexText(reply.value, 8);
        if (state_.byteAccessWrite) {
            if (view_) view_->dataColourNormal();
            followUps_->writeBackWord(wordWithByte(word, state_.byteAccessAddress, state_.byteAccessNewByte));
        } else if (view_) {
            view_->showData(word.substr(byteTextPos(state_.byteAccessAddress), 2));
        }
        return;
    }
    if (view_) view_->showData(reply.text);
    if (valueListener_) valueListener_(reply.text);
    if (auto heard = answerListener_) {
        // The board's order does not depend on the box, so the answer carries both readings; they
        // agree when littleEndian is set.
        const std::uint32_t board = link::ReplyValue(reply.payload, n, true);
        heard(AccessAnswer{true, reply.value, reply.text, board,
                           link::ValueText(link_.family(), link::rkAccess, board, n)});
    }
}

// Works like OnAccessReply for a table row, but each path, that of a refused reply included, must
// end in rowAnswered, which restarts the timer and moves to the next row. A path that skipped it
// would leave the refresh standing.
void RegAccess::OnRefreshReply(link::Reply& reply) {
    const AccessState& s = state_;
    const bool firstByteFirst = s.littleEndian || s.pendingByteAccess || s.pendingBitRead;
    const std::size_t n = reply.length;
    reply.value = link::ReplyValue(reply.payload, n, firstByteFirst);
    reply.text = link::HexText(reply.value, static_cast<int>(2 * n));
    if (!reply.fits) {
        dropMarks();
        reply.text.clear();
        if (view_) view_->replyMismatch(mismatchFor(reply));
        if (rows_) rows_->rowAnswered();
        return;
    }

    if (state_.pendingByteAccess) {
        state_.pendingByteAccess = false;
        const std::string word = link::HexText(reply.value, 8);
        if (state_.byteAccessWrite)
            followUps_->writeBackWord(wordWithByte(word, state_.byteAccessAddress, state_.byteAccessNewByte));
        else if (rows_)
            rows_->setCurrentRowData(word.substr(byteTextPos(state_.byteAccessAddress), 2));
    } else if (state_.pendingBitRead) {
        state_.pendingBitRead = false;
        if (rows_) rows_->showBitInRow(bitOf(reply.value, state_.bitNumber));
    } else if (state_.pendingBitWrite) {
        state_.pendingBitWrite = false;
        followUps_->completeBitWrite(reply.value);
    } else if (rows_) {
        rows_->setCurrentRowData(reply.text);
    }
    // Comes after the row is filled, since it advances the current row that the calls above write
    // to.
    if (rows_) rows_->rowAnswered();
}

// Leaves the marks alone: a script read neither takes a pending bit or byte access nor clears one,
// and the view is not told.
void RegAccess::OnScriptReply(link::Reply& reply) {
    const std::size_t n = reply.length;
    reply.value = link::ReplyValue(reply.payload, n, state_.littleEndian);
    reply.text = link::ValueText(link_.family(), link::rkScript, reply.value, n);
    if (!reply.fits) {
        reply.text.clear();
        const std::string report = mismatchFor(reply);
        if (auto heard = answerListener_) heard(AccessAnswer{false, 0, report, 0, {}, link::rkScript});
        return;
    }
    if (auto heard = answerListener_) {
        const std::uint32_t board = link::ReplyValue(reply.payload, n, true);
        heard(AccessAnswer{true, reply.value, reply.text, board,
                           link::ValueText(link_.family(), link::rkScript, board, n), link::rkScript});
    }
}

// Changes one bit and keeps the other seven. With the read byte 41 (hex), setting bit 3 sends 49
// and clearing bit 6 sends 01.
void RegAccess::completeBitWrite(std::uint32_t readByte) {
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (state_.bitNumber & 7));
    const std::uint8_t byte = static_cast<std::uint8_t>(readByte);
    link_.SendBitWrite(
        static_cast<std::uint8_t>(state_.bitAddress),
        state_.bitValue ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask));
}

// Takes the address from state_, so it must run before another byte access replaces it. The word
// goes back whole, with the changed byte already merged in.
void RegAccess::writeBackWord(std::uint32_t newWord) {
    state_.pendingNewValue = newWord;
    // Space code 1 (the RISC DRAM item) at the byte address; the builder sends the word address.
    link_.SendRegisterRequest(true, 1, newWord, state_.byteAccessAddress);
}

}  // namespace zep::regmem
