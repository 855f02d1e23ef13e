// A private-profile style INI file: sections of key=value lines, read whole and
// written back whole. Keys and section names compare case-insensitively; lines the
// program does not know (other sections, other keys, comments) are kept in their
// order, so writing back only changes the values it was told to change.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zep {

class IniFile {
public:
    // Replaces the content with the file's; false when missing/unreadable (content then empty).
    bool load(const std::string& path);
    // Parses text as a file's content (CR/LF or LF lines).
    void parse(const std::string& text);

    // def for a missing key or a value that is not a decimal integer.
    int readInt(const std::string& section, const std::string& key, int def) const;
    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
    bool hasKey(const std::string& section, const std::string& key) const;
    void writeInt(const std::string& section, const std::string& key, int value);
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    // The section's keys and values in file order (empty for a missing section).
    std::vector<std::pair<std::string, std::string>> sectionKeys(const std::string& section) const;

    // The content as file text, with the line ends the file was read with (LF for
    // a new file).
    std::string text() const;
    // Temporary file + fsync + rename over path; clears read-only first. False when
    // the file could not be written (the old file is then left as it was).
    bool save(const std::string& path) const;

private:
    struct Line {
        std::string raw;  // the text as read (comments, garbage, section headers)
        std::string key;  // empty unless a key line
        std::string value;
        bool isKey = false;
    };
    struct Section {
        std::string name;    // empty for lines before the first section header
        std::string header;  // the header line as read
        std::vector<Line> lines;
    };

    const Section* findSection(const std::string& name) const;
    Section* findSection(const std::string& name);
    const Line* findKey(const std::string& section, const std::string& key) const;

    std::vector<Section> sections_;
    bool crlf_ = false;
};

}  // namespace zep
