#include "cli/cli_script.h"

#include <filesystem>

#include "automation/scriptload.h"
#include "cli/cli_session.h"
#include "common/progfolder.h"

namespace zep::cli {

int RunScriptCompile(const std::string& file, std::ostream& out, std::ostream& err) {
    at::LoadOptions options;
    // The window writes script.txt into the current folder, which its open dialog
    // has left at the script's folder; the program folder stands in when that one
    // cannot be written.
    options.mergedFolders = {std::string(), ProgramFolder()};
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(file, ec).lexically_normal().parent_path();
    options.mergedFolders[0] = ec ? std::string(".") : folder.string();
    options.diag = &err;

    const at::LoadResult r = at::LoadScriptFile(file, options);
    if (r.notFound) {
        err << "zeptool-cli: " << file << ": no such file\n";
        return kExitFailed;
    }
    if (!r.ok) {
        out << r.error << '\n';
        return kExitFailed;
    }
    for (const at::CommandInfo& c : r.commands) {
        out << c.name << '\t' << c.arg;
        for (const std::string& t : c.tokens) out << '\t' << t;
        out << '\n';
    }
    return kExitOk;
}

}  // namespace zep::cli
