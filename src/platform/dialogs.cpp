/*
 * Passes message boxes and file dialogs to the installed Dialogs object, converts bar-separated
 * filters for the dialogs, and keeps a start folder for each kind of file. The service is looked
 * up again on each request, so setDialogs takes effect from the next one. OpenFileOf and
 * SaveFileOf read the start folder before the dialog and store the chosen one after it. The
 * folders live in one store shared by the process, and its mutex is not held while a dialog is
 * open. Until SetFoldersFile names a file, nothing is read from or written to disk.
 */
#include "platform/dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "common/inifile.h"
#include "common/progfolder.h"

namespace zep {

// The icon bits are masked off first: 0x24 (YesNo with the question icon) gives Yes, while 0x01
// (OkCancel) falls to the default and gives Ok.
int FirstButton(unsigned flags) {
    switch (flags & mb::ButtonMask) {
        case mb::YesNo:
        case mb::YesNoCancel:
            return id::Yes;
        default:
            return id::Ok;
    }
}

namespace {

// Without a window system: messages go to standard error, file dialogs are cancelled.
class StderrDialogs final : public Dialogs {
public:
    int message(const std::string& text, const std::string& caption, unsigned flags) override {
        // A text that begins with its caption is not given it a second time.
        if (caption.empty() || text.rfind(caption + ":", 0) == 0)
            std::fprintf(stderr, "%s\n", text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return FirstButton(flags);
    }
    std::optional<std::string> openFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

StderrDialogs& defaultDialogs() {
    static StderrDialogs d;
    return d;
}

// Null stands for the default service. The pointer is not owned: whoever installs a service must
// keep it alive until another has replaced it and no call is still running in it.
std::atomic<Dialogs*> installed{nullptr};

}  // namespace

Dialogs& dialogs() {
    // Acquire pairs with the exchange in setDialogs, so a thread that sees the new pointer also
    // sees the finished object behind it.
    Dialogs* d = installed.load(std::memory_order_acquire);
    return d != nullptr ? *d : defaultDialogs();
}

Dialogs* setDialogs(Dialogs* d) {
    Dialogs* previous = installed.exchange(d, std::memory_order_acq_rel);
    // Never null, so a caller can hand the result straight back to setDialogs to undo its own
    // installation.
    return previous != nullptr ? previous : &defaultDialogs();
}

int ScriptedDialogs::message(const std::string& text, const std::string& caption, unsigned flags) {
    // Recorded before the queue is looked at, so a request that gets the fallback answer is
    // counted too.
    records.push_back({"message", text, caption, flags, {}});
    if (answers.empty()) return FirstButton(flags);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedDialogs::openFile(const std::string& caption, const std::string& filter,
                                                     const std::string& dir) {
    // The filter goes into the text field just as the caller gave it, before any QtFilterText
    // conversion.
    records.push_back({"open", filter, caption, 0, dir});
    // Open and save draw on the same queue in call order. A queued nullopt scripts a cancel with
    // further answers still to come.
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedDialogs::saveFile(const std::string& caption, const std::string& filter,
                                                     const std::string& dir) {
    records.push_back({"save", filter, caption, 0, dir});
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::size_t ScriptedDialogs::messageCount() const {
    std::size_t n = 0;
    for (const Record& r : records) n += r.kind == "message" ? 1 : 0;
    return n;
}

const ScriptedDialogs::Record* ScriptedDialogs::lastMessage() const {
    // Searches from the back. The pointer refers into records, so the next recorded request may
    // invalidate it.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->kind == "message") return &*it;
    return nullptr;
}

int ShowMessageText(const std::string& text, const std::string& caption, unsigned flags) {
    return dialogs().message(text, caption, flags);
}

// ---- Filters ------------------------------------------------------------------------

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string withCase(std::string_view s, int (*change)(int)) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 0x7F from reaching change as negative values,
    // for which tolower and toupper are undefined.
    for (char& c : out) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return out;
}

// "*.TXT;*.M51" -> "*.TXT *.txt *.M51 *.m51"; "*.*" -> "*".
std::string patternList(std::string_view patterns) {
    std::vector<std::string> out;
    // Drops duplicates but keeps the order of first appearance.
    auto add = [&](std::string p) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    };
    std::size_t start = 0;
    // With no separator left, end is the size and start becomes size + 1, which ends the loop. For
    // "*.a;" the last pass starts at 4 and finds an empty piece, which is skipped.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find_first_of("; ", start);
        if (end == std::string_view::npos) end = patterns.size();
        const std::string_view p = patterns.substr(start, end - start);
        start = end + 1;
        if (p.empty()) continue;
        if (p == "*.*" || p == "*") {
            add("*");
            continue;
        }
        // The spelling given comes first: "*.Txt" yields "*.Txt *.txt *.TXT", and "*.txt" yields
        // just "*.txt *.TXT".
        add(std::string(p));
        add(withCase(p, [](int c) { return std::tolower(c); }));
        add(withCase(p, [](int c) { return std::toupper(c); }));
    }
    // A name with no patterns after it matches every file.
    if (out.empty()) return "*";
    std::string joined;
    for (const std::string& p : out) joined += (joined.empty() ? "" : " ") + p;
    return joined;
}

}  // namespace

std::string QtFilterText(std::string_view filter) {
    if (filter.find('|') == std::string_view::npos) return std::string(filter);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = filter.find('|', start);
        parts.push_back(
            filter.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::string out;
    // Parts alternate between name and patterns: "Maps (*.*)|*.map|All|*.*" becomes "Maps (*.map
    // *.MAP);;All (*)".
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        std::string_view name = trimmed(parts[i]);
        const std::string patterns = patternList(i + 1 < parts.size() ? parts[i + 1] : std::string_view());
        // The dialog reads the patterns from the name's last "(...)": a name's own
        // group (often not what it filters, as "axf files (*.*)" for *.axf) goes.
        if (!name.empty() && name.back() == ')') {
            if (const std::size_t open = name.rfind('('); open != std::string_view::npos)
                name = trimmed(name.substr(0, open));
        }
        if (!out.empty()) out += ";;";
        // An entry without a name shows its patterns as the name.
        out += name.empty() ? patterns : std::string(name);
        out += " (" + patterns + ")";
    }
    return out;
}

// ---- The folders the file dialogs start in ----------------------------------------------

namespace {

constexpr const char* kFoldersSection = "Folders";

// The lock guards both the path and the map, since RememberFolder updates the map and the file as
// one step.
struct FolderStore {
    std::mutex lock;
    std::string iniPath;
    std::map<std::string, std::string> folders;  // by kind in lower case, as INI keys compare
};

std::string kindKey(std::string_view kind) {
    return withCase(kind, [](int c) { return std::tolower(c); });
}

FolderStore& folderStore() {
    static FolderStore store;
    return store;
}

bool isFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as one.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void SetFoldersFile(const std::string& iniPath) {
    FolderStore& store = folderStore();
    const std::lock_guard<std::mutex> hold(store.lock);
    store.iniPath = iniPath;
    // Cleared before loading, so folders from an earlier file do not carry over, even when the new
    // one cannot be read.
    store.folders.clear();
    if (iniPath.empty()) return;
    IniFile ini;
    if (!ini.load(iniPath)) return;
    for (const auto& [key, value] : ini.sectionKeys(kFoldersSection)) store.folders[kindKey(key)] = value;
}

std::string StartFolder(const std::string& kind) {
    FolderStore& store = folderStore();
    {
        const std::lock_guard<std::mutex> hold(store.lock);
        const auto it = store.folders.find(kindKey(kind));
        // A folder that has gone stays in the map and is used again once it is back. The string is
        // copied while the lock is held.
        if (it != store.folders.end() && isFolder(it->second)) return it->second;
    }
    return HomeFolder();
}

void RememberFolder(const std::string& kind, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    // "/home/x/a.map" gives "/home/x"; for "/a.map" the slash is at 0 and the root itself is kept,
    // as the cut would leave an empty string.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    FolderStore& store = folderStore();
    const std::lock_guard<std::mutex> hold(store.lock);
    // A new kind gets an empty entry here; folder is never empty, so the first choice always
    // counts as a change.
    std::string& known = store.folders[kindKey(kind)];
    if (known == folder) return;
    known = folder;
    if (store.iniPath.empty()) return;
    // Written at once, keeping the rest of the file; a file that cannot be read is
    // left alone, as the settings themselves are.
    IniFile ini;
    struct stat st {};
    // A missing file passes this test and is created by the save. lstat looks at the link itself,
    // so a link with a lost target counts as present.
    if (::lstat(store.iniPath.c_str(), &st) == 0 && !ini.load(store.iniPath)) return;
    // The key is written as the caller spelled it, not folded. The lock is held until the save
    // ends, so threads cannot interleave their load and save.
    ini.writeString(kFoldersSection, kind, folder);
    (void)ini.save(store.iniPath);
}

std::optional<std::string> OpenFileOf(const std::string& kind, const std::string& caption,
                                      const std::string& filter) {
    auto path = dialogs().openFile(caption, filter, StartFolder(kind));
    // A cancelled dialog leaves the remembered folder alone.
    if (path) RememberFolder(kind, *path);
    return path;
}

std::optional<std::string> SaveFileOf(const std::string& kind, const std::string& caption,
                                      const std::string& filter) {
    // Opening and saving share the folder of a kind, so a save starts where the last open of that
    // kind ended.
    auto path = dialogs().saveFile(caption, filter, StartFolder(kind));
    if (path) RememberFolder(kind, *path);
    return path;
}

}  // namespace zep
