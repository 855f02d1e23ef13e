#include "regmem/memload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "common/zepbase.h"
#include "link/requests.h"
#include "platform/dialogs.h"
#include "regmem/regform.h"
#include "regmem/regrows.h"

namespace zep::regmem {

namespace {

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::char_traits<char>::length(tail);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// A box that holds no number counts as 0, as an empty one does.
std::uint32_t decimalOf(const std::string& text) {
    std::uint64_t v = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(v);
}

std::uint32_t be32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::string shortText(const std::string& path, std::size_t have, const char* unit, std::size_t sent,
                      std::size_t asked) {
    return "The file " + path + " ends after " + std::to_string(have) + " " + unit +
           ": the load stopped after " + std::to_string(sent) + " of " + std::to_string(asked) + " writes.";
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every token of a .hex file, in order, to take (which returns false to stop),
// read through a small buffer. False when the file cannot be opened or read.
template <typename Take>
bool forEachHexToken(const std::string& path, Take take) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> buffer(1 << 16);
    HexTokenScanner scanner;
    bool ok = true, more = true;
    while (more) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && more; ++i)
            if (scanner.put(buffer[static_cast<std::size_t>(i)])) more = take(scanner.value());
    }
    if (ok && more && scanner.finish()) (void)take(scanner.value());
    ::close(fd);
    return ok;
}

LoadPlan planBinary(link::ChipKind kind, int typeIndex, std::uint32_t start, std::uint32_t count,
                    const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    LoadPlan plan;
    const DumpRow& d = DumpRowOf(kind);
    if (d.words) {
        if (d.isEeprom(typeIndex)) {
            const std::size_t n = std::min<std::size_t>(count, size);
            plan.writes.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t a = (0x50u << 24) | ((start + static_cast<std::uint32_t>(i)) << 8);
                plan.writes.push_back({8, 0, a + bytes[i]});
                if (i < 256) plan.kept.push_back(bytes[i]);
            }
            plan.showKept = true;
            if (n < count) plan.shortage = shortText(path, size, "bytes", n, count);
            return plan;
        }
        // The DRAM type writes through code 1, the RISC DRAM view of the memory its
        // block read dumps. Its list index is 2, but code 2 is the SPEED TEST register:
        // writes there leave the DRAM as it was, and each is answered with a word
        // nobody asked for.
        const int code = d.isBlock(typeIndex) ? 1 : typeIndex;
        const std::size_t n = std::min<std::size_t>(count, size / 4);
        plan.writes.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            plan.writes.push_back({code, be32(bytes + 4 * i), (start + static_cast<std::uint32_t>(i)) * 4});
        plan.showKept = true;
        if (n < count) plan.shortage = shortText(path, size, "bytes", n, count);
        return plan;
    }

    // A byte-wide space takes every byte at its own address; a word space one word per
    // 4 bytes. One write per 4 bytes into a byte-wide space would carry only the low
    // byte of each group (the fourth file byte) to every fourth address and leave the
    // three between unwritten.
    if (link::RequestReplyWidth(kind, typeIndex).bytes == 1) {
        const std::size_t n = std::min<std::size_t>(count, size);
        plan.writes.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            plan.writes.push_back({typeIndex, bytes[i], start + static_cast<std::uint32_t>(i)});
        if (n < count) plan.shortage = shortText(path, size, "bytes", n, count);
        return plan;
    }
    const std::size_t asked = (std::size_t{count} + 3) / 4;
    const std::size_t n = std::min(asked, size / 4);
    plan.writes.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        plan.writes.push_back({typeIndex, be32(bytes + 4 * i), start + static_cast<std::uint32_t>(4 * i)});
    if (n < asked) plan.shortage = shortText(path, size, "bytes", n, asked);
    return plan;
}

// A plan without a single write loads nothing: the load does not start, and says
// why (an empty file, a length of 0, or a file that ends before the first write).
LoadPlan checked(LoadPlan plan, const std::string& path, bool emptyFile, const char* unit,
                 std::uint32_t count) {
    plan.ok = !plan.writes.empty();
    if (plan.ok) return plan;
    std::string text = plan.shortage;
    if (emptyFile || count == 0 || text.empty()) text = NothingLoadedText(path, emptyFile, unit);
    plan.shortage.clear();
    dialogs().message(text, "Error", mb::Ok);
    return plan;
}

}  // namespace

bool HexTokenScanner::put(char c) {
    if (std::isspace(static_cast<unsigned char>(c))) return finish();
    const int d = hexDigit(c);
    if (d >= 0) sum_ = (sum_ << 4) | static_cast<std::uint32_t>(d);
    // A longer token is read 31 characters at a time.
    return ++length_ == 31 && finish();
}

