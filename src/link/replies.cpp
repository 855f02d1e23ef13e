// Reply dispatch and the reply handlers.
#include "link/replies.h"

#include <cstdio>
#include <ctime>

#include "link/link.h"
#include "platform/clock.h"

namespace zep::link {

std::uint32_t ReplyValue(const std::uint8_t* payload, std::size_t n, bool firstByteFirst) {
    std::uint32_t v = 0;
    if (n == 8) {
        for (std::size_t i = 4; i < 8; ++i) v = (v << 8) | payload[i];
    } else if (firstByteFirst) {
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | payload[i];
    } else {
        for (std::size_t i = n; i > 0; --i) v = (v << 8) | payload[i - 1];
    }
    return v;
}

std::string HexText(std::uint32_t value, int minDigits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%X", value);
    std::string s = buf;
    if (minDigits > static_cast<int>(s.size()))
        s.insert(0, static_cast<std::size_t>(minDigits) - s.size(), '0');
    return s;
}

std::string TimeStampText(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "(%02d:%02d:%02d.%3d)", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return buf;
}

std::string PrintText(const std::uint8_t* payload, std::size_t n, bool isText) {
    std::string s;
    if (isText) {
        std::size_t end = 0;
        while (end < n && payload[end] != 0) ++end;
        return std::string(reinterpret_cast<const char*>(payload), end);
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    s.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s[3 * i] = kDigits[payload[i] >> 4];
        s[3 * i + 1] = kDigits[payload[i] & 0x0F];
        s[3 * i + 2] = ' ';
    }
    return s;
}

std::string PrintFileLine(const std::string& line) {
    std::string s = line.substr(0, 255);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

namespace {

// The byte of a byte-in-word access sits at characters 7 - 2k and 8 - 2k (from 1) of
// the 8-digit word text, k = byte address mod 4.
std::size_t byteTextPos(std::uint32_t byteAddress) { return 6 - 2 * (byteAddress % 4); }

// The word text with the byte replaced, read back as the new word.
std::uint32_t wordWithByte(std::string word8, std::uint32_t byteAddress, std::uint8_t newByte) {
    word8.replace(byteTextPos(byteAddress), 2, HexText(newByte, 2));
    return static_cast<std::uint32_t>(std::stoul(word8, nullptr, 16));
}

}  // namespace

void Link::notifyObserver(int kind, std::uint32_t value, std::string text) {
    if (!observer_) return;
    ReplyEvent e;
    e.kind = kind;
    e.payload = replyPayload();
    e.length = replyLength();
    e.value = value;
    e.text = std::move(text);
    observer_(e);
}

void Link::DispatchReply() {
    // pendingReply moves on before the handler runs, so that a handler which sends a
    // follow-up request (a byte write writing its word back) keeps the kind it sets.
    switch (pendingReply_) {
        case rkAccess:
            pendingReply_ = rkNone;
            if (windows_.dump && windows_.dump->bulkDump())
                OnDumpWords();
            else
                OnAccessReply();
            break;
        case rkRefresh:
            pendingReply_ = rkNone;
            OnRefreshReply();
            break;
        case rkPrint:
            pendingReply_ = savedReply_;
            OnTargetPrint();
            break;
        case rkScript:
            pendingReply_ = rkNone;
            OnScriptReply();
            break;
        default:
            break;
    }
    dumpCount_ = 0;
}

void Link::OnAccessReply() {
    RegHost* reg = windows_.reg;
    DumpHost* dump = windows_.dump;
    const bool collecting = dump && dump->collecting();
    const bool firstByteFirst = !collecting && reg &&
                                (reg->littleEndian() || reg->shareMemoryBaseRequested() ||
                                 reg->pendingByteAccess() || reg->pendingBitWrite() || reg->pendingBitRead());
    const std::size_t n = replyLength();
    const std::uint32_t value = ReplyValue(replyPayload(), n, firstByteFirst);
    const std::string text = HexText(value, chipKind_ == ckZP6610 ? 8 : static_cast<int>(2 * n));
    notifyObserver(rkAccess, value, text);

    if (collecting) {
        dump->CollectDumpText(text);
        return;
    }
    if (reg) {
        if (reg->pendingBitWrite()) {
            reg->completeBitWrite(value);
            return;
        }
        if (reg->pendingBitRead()) {
            reg->showBit(((value >> (reg->pendingBitNumber() & 7)) & 1) != 0);
            return;
        }
        if (reg->shareMemoryBaseRequested()) {
            reg->setShareMemoryBase(value);
            return;
        }
        if (reg->pendingByteAccess()) {
            reg->clearByteAccess();
            const std::string word = HexText(value, 8);
            if (reg->byteAccessWrite())
                reg->writeBackWord(wordWithByte(word, reg->byteAccessAddress(), reg->byteAccessNewByte()));
            else
                reg->showData(word.substr(byteTextPos(reg->byteAccessAddress()), 2));
            return;
        }
        reg->showData(text);
    }
    AutoTestHost* at = windows_.autoTest;
    if (at && at->waitingForRead()) {
        if (chipKind_ == ckZP6630 || chipKind_ == ckZP6640)
            at->setRandEdit(text);
        else
            // The lowest byte: characters 7 and 8 of an 8-digit text, the last two otherwise.
            at->setRandEdit(text.size() >= 8 ? text.substr(6, 2) : text.substr(text.size() - 2));
    }
}

void Link::OnRefreshReply() {
    RegHost* reg = windows_.reg;
    RefreshHost* refresh = windows_.refresh;
    const bool firstByteFirst =
        reg && (reg->littleEndian() || reg->pendingByteAccess() || reg->pendingBitRead());
    const std::size_t n = replyLength();
    const std::uint32_t value = ReplyValue(replyPayload(), n, firstByteFirst);
    const std::string text = HexText(value, static_cast<int>(2 * n));
    notifyObserver(rkRefresh, value, text);

    if (reg && reg->pendingByteAccess()) {
        reg->clearByteAccess();
        const std::string word = HexText(value, 8);
        if (reg->byteAccessWrite())
            reg->writeBackWord(wordWithByte(word, reg->byteAccessAddress(), reg->byteAccessNewByte()));
        else if (refresh)
            refresh->setCurrentRowData(word.substr(byteTextPos(reg->byteAccessAddress()), 2));
    } else if (reg && reg->pendingBitRead()) {
        if (refresh) refresh->showBitInRow(((value >> (reg->pendingBitNumber() & 7)) & 1) != 0);
    } else if (reg && reg->pendingBitWrite()) {
        reg->completeBitWrite(value);
    } else if (refresh) {
        refresh->setCurrentRowData(text);
    }
    if (refresh) refresh->rowAnswered();
}

void Link::OnDumpWords() {
    notifyObserver(rkAccess, 0, std::string());
    DumpHost* dump = windows_.dump;
    if (!dump) return;
    for (std::uint32_t i = 0; i + 4 <= dumpCount_; i += 4) {
        const std::uint32_t v = static_cast<std::uint32_t>(dump_[i]) | dump_[i + 1] << 8 |
                                dump_[i + 2] << 16 | static_cast<std::uint32_t>(dump_[i + 3]) << 24;
        dump->CollectDumpText(HexText(v, 8));
    }
}

void Link::OnScriptReply() {
    const bool firstByteFirst = windows_.reg && windows_.reg->littleEndian();
    const std::size_t n = replyLength();
    const std::uint32_t value = ReplyValue(replyPayload(), n, firstByteFirst);
    const std::string text = HexText(value, chipKind_ == ckZP6610 ? 8 : static_cast<int>(2 * n));
    notifyObserver(rkScript, value, text);
    if (windows_.script) windows_.script->output("<< " + text);
}

void Link::OnTargetPrint() {
    const std::string body = PrintText(replyPayload(), replyLength(), printIsText_);
    notifyObserver(rkPrint, 0, body);
    LogHost* log = windows_.log;
    if (!log) return;
    std::string line = log->timeStamp() ? TimeStampText(clock().wallNow()) + body : body;
    if (log->saveToFile())
        log->addLine(PrintFileLine(line), true);
    else
        log->addLine(line, false);
}

}  // namespace zep::link
