/*
 * Splits INI text into sections whose lines are held twice: raw, as read, and for key lines also
 * as a trimmed key and value. Lookups use the split form and text() writes the raw one, so a
 * change has to update both. The first entry of sections_ has no header and takes the lines before
 * the first header; findSection passes over it. load fills the content through parse, and save
 * writes out what text() builds.
 */
#include "common/inifile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/zepbase.h"

namespace zep {

namespace {

std::string trim(const std::string& s) { return TrimBlanks(s); }

// Folds ASCII letters only, whatever the locale, so other bytes have to match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A key that would read back as something else (another key, a header, a comment) is refused.
bool validKey(const std::string& key) {
    const std::string t = trim(key);
    return !t.empty() && t == key && key.find('=') == std::string::npos && !hasLineBreak(key) &&
           key[0] != '[' && key[0] != ';';
}

// A ']' inside the name would end it early when parsed: "[a]b]" reads back as section "a".
bool validSection(const std::string& section) {
    return !trim(section).empty() && section.find(']') == std::string::npos && !hasLineBreak(section);
}

// Decimal with an optional sign, or hexadecimal after "0x" or "$"; nothing else.
bool parseInt(const std::string& text, int& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    int base = 10;
    // i is at most 1 and t has at least one character, so compare does not start past the end. A
    // lone "-" gets through here and fails the size check below.
    if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (t.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    }
    if (i >= t.size()) return false;
    long long value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * base + d;
        // Checked after each digit, so value is below 2^32 before the next multiplication and
        // cannot overflow a long long.
        if (value > 0xFFFFFFFFLL) return false;
    }
    // Hexadecimal texts may spell a negative number in 32 bits (0xFFFFFFFF is -1).
    if (base == 16 && value > INT_MAX) value -= 0x100000000LL;
    if (negative) value = -value;
    // Decimal text was not wrapped to 32 bits, so "2147483648" is refused here while "-2147483648"
    // just fits. The sign is applied after the wrap: "-0xFFFFFFFF" becomes -1 and then 1.
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

bool IniFile::load(const std::string& path) {
    sections_.clear();
    crlf_ = false;
    ByteBuffer buffer;
    if (ReadWholeFile(path, buffer) != 1) return false;
    parse(std::string(buffer.text(), buffer.size()));
    return true;
}

void IniFile::parse(const std::string& text) {
    sections_.clear();
    // Has to exist before the loop, because lines are added to sections_.back().
    sections_.push_back(Section{});  // lines before the first header
    crlf_ = false;
    bool firstEnding = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool lastLine = end == std::string::npos;
        if (lastLine) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        // Extra carriage returns are line-end noise too; keeping one would turn
        // into a different line once written back.
        if (!raw.empty() && raw.back() == '\r') {
            while (!raw.empty() && raw.back() == '\r') raw.pop_back();
            // The first line that ends in a newline decides alone; in a file with mixed endings
            // text() then writes that one ending everywhere.
            if (firstEnding && !lastLine) crlf_ = true;
        }
        if (!lastLine) firstEnding = false;
        // Text that ends in a newline stops the loop here, without an extra empty line.
        pos = lastLine ? end : end + 1;
        // A stray zero byte would end the line for every C-string user of the value.
        for (char& c : raw)
            if (c == '\0') c = ' ';

        const std::string t = trim(raw);
        if (!t.empty() && t[0] == '[') {
            const auto close = t.find(']');
            if (close != std::string::npos && !trim(t.substr(1, close - 1)).empty()) {
                Section s;
                s.name = trim(t.substr(1, close - 1));
                // The whole line is kept, so indentation and a comment after the bracket are
                // written back.
                s.header = raw;
                sections_.push_back(std::move(s));
                continue;
            }
        }
        // A '[' line with no closing bracket or a blank name also arrives here and is kept as an
        // ordinary line.
        Line line;
        line.raw = raw;
        const auto eq = t.find('=');
        // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c". A line that
        // starts with '=' has no key and is kept only as raw text.
        if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos) {
            line.key = trim(t.substr(0, eq));
            line.value = trim(t.substr(eq + 1));
            line.isKey = !line.key.empty();
        }
        sections_.back().lines.push_back(std::move(line));
    }
}

