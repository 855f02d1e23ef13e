#include "regmem/memload.h"

#include <cctype>

#include "common/zepbase.h"
#include "link/requests.h"
#include "platform/dialogs.h"
#include "regmem/regform.h"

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

}  // namespace

LoadFormat LoadFormatOf(const std::string& path) {
    if (endsWith(path, "bin")) return LoadFormat::Binary;
    if (endsWith(path, "hex")) return LoadFormat::Text;
    return LoadFormat::None;
}

std::vector<std::uint32_t> ReadHexTokens(std::string_view text, std::size_t count) {
    std::vector<std::uint32_t> values;
    std::size_t i = 0;
    while (values.size() < count) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size()) break;
        const std::size_t begin = i;
        while (i < text.size() && i - begin < 31 && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        values.push_back(HexTextValue(text.substr(begin, i - begin)));
    }
    return values;
}

LoadPlan PlanRegisterLoad(link::ChipKind kind, int typeIndex, const std::string& startText,
                          const std::string& countText, const std::string& path) {
    LoadPlan plan;
    const link::DumpRow& d = link::Family(kind).dump;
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
    ByteBuffer file;
    if (FileSizeOf(path) == kNoValue || !ReadWholeFile(path, file)) {
        dialogs().message("Error: Can't Open File", "Error", mb::Ok);
        return plan;
    }
    const std::uint8_t* bytes = file.data();
    const std::size_t size = file.size();
    plan.ok = true;

    if (format == LoadFormat::Text) {
        const std::vector<std::uint32_t> values = ReadHexTokens(std::string_view(file.text(), size), count);
        // The byte as it is: a sign-extended byte would set the upper 24 bits of a word.
        for (std::size_t i = 0; i < values.size(); ++i)
            plan.writes.push_back({typeIndex, values[i] & 0xFFu, start + static_cast<std::uint32_t>(i)});
        if (values.size() < count)
            plan.shortage = shortText(path, values.size(), "numbers", values.size(), count);
        return plan;
    }

    if (d.words) {
        if (d.isEeprom(typeIndex)) {
            const std::size_t n = std::min<std::size_t>(count, size);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t a = (0x50u << 24) | ((start + static_cast<std::uint32_t>(i)) << 8);
                plan.writes.push_back({8, 0, a + bytes[i]});
                if (i < 256) plan.kept.push_back(bytes[i]);
            }
            plan.showKept = true;
            if (n < count) plan.shortage = shortText(path, size, "bytes", n, count);
            return plan;
        }
        // The DRAM type writes through the RISC DRAM view of the same memory (its own
        // code 2 is the speed test register).
        const int code = d.isBlock(typeIndex) ? 1 : typeIndex;
        const std::size_t n = std::min<std::size_t>(count, size / 4);
        for (std::size_t i = 0; i < n; ++i)
            plan.writes.push_back({code, be32(bytes + 4 * i), (start + static_cast<std::uint32_t>(i)) * 4});
        plan.showKept = true;
        if (n < count) plan.shortage = shortText(path, size, "bytes", n, count);
        return plan;
    }

    // A byte-wide space takes every byte at its own address; a word space one word per 4 bytes.
    if (link::RequestReplyWidth(kind, typeIndex).bytes == 1) {
        const std::size_t n = std::min<std::size_t>(count, size);
        for (std::size_t i = 0; i < n; ++i)
            plan.writes.push_back({typeIndex, bytes[i], start + static_cast<std::uint32_t>(i)});
        if (n < count) plan.shortage = shortText(path, size, "bytes", n, count);
        return plan;
    }
    const std::size_t asked = (std::size_t{count} + 3) / 4;
    const std::size_t n = std::min(asked, size / 4);
    for (std::size_t i = 0; i < n; ++i)
        plan.writes.push_back({typeIndex, be32(bytes + 4 * i), start + static_cast<std::uint32_t>(4 * i)});
    if (n < asked) plan.shortage = shortText(path, size, "bytes", n, asked);
    return plan;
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
