#include "cli/cli_script.h"

#include "automation/scriptload.h"
#include "cli/cli_session.h"
#include "common/progfolder.h"

namespace zep::cli {

int RunScriptCompile(const std::string& file, std::ostream& out, std::ostream& err) {
    at::LoadOptions options;
    // The merged script.txt goes beside the program's other files (ATlog.txt and
    // the settings), never into the script's folder, where it could be the script.
    options.mergedFolders = {ProgramFolder()};
    options.diag = &err;

    const at::LoadResult r = at::LoadScriptFile(file, options);
    if (r.notFound) {
        err << "zeptool-cli: " << file << ": no such file\n";
        return kExitFailed;
    }
    for (const std::string& note : r.mergedNotes) err << "zeptool-cli: " << note << '\n';
    if (!r.ok) {
        // The window's text, after the file and line it stands on (as compilers
        // name them), so that an editor can jump there.
        if (r.errorLine > 0) out << r.errorFile << ':' << r.errorLine << ": ";
        out << r.error << '\n';
        return kExitFailed;
    }
    err << "zeptool-cli: the merged script is " << r.mergedPath << '\n';
    for (const at::CommandInfo& c : r.commands) {
        out << c.name << '\t' << c.arg;
        for (const std::string& t : c.tokens) out << '\t' << t;
        out << '\n';
    }
    return kExitOk;
}

}  // namespace zep::cli