// When a section name occurs twice, only the first one is found, so keys in the second are neither
// read nor changed.
const IniFile::Section* IniFile::findSection(const std::string& name) const {
    for (const Section& s : sections_)
        if (!s.header.empty() && sameName(s.name, name)) return &s;
    return nullptr;
}

IniFile::Section* IniFile::findSection(const std::string& name) {
    // Shares the search of the const overload; the cast only gives back the write access this
    // non-const object already has.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

const IniFile::Line* IniFile::findKey(const std::string& section, const std::string& key) const {
    const Section* s = findSection(section);
    if (s == nullptr) return nullptr;
    for (const Line& l : s->lines)
        if (l.isKey && sameName(l.key, key)) return &l;
    return nullptr;
}

bool IniFile::hasKey(const std::string& section, const std::string& key) const {
    return findKey(section, key) != nullptr;
}

int IniFile::readInt(const std::string& section, const std::string& key, int def) const {
    const Line* l = findKey(section, key);
    int value = 0;
    return (l != nullptr && parseInt(l->value, value)) ? value : def;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    const Line* l = findKey(section, key);
    return l != nullptr ? l->value : def;
}

void IniFile::writeInt(const std::string& section, const std::string& key, int value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    // An unusable name is dropped and the caller is not told.
    if (!validSection(section) || !validKey(key)) return;
    std::string v = value;
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    // Line breaks are blanks by now and parse trims values, so the value held here is the one a
    // later load will read.
    v = trim(v);

    // A new object, or one whose load failed, has no entries; the one without a header must come
    // first.
    if (sections_.empty()) sections_.push_back(Section{});
    Section* s = findSection(section);
    if (s == nullptr) {
        Section fresh;
        fresh.name = trim(section);
        fresh.header = "[" + fresh.name + "]";
        sections_.push_back(std::move(fresh));
        // Taken after the push, which may move the entries and make earlier pointers invalid.
        s = &sections_.back();
    }
    for (Line& l : s->lines) {
        if (l.isKey && sameName(l.key, key)) {
            // An equal value leaves the raw line alone: "Baud = 1" set to 1 keeps its spacing,
            // while set to 2 it becomes "Baud=2", with the key spelled as in the file.
            if (l.value != v) {
                l.value = v;
                l.raw = l.key + "=" + v;
            }
            return;
        }
    }
    // New keys go after the section's last non-blank line, so a blank line that
    // separates it from the next section stays where it is.
    std::size_t at = s->lines.size();
    while (at > 0 && trim(s->lines[at - 1].raw).empty()) --at;
    Line line;
    line.key = key;
    line.value = v;
    line.raw = key + "=" + v;
    line.isKey = true;
    // With the lines "a=1" and "", at is 1 and the key lands between them; with blank lines only,
    // at is 0 and it goes right under the header.
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::vector<std::pair<std::string, std::string>> IniFile::sectionKeys(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> keys;
    const Section* s = findSection(section);
    if (s == nullptr) return keys;
    for (const Line& l : s->lines) {
        if (!l.isKey) continue;
        // A repeated key is listed once with its first value, the one findKey would return.
        bool seen = false;
        for (const auto& k : keys) seen = seen || sameName(k.first, l.key);
        if (!seen) keys.emplace_back(l.key, l.value);
    }
    return keys;
}

std::string IniFile::text() const {
    const char* eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    for (const Section& s : sections_) {
        if (!s.header.empty()) out += s.header + eol;
        // Each line gets an ending, so a last line that was read without one gains it.
        for (const Line& l : s.lines) out += l.raw + eol;
    }
    return out;
}

bool IniFile::save(const std::string& path) const {
    MakeWritable(path);
    const std::string content = text();
    return WriteWholeFile(path, content.data(), content.size());
}

}  // namespace zep
