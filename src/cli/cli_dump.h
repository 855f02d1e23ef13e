// zeptool-cli dump and load: the Memory Dump window's Start, Save and Load over the
// same cores (the register-read dump, the register load, the DRAM dump workers), for
// every family and path, with a progress bar on a terminal.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_session.h"
#include "regmem/memdump.h"

namespace zep::cli {

struct TransferArgs {
    std::string type;                       // an item of the "Type " list as it shows it
    std::string address;                    // hexadecimal, as typed into the address box
    std::string length;                     // decimal (words on ZP6610), as typed into the length box
    std::string file;                       // dump: optional; load: required
    bool fast = false;                      // the "Fast Dump" box
    std::optional<std::string> loadLength;  // load --length
};

// The type's position in the family's list; -1 (with the list on err) when it is not one.
int DumpTypeIndex(link::ChipKind kind, const std::string& type, std::ostream& err);
// The command line's own checks, before the port is touched: kExitOk or kExitUsage.
int CheckTransfer(link::ChipKind kind, const TransferArgs& args, bool load, std::ostream& err);

// Each returns an exit status: 1 when the transfer did not complete.
int RunDump(CliSession& session, const TransferArgs& args, std::ostream& out, std::ostream& err,
            const CliEnvironment& env);
int RunLoad(CliSession& session, const TransferArgs& args, std::ostream& err, const CliEnvironment& env);

// The grids as text: the hexadecimal view, then the character view (bytes 0x7F and
// up as their Latin-1 characters in UTF-8).
std::string GridText(const regmem::DumpGrids& grids);

}  // namespace zep::cli
