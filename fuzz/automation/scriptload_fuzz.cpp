// The load pipeline on four files cut from the input at 0x00 bytes: the main script
// and a.txt, b.txt and c.txt beside it, which it and they may include (also in
// cycles). Everything happens in one private folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "automation/scriptload.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zepfuzzXXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"main.txt", "a.txt", "b.txt", "c.txt"};
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos || i == 3) end = input.size();
        std::ofstream(Folder() + kNames[i], std::ios::binary | std::ios::trunc)
            << input.substr(std::min(start, input.size()), end - std::min(start, input.size()));
        start = end + 1;
    }
    std::ostringstream diag;
    zep::at::LoadOptions options;
    options.diag = &diag;
    options.mergedFolders = {Folder()};
    const zep::at::LoadResult r = zep::at::LoadScriptFile(Folder() + "main.txt", options);
    if (r.ok && r.listLines.empty() && !r.commands.empty()) __builtin_trap();
    return 0;
}
