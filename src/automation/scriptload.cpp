#include "automation/scriptload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "automation/scriptparse.h"
#include "common/progfolder.h"
#include "common/unique_fd.h"
#include "common/zepbase.h"

namespace zep::at {

namespace {

const char* const kHeaderLine = "#ZEPAT 0.xx script\n";
const char* const kKeyword = "Your file is invalid, Keyword is incorrect!";
const char* const kInvalidString = " is invalid String, Please check your file";
const char* const kLoadError = "Error in your load file, Please check your script file.";
const char* const kNotRegular = " is not a regular file, Please check your script file.";
const char* const kIsLoaded = " is a file of this script: the merged script is not written over it.";
constexpr std::size_t kPiece = 199;

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// What a name stands for, found without opening it: a FIFO would block the open (or
// the read) until a writer comes, and a device or a folder is no script at all.
enum class Kind { missing, regular, other };

Kind KindOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Kind::missing;
    return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

// Opens a regular file for reading; -1 when it cannot be opened or is not regular.
// The open does not wait: a name swapped for a FIFO after KindOf looked at it is
// refused like any other file that is not regular.
int OpenRegular(const std::string& path, FileId& id) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    id = FileId{st.st_dev, st.st_ino};
    return fd;
}

// The pieces of a file as a line-by-line read of at most 199 characters yields
// them, read through a small buffer: a file's text is never held whole.
class PieceReader {
public:
    explicit PieceReader(int fd) : fd_(fd), buffer_(65536) {}
    explicit PieceReader(std::string_view bytes) : bytes_(bytes) {}

