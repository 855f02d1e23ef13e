#include "automation/scriptload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "automation/scriptparse.h"

namespace zep::at {

namespace {

const char* const kHeaderLine = "#ZEPAT 0.xx script\n";
const char* const kKeyword = "Your file is invalid, Keyword is incorrect!";
const char* const kInvalidString = " is invalid String, Please check your file";
const char* const kLoadError = "Error in your load file, Please check your script file.";
const char* const kNotRegular = " is not a regular file, Please check your script file.";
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

// Reads a whole regular file; nothing when it cannot be opened or read. The open
// does not wait: a name swapped for a FIFO after KindOf looked at it is refused
// below like any other file that is not regular.
std::optional<std::string> ReadFile(const std::string& path, FileId* id = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (id != nullptr) *id = FileId{st.st_dev, st.st_ino};
        std::string data;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                out = std::move(data);
                break;
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

// Writes the file whole or not at all: a failed write removes what was begun. Only
// a regular file is written over; a FIFO or a device under the name is left alone
// (and the open does not wait for a FIFO's reader).
bool WriteFile(const std::string& path, const std::string& data) {
    if (KindOf(path) == Kind::other) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = ::close(fd) == 0 && done == data.size();
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string WithoutNewline(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

class Loader {
public:
    Loader(LoadResult& result, std::string folder) : r_(result), folder_(std::move(folder)) {}

    // Reads one file at depth (1 = the main file); false when the load ends.
    bool loadFile(const std::string& bytes, FileId id, int depth) {
        open_.push_back(id);
        bool headerSeen = false;
        for (std::string& line : ReadPieces(bytes)) {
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
        open_.pop_back();
        return true;
    }

    bool fail(std::string message) {
        r_.error = std::move(message);
        return false;
    }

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
        const std::optional<std::string> bytes = ReadFile(fullName, &id);
        if (!bytes) return fail(kLoadError);
        r_.messages.push_back(fullName);
        if (std::find(open_.begin(), open_.end(), id) != open_.end())
            return fail(fullName + " includes itself, Please check your script file.");
        if (depth >= kMaxIncludeDepth)
            return fail(fullName + " is included too deep (at most 9 files), Please check your script file.");
        return loadFile(*bytes, id, depth + 1);
    }

    bool filter(std::string line) {
        line.erase(0, line.find_first_not_of(' '));
        // A line of blanks only is ignored, also as a file's last line without newline.
        if (line.empty() || line == "\n") return true;
        static const char* const kWords[] = {
            "IR",   "LOOPEND", "LOOP", "LOAD", "SLEEPMS", "PRINT", "RAND", "READ", "WRITE", "IF",
            "ELSE", "ENDIF",   "==",   "!=",   "<=",      ">=",    "<",    ">",    "EXIT",  "SLEEP"};
        if (std::any_of(std::begin(kWords), std::end(kWords),
                        [&](const char* w) { return StartsWith(line, w); })) {
            if (line.back() != '\n') line += '\n';
            r_.listLines.push_back(std::move(line));
            return true;
        }
        if (StartsWith(line, "//")) return true;
        return fail(WithoutNewline(line) + kInvalidString);
    }

    LoadResult& r_;
    std::string folder_;
    std::vector<FileId> open_;
};

}  // namespace

std::vector<std::string> ReadPieces(const std::string& bytes) {
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        current += c;
        if (c == '\n' || current.size() == kPiece) {
            pieces.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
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
    const std::optional<std::string> bytes = ReadFile(fullName, &id);
    if (!bytes) {
        r.error = kLoadError;
        return r;
    }
    r.messages.push_back("Script File : ");
    r.messages.push_back(fullName);
    std::string folder = chosen.parent_path().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    Loader loader(r, folder);
    if (!loader.loadFile(*bytes, id, 1)) return r;

    std::string merged = kHeaderLine;
    merged += '\n';
    for (const std::string& line : r.listLines) merged += line;
    std::vector<std::string> folders = options.mergedFolders;
    if (folders.empty()) folders.push_back(folder);
    for (std::string f : folders) {
        if (!f.empty() && f.back() != '/') f += '/';
        if (WriteFile(f + "script.txt", merged)) {
            r.mergedPath = f + "script.txt";
            break;
        }
    }
    if (r.mergedPath.empty()) {
        r.error = kLoadError;
        return r;
    }

    const std::optional<std::string> text = ReadFile(r.mergedPath);
    if (!text) {
        r.error = kLoadError;
        return r;
    }
    const ParseResult parsed = ParseScript(*text, *options.diag, options.limits);
    if (!parsed.ok) {
        const int n = parsed.line;
        r.error = "Script file :" + fullName + ", Parser error in lines: " + std::to_string(n) + " ";
        if (n >= 3 && static_cast<std::size_t>(n - 3) < r.listLines.size())
            r.error += WithoutNewline(r.listLines[static_cast<std::size_t>(n - 3)]);
        return r;
    }
    CompileResult compiled = CompileScript(parsed.root());
    if (!compiled.error.empty()) {
        r.error = compiled.error;
        return r;
    }
    r.commands = std::move(compiled.commands);
    r.ok = true;
    return r;
}

}  // namespace zep::at