bool HexTokenScanner::finish() {
    if (length_ == 0) return false;
    value_ = sum_;
    sum_ = 0;
    length_ = 0;
    return true;
}

std::string NothingLoadedText(const std::string& path, bool emptyFile, const char* unit) {
    if (emptyFile) return "The file " + path + " holds no " + unit + ": nothing was loaded.";
    return "The length is 0: nothing was loaded from " + path + ".";
}

std::optional<std::size_t> CountHexTokens(const std::string& path) {
    std::size_t n = 0;
    if (!forEachHexToken(path, [&](std::uint32_t) { return ++n, true; })) return std::nullopt;
    return n;
}

LoadFormat LoadFormatOf(const std::string& path) {
    if (endsWith(path, "bin")) return LoadFormat::Binary;
    if (endsWith(path, "hex")) return LoadFormat::Text;
    return LoadFormat::None;
}

std::vector<std::uint32_t> ReadHexTokens(std::string_view text, std::size_t count) {
    std::vector<std::uint32_t> values;
    HexTokenScanner scanner;
    for (std::size_t i = 0; i < text.size() && values.size() < count; ++i)
        if (scanner.put(text[i])) values.push_back(scanner.value());
    if (values.size() < count && scanner.finish()) values.push_back(scanner.value());
    return values;
}

LoadPlan PlanRegisterLoad(link::ChipKind kind, int typeIndex, const std::string& startText,
                          const std::string& countText, const std::string& path) {
    LoadPlan plan;
    const DumpRow& d = DumpRowOf(kind);
    if (!d.loads(typeIndex)) return plan;
    const std::uint32_t start = startText.empty() ? 0 : ParseHexText(startText);
    if (start == kNoValue) {
        dialogs().message("Error: Invalid Address \"" + startText + "\", nothing loaded", "Error", mb::Ok);
        return plan;
    }
    const std::uint32_t count = decimalOf(countText);
    const LoadFormat format = LoadFormatOf(path);
    if (format == LoadFormat::None) return plan;
    if (format == LoadFormat::Text && !d.hexLoads) {
        dialogs().message("The .Hex data format is NOT available on ZP6610 !", "", mb::Ok);
        return plan;
    }
    const std::uint32_t fileSize = FileSizeOf(path);
    if (fileSize == kNoValue) {
        dialogs().message(CantOpenFileText(path), "Error", mb::Ok);
        return plan;
    }

    if (format == LoadFormat::Text) {
        // Read as a stream twice: once to count the numbers, so that the plan is made
        // with room for them alone, and once to take them.
        const std::optional<std::size_t> numbers = CountHexTokens(path);
        if (!numbers) {
            dialogs().message(CantOpenFileText(path), "Error", mb::Ok);
            return plan;
        }
        const std::size_t n = std::min<std::size_t>(*numbers, count);
        plan.writes.reserve(n);
        // The byte as it is: a sign-extended byte would set the upper 24 bits of a word.
        const bool read = forEachHexToken(path, [&](std::uint32_t v) {
            if (plan.writes.size() >= n) return false;
            plan.writes.push_back(
                {typeIndex, v & 0xFFu, start + static_cast<std::uint32_t>(plan.writes.size())});
            return plan.writes.size() < n;
        });
        if (!read) {
            dialogs().message(CantOpenFileText(path), "Error", mb::Ok);
            plan.writes.clear();
            return plan;
        }
        if (plan.writes.size() < count)
            plan.shortage = shortText(path, plan.writes.size(), "numbers", plan.writes.size(), count);
        return checked(std::move(plan), path, *numbers == 0, "numbers", count);
    }

    ByteBuffer file;
    if (!ReadWholeFile(path, file)) {
        dialogs().message(CantOpenFileText(path), "Error", mb::Ok);
        return plan;
    }
    const std::uint8_t* bytes = file.data();
    const std::size_t size = file.size();
    plan = planBinary(kind, typeIndex, start, count, path, bytes, size);
    return checked(std::move(plan), path, size == 0, "bytes", count);
}

bool LoadJob::step() {
    if (done()) return false;
    const LoadWrite& w = plan_.writes[next_++];
    link_.SendRegisterRequest(true, w.code, w.data, w.address);
    if (WriteIsAnswered(link_.chipKind(), w.code)) {
        // The board answers this write: its answer is taken (and dropped) as a reply,
        // not left on the line as bytes nobody asked for.
        link::Expectation e;
        e.kind = link::rkAccess;
        e.onReply = [](link::Reply&) {};
        link_.expect(std::move(e));
    }
    return !done();
}

std::uint32_t LoadJob::progress(std::uint32_t max) const {
    if (plan_.writes.empty()) return max;
    return static_cast<std::uint32_t>(std::uint64_t{next_} * max / plan_.writes.size());
}

}  // namespace zep::regmem
