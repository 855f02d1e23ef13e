/*
 * Runs a register script one line per tick. A tick first looks at the read under way; once no
 * reply is owed it takes the next line, parses it and hands it to the register service. A read
 * holds back later ticks until readDone counts its reply, while a write holds back nothing. The
 * flag ownsRequest_ ties the service's request to this run and decides whether a result still
 * counts. The functions at the end turn text and files into the line list that run() takes, and
 * back.
 */
#include "automation/shell.h"

#include "common/zepbase.h"

namespace zep::automation {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Valid only for characters that passed isHexDigit, since anything else falls through to the
// lower-case arithmetic.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

}  // namespace

std::vector<std::string> ShellWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\n') ++i;
        words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// The word test catches lines made only of blanks, such as a lone tab, which are not empty as
// strings.
bool ShellLineSkipped(std::string_view line) {
    return line.empty() || line.find(';') != std::string_view::npos || ShellWords(line).empty();
}

ShellLine ParseShellLine(std::string_view line) {
    ShellLine r;
    const std::vector<std::string> w = ShellWords(line);
    if (w.empty()) return r;
    // The whole first word is compared, so "Read" or "RW" leaves the access at shNeither and the
    // line is passed over silently.
    if (w[0] == "R" || w[0] == "r")
        r.access = shRead;
    else if (w[0] == "W" || w[0] == "w")
        r.access = shWrite;
    else
        return r;
    if (w.size() > 1) {
        // Only the first two characters count; both must be hexadecimal digits, or a
        // line naming a space it does not mean would reach another.
        const std::string_view t = std::string_view(w[1]).substr(0, 2);
        // Each digit shifts the value by four bits: "1f" gives 1, then 1 * 16 + 15 = 31, and "1fz"
        // gives 31 too, since the third character was cut off. Two digits reach 255 at most, so
        // the cast to a byte loses nothing.
        int v = 0;
        for (const char c : t) {
            if (!isHexDigit(c)) {
                r.badType = true;
                r.access = shNeither;
                return r;
            }
            v = v * 16 + hexValue(c);
        }
        r.code = static_cast<std::uint8_t>(v);
    }
    if (w.size() > 2) r.address = static_cast<std::uint32_t>(ParseHexText(w[2]));
    if (w.size() > 3 && r.access == shWrite) r.data = static_cast<std::uint32_t>(ParseHexText(w[3]));
    return r;
}

ShellRun::ShellRun(regmem::Registers& registers) : registers_(registers) {}

ShellRun::~ShellRun() {
    // Cancels only a request this run started; the service may be busy for another user. If the
    // service is destroyed first, forgetService() must have been called, or this would touch a
    // dead reference.
    if (ownsRequest_ && registers_.busy()) registers_.cancel();
}

void ShellRun::run(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    next_ = 0;
    readsSent_ = 0;
    replies_ = 0;
    readFailed_ = false;
    failedReads_ = 0;
    lastFailure_ = regmem::RegFailure::None;
    refused_ = 0;
    waitingLine_.clear();
    waitingNumber_ = 0;
    timerOn_ = true;
    runEnabled_ = false;
}

void ShellRun::reset() {
    timerOn_ = false;
    // The flag drops before cancel(), so a callback made from inside it finds readDone closed and
    // neither counts a reply nor prints.
    if (ownsRequest_ && registers_.busy()) {
        ownsRequest_ = false;
        registers_.cancel();
    }
    ownsRequest_ = false;
    next_ = 0;
    readsSent_ = 0;
    replies_ = 0;
    waitingLine_.clear();
    waitingNumber_ = 0;
    runEnabled_ = true;
}

void ShellRun::readDone(const regmem::RegResult& result) {
    if (!ownsRequest_) return;  // given up by Reset
    ownsRequest_ = false;
    // A failed read counts as answered too; otherwise replies_ would stay behind readsSent_ and
    // the script would never get past that line.
    ++replies_;
    waitingLine_.clear();
    waitingNumber_ = 0;
    readFailed_ = !result.ok();
    if (result.ok()) {
        say("<< " + result.text);
        return;
    }
    ++failedReads_;
    // Unlike readFailed_, this survives later successful reads and is cleared only by run().
    lastFailure_ = result.failure;
    if (!result.text.empty())
        say("!! " + result.text);
    else if (result.failure == regmem::RegFailure::PortFailed)
        say("!! the port failed while waiting for the reply");
}

ShellRun::Step ShellRun::tick() {
    if (!timerOn_) return Step::Idle;
    // A read held until the receiver is in step with the board goes out now.
    if (ownsRequest_) (void)registers_.advance();
    // Tested after advance(), so a read that ends inside that call lets this same tick go on to
    // the next line.
    if (replies_ < readsSent_) return Step::Waiting;
    if (clearDump_) clearDump_();
    // The end is noticed on a tick of its own, after the last reply is in: three lines without
    // reads take four ticks.
    if (next_ >= lines_.size()) {
        timerOn_ = false;
        runEnabled_ = true;
        return Step::Finished;
    }
    const std::size_t number = ++next_;
    const std::string& line = lines_[number - 1];
    if (ShellLineSkipped(line)) return Step::Skipped;
    // Comes after the skip test, so an overlong comment line is passed over without being counted
    // as refused. A line of 255 characters still runs; one of 256 does not.
    if (line.size() > kShellLineMax) {
        say("!! line " + std::to_string(number) + " is longer than " + std::to_string(kShellLineMax) +
            " characters; not run");
        ++refused_;
        return Step::Skipped;
    }
    const ShellLine p = ParseShellLine(line);
    if (p.badType) {
        say("!! line " + std::to_string(number) + ": REG_TYPE is not one or two hexadecimal digits; not run");
        ++refused_;
        return Step::Skipped;
    }
    if (p.access == shNeither) return Step::Skipped;
    say(">> " + line);
    regmem::RegRequest request;
    request.code = p.code;
    request.address = p.address;
    if (p.access == shRead) {
        request.replyKind = link::rkScript;
        // The count, the awaited line and the ownership are all set before read() is called,
        // because a callback made during the call would reach readDone, which needs ownsRequest_
        // set and clears the waiting fields.
        ++readsSent_;
        waitingLine_ = line;
        waitingNumber_ = number;
        ownsRequest_ = true;
        registers_.read(request, timeoutMs_, [this](const regmem::RegResult& r) { readDone(r); });
        return Step::Sent;
    }
    request.data = p.data;
    // No reply is counted for a write, so the next tick moves on whatever the outcome; only a
    // failure is reported and counted.
    registers_.write(request, false, timeoutMs_, [this](const regmem::RegResult& r) {
        if (r.ok()) return;
        ++refused_;
        if (!r.text.empty()) say("!! " + r.text);
    });
    return Step::Sent;
}

}  // namespace zep::automation

namespace zep::automation {

std::vector<std::string> SplitShellLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the text's end. For "a\r\nb" the pieces are "a\r",
        // trimmed to "a", and "b"; a final newline adds no empty line after it.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool LoadShellScript(const std::string& path, std::vector<std::string>& lines) {
    ByteBuffer buffer;
    // On failure the caller's lines stay untouched.
    if (ReadWholeFile(path, buffer) != 1) return false;
    // A buffer without data gives an empty list, as a string must not be built from a null
    // pointer.
    lines = buffer.data()
                ? SplitShellLines(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()))
                : std::vector<std::string>{};
    return true;
}

bool SaveShellScript(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + '\n';
    return WriteWholeFile(path, text.data(), text.size());
}

}  // namespace zep::automation
