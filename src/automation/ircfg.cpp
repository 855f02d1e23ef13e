/*
 * Turns the text of a key file into RemoteKey entries and works out the names, texts and places of
 * their buttons. LoadIrCfg reads the bytes and hands them to ParseIrCfg, which cuts the lines and
 * has fieldsOf split each one. An entry's index in the resulting vector ties the rest together:
 * RemoteButtonName encodes it, RemoteButtonIndex decodes it, and LayoutRemoteButtons chooses group
 * and place from it.
 */
#include "automation/ircfg.h"

#include <cstdio>

#include "common/zepbase.h"

namespace zep::at {

namespace {

constexpr std::size_t kLineChars = 1023;
constexpr std::size_t kFieldChars = 254;

// The four fields of a line; fewer when the line runs out first.
std::vector<std::string> fieldsOf(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (fields.size() < 4) {
        while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
        if (i >= line.size()) break;
        const std::size_t end = line.find(',', i);
        const std::string_view f = line.substr(i, end == std::string_view::npos ? line.size() - i : end - i);
        fields.emplace_back(f.substr(0, kFieldChars));
        if (end == std::string_view::npos) break;
        // The comma is left for the next round's skip loop, so a field can't be empty: "0x01,,A,B"
        // gives three fields, and ParseIrCfg stops there.
        i = end;
    }
    return fields;
}

}  // namespace

std::vector<RemoteKey> ParseIrCfg(std::string_view text) {
    std::vector<RemoteKey> keys;
    std::size_t pos = 0;
    // lineNo counts skipped lines too, so blank and comment lines use up the limit.
    for (int lineNo = 0; lineNo < kMaxRemoteKeys && pos < text.size(); ++lineNo) {
        const std::size_t end = text.find("\r\n", pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 2;
        line = line.substr(0, kLineChars);
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (line.find("//") != std::string_view::npos) continue;
        std::vector<std::string> f = fieldsOf(line);
        if (f.size() < 4) break;
        keys.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])});
    }
    return keys;
}

std::vector<RemoteKey> LoadIrCfg(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // The error flag is read before fclose, after which f may not be used; a read that broke off
    // gives no keys rather than a shortened list.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return {};
    return ParseIrCfg(text);
}

std::string RemoteButtonName(int index) {
    char b[16];
    // The mask keeps the name at two digits, which RemoteButtonIndex relies on; index 256 would
    // come out as "sbtn00".
    std::snprintf(b, sizeof b, "sbtn%02X", static_cast<unsigned>(index) & 0xFFu);
    return b;
}

std::string RemoteButtonHint(const RemoteKey& key) {
    return key.macroName + ", " + key.description + "(" + key.keyValue + ")";
}

std::string RemoteKeyData(const RemoteKey& key) {
    // Only a lower-case "0x" is removed: "0x1A" gives "1A", while "0X1A" stays whole.
    return key.keyValue.rfind("0x", 0) == 0 ? key.keyValue.substr(2) : key.keyValue;
}

int RemoteButtonIndex(std::string_view name) {
    if (name.size() != 6 || name.substr(0, 4) != "sbtn") return -1;
    std::uint32_t v = 0;
    if (!ParseHexDigits(name.substr(4), v)) return -1;
    return static_cast<int>(v);
}

std::vector<ButtonPlace> LayoutRemoteButtons(int n) {
    std::vector<ButtonPlace> places;
    int nextLeft = 16, top = 16;
    for (int i = 0; i < n && i < kMaxRemoteKeys; ++i) {
        ButtonPlace p;
        if (i < 10) {
            p = {RemoteGroup::Number, 0, 0, 56};
        } else if (i < 14) {
            p = {RemoteGroup::Direct, 0, 0, 64};
        } else if (i < 22) {
            p = {RemoteGroup::Play, 0, 0, 64};
        } else if (i < 135) {
            p = {RemoteGroup::Normal, 0, 0, 128};
        } else {
            p = {RemoteGroup::Virtual, 0, 0, 144};
        }
        const bool firstOfGroup = i == 0 || i == 10 || i == 14 || i == 22 || i == 135;
        const bool rowStart = firstOfGroup || i == 5 || i == 12 || i == 18;
        if (firstOfGroup) {
            p.left = 16;
            top = 16;
        } else if (rowStart || nextLeft + p.width >= 830) {
            // A Normal button moves nextLeft on by 136: the sixth of a row sits at 696, the
            // seventh would start at 832, and 832 + 128 >= 830 wraps it to left 16, 28 lower.
            p.left = 16;
            top += 28;
        } else {
            p.left = nextLeft;
        }
        p.top = top;
        nextLeft = p.left + p.width + 8;
        places.push_back(p);
    }
    return places;
}

const std::string& RemoteButtonLabel(const RemoteKey& key, int option) {
    if (option == 0) return key.keyValue;
    if (option == 2) return key.caption;
    return key.macroName;
}

}  // namespace zep::at