    // The next piece; false at the end of the file or on a read error (failed()).
    bool next(std::string& piece) {
        piece.clear();
        for (int c = get(); c >= 0; c = get()) {
            // CR LF is one newline; the CR may end one buffer and the LF begin the next.
            if (c == '\r' && peek() == '\n') continue;
            piece += static_cast<char>(c);
            if (c == '\n' || piece.size() == kPiece) return true;
        }
        return !piece.empty();
    }
    bool failed() const { return failed_; }

private:
    int peek() {
        if (pos_ == len_ && !fill()) return -1;
        return static_cast<unsigned char>(data_[pos_]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    bool fill() {
        if (fd_ < 0) {
            if (data_ != nullptr) return false;
            data_ = bytes_.data();
            pos_ = 0;
            len_ = bytes_.size();
            return len_ > 0;
        }
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) return false;
            data_ = buffer_.data();
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    int fd_ = -1;
    std::vector<char> buffer_;
    std::string_view bytes_;
    const char* data_ = nullptr;
    std::size_t pos_ = 0, len_ = 0;
    bool failed_ = false;
};

bool StartsWith(std::string_view s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string WithoutNewline(std::string_view s) {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return std::string(s);
}

class Loader {
public:
    Loader(LoadResult& result, std::string folder) : r_(result), folder_(std::move(folder)) {}

    // Reads one open file, named name, at depth (1 = the main file); false when the
    // load ends.
    bool loadFile(int fd, FileId id, int depth, const std::string& name) {
        open_.push_back(id);
        loaded_.push_back(id);
        PieceReader reader(fd);
        bool headerSeen = false;
        std::string line;
        int lineNo = 1;
        while (reader.next(line)) {
            // The pieces of a long line all stand on that line of the file.
            at_ = {&name, lineNo};
            if (line.back() == '\n') ++lineNo;
            if (!headerSeen) {
                // Every file, main or included, begins with its own header.
                if (!StartsWith(line, "#ZEPAT")) return fail(kKeyword);
                headerSeen = true;
                continue;
            }
            if (StartsWith(line, "LOAD")) {
                if (!include(line, depth)) return false;
                continue;
            }
            if (!filter(line)) return false;
        }
        // An include read last leaves its own name here.
        at_ = {&name, lineNo};
        if (reader.failed()) return fail(kLoadError);
        open_.pop_back();
        return true;
    }

    // The failure's line is the innermost one: an include that fails inside the
    // included file names that file's line, not the LOAD line.
    bool fail(std::string message) {
        r_.error = std::move(message);
        if (r_.errorLine == 0 && at_.name != nullptr) {
            r_.errorFile = *at_.name;
            r_.errorLine = at_.line;
        }
        return false;
    }

    // True when the file is one that this load has read.
    bool loaded(FileId id) const { return std::find(loaded_.begin(), loaded_.end(), id) != loaded_.end(); }

private:
    bool include(const std::string& line, int depth) {
        std::string name = line.size() > 5 ? line.substr(5) : std::string();
        name = name.substr(0, name.find_first_of(")(\n"));
        if (name.empty()) return fail(kLoadError);
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string fullName = folder_ + "/" + name;
        FileId id{};
        const Kind kind = KindOf(fullName);
        if (kind == Kind::other) return fail(fullName + kNotRegular);
        if (kind == Kind::missing) return fail(kLoadError);
        const UniqueFd fd(OpenRegular(fullName, id));
        if (fd.get() < 0) return fail(kLoadError);
        r_.messages.push_back(fullName);
        if (std::find(open_.begin(), open_.end(), id) != open_.end())
            return fail(fullName + " includes itself, Please check your script file.");
        if (depth >= kMaxIncludeDepth)
            return fail(fullName + " is included too deep (at most 9 files), Please check your script file.");
        return loadFile(fd.get(), id, depth + 1, fullName);
    }

    bool filter(std::string& line) {
        line.erase(0, line.find_first_not_of(' '));
        // A line of blanks only is ignored, also as a file's last line without newline.
        if (line.empty() || line == "\n") return true;
        static const char* const kWords[] = {
            "IR",   "LOOPEND", "LOOP", "LOAD", "SLEEPMS", "PRINT", "RAND", "READ", "WRITE", "IF",
            "ELSE", "ENDIF",   "==",   "!=",   "<=",      ">=",    "<",    ">",    "EXIT",  "SLEEP"};
        if (std::any_of(std::begin(kWords), std::end(kWords),
                        [&](const char* w) { return StartsWith(line, w); })) {
            if (line.back() != '\n') line += '\n';
            r_.listLines.push_back(line);
            return true;
        }
        if (StartsWith(line, "//")) return true;
        return fail(WithoutNewline(line) + kInvalidString);
    }

    struct Where {
        const std::string* name = nullptr;
        int line = 0;
    };

    LoadResult& r_;
    std::string folder_;
    Where at_;                    // the line being read
    std::vector<FileId> open_;    // the files being read, the main one first
    std::vector<FileId> loaded_;  // every file read so far
};

// Writes the merged text into the first folder that takes it. A script.txt that is
// one of the files loaded (by name, through a link or as a hard link) is never
// written over: the user's script would be lost to its own merged form. The file is
// replaced whole or not at all, so a full disk leaves the old one as it was. True
// when every folder was passed over only because its script.txt is a loaded file.
bool WriteMerged(LoadResult& r, const Loader& loader, const LoadOptions& options) {
    bool onlyLoaded = true;
    std::vector<std::string> folders = options.mergedFolders;
    if (folders.empty()) folders.push_back(ProgramFolder());
    for (std::string f : folders) {
        if (!f.empty() && f.back() != '/') f += '/';
        const std::string path = f + "script.txt";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && loader.loaded(FileId{st.st_dev, st.st_ino})) {
            r.mergedNotes.push_back(path + kIsLoaded);
            continue;
        }
        onlyLoaded = false;
        if (KindOf(path) == Kind::other) {
            r.mergedNotes.push_back(path +
                                    " is not a regular file: the merged script is not written into it.");
            continue;
        }
        const std::string& text = r.listLines.mergedText();
        errno = 0;
        if (WriteWholeFile(path, text.data(), text.size())) {
            r.mergedPath = path;
            return false;
        }
        const int e = errno;
        r.mergedNotes.push_back(path + " cannot be written" +
                                (e != 0 ? std::string(": ") + std::strerror(e) : "") +
                                "; a script.txt that was there is left as it was.");
    }
    return onlyLoaded;
}

}  // namespace

ScriptLines::ScriptLines() : text_(std::string(kHeaderLine) + "\n") {}

std::string_view ScriptLines::operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? std::char_traits<char>::length(kHeaderLine) + 1 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

void ScriptLines::reserve(std::size_t bytes) {
    try {
        text_.reserve(text_.size() + bytes);
    } catch (const std::exception&) {
        // Only a hint: the text grows as it must.
    }
}

void ScriptLines::push_back(std::string_view line) {
    text_ += line;
    ends_.push_back(text_.size());
}

bool operator==(const ScriptLines& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::vector<std::string> ReadPieces(const std::string& bytes) {
    std::vector<std::string> pieces;
    PieceReader reader{std::string_view(bytes)};
    std::string piece;
    while (reader.next(piece)) pieces.push_back(piece);
    return pieces;
}

LoadResult LoadScriptFile(const std::string& path, const LoadOptions& options) {
    LoadResult r;
    std::error_code ec;
    const std::filesystem::path chosen = std::filesystem::absolute(path, ec).lexically_normal();
    const std::string fullName = ec ? path : chosen.string();
    switch (KindOf(fullName)) {
        case Kind::missing:
            r.notFound = true;
            return r;
        case Kind::other:
            r.error = fullName + kNotRegular;
            return r;
        case Kind::regular:
            break;
    }
    FileId id{};
    const UniqueFd fd(OpenRegular(fullName, id));
    if (fd.get() < 0) {
        r.error = kLoadError;
        return r;
    }
    r.messages.push_back("Script File : ");
    r.messages.push_back(fullName);
    std::string folder = chosen.parent_path().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    // The merged text is about the script's size: room for it at once, instead of
    // growth by doubling.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
        r.listLines.reserve(static_cast<std::size_t>(st.st_size));
    Loader loader(r, folder);
    if (!loader.loadFile(fd.get(), id, 1, fullName)) return r;

    const bool onlyLoaded = WriteMerged(r, loader, options);
    if (r.mergedPath.empty()) {
        if (onlyLoaded) {
            r.error = r.mergedNotes.back() + " Please rename the script or move it to another folder.";
            r.mergedNotes.pop_back();
        } else {
            r.error = kLoadError;
        }
        return r;
    }

    // The text parsed is the text just written: reading script.txt back would hold
    // a second copy of it.
    // Most list lines hold one command each.
    CompiledScript result =
        ParseAndCompile(r.listLines.mergedText(), *options.diag, options.limits, r.listLines.size());
    const ParseResult& parsed = result.parsed;
    if (!parsed.ok) {
        const int n = parsed.line;
        r.error = "Script file :" + fullName + ", Parser error in lines: " + std::to_string(n) + " ";
        if (n >= 3 && static_cast<std::size_t>(n - 3) < r.listLines.size())
            r.error += WithoutNewline(r.listLines[static_cast<std::size_t>(n - 3)]);
        return r;
    }
    CompileResult& compiled = result.compiled;
    if (!compiled.error.empty()) {
        r.error = compiled.error;
        return r;
    }
    r.commands = std::move(compiled.commands);
    r.ok = true;
    return r;
}

}  // namespace zep::at
