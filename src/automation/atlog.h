// The message list as ATlog.txt keeps it: the whole text rewritten on every change
// through the whole-file writer, so that the file never holds half a list. No Qt.
#pragma once

#include <string>

namespace zep::at {

class AtLog {
public:
    // path: ATlog.txt in the program folder.
    explicit AtLog(std::string path) : path_(std::move(path)) {}

    void add(const std::string& line);
    void clear();
    const std::string& text() const { return text_; }
    // The latest write failed (the file keeps what it held before).
    bool writeFailed() const { return writeFailed_; }

private:
    void save();

    std::string path_;
    std::string text_;
    bool writeFailed_ = false;
};

}  // namespace zep::at
