/*
 * Works out where the program's files go and what its settings file is called, from the
 * environment, the executable's path and the user's home. SettingsPath joins the two answers.
 * Nothing is cached, so a changed environment or folder permission can change the next answer.
 */
#include "common/progfolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zep {

namespace {

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string executablePath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length has to come from n.
    return std::string(buf, static_cast<std::size_t>(n));
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& folder) {
    std::string partial;
    // Runs one step past the last character so that the last folder is made too: "/a/b" makes "/a"
    // at the second slash and "/a/b" at the end.
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!partial.empty()) {
                if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
            }
        }
        if (i < folder.size()) partial += folder[i];
    }
    // mkdir also reports EEXIST for a plain file of that name, so the result is checked to be a
    // folder.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/tmp";
}

std::string ProgramFolder() {
    if (const char* home = std::getenv("ZEPTOOL_HOME"); home != nullptr && home[0] != '\0') {
        const std::string folder = withSlash(home);
        makeFolders(folder);
        return folder;
    }
    const std::string exe = executablePath();
    const auto slash = exe.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = exe.substr(0, slash + 1);
        if (::access(folder.c_str(), W_OK) == 0) return folder;
    }
    // Only an absolute $XDG_DATA_HOME counts; a relative one is to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base =
        (data != nullptr && data[0] == '/') ? std::string(data) : HomeFolder() + "/.local/share";
    const std::string folder = withSlash(withSlash(base) + "zeptool");
    makeFolders(folder);
    return folder;
}

std::string ExecutableBaseName() {
    std::string name = executablePath();
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    // Only the last extension goes, and a name such as ".tool" stays whole instead of becoming
    // empty.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "zeptool" : name;
}

std::string SettingsFileName(std::string_view baseName) {
    // "zeptool-cli" gives "zeptool.ini"; a name that is just "-cli" is not shortened, as nothing
    // would be left.
    constexpr std::string_view kCompanion = "-cli";
    if (baseName.size() > kCompanion.size() &&
        baseName.substr(baseName.size() - kCompanion.size()) == kCompanion)
        baseName.remove_suffix(kCompanion.size());
    return std::string(baseName) + ".ini";
}

std::string SettingsPath() { return ProgramFolder() + SettingsFileName(ExecutableBaseName()); }

}  // namespace zep
