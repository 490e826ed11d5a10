// mpman mv ROW NAME: gives the entry at ROW a new name, checked as an upload makes names: not
// empty, no folder ('/', '\' or ':'), not "." or "..", at most 511 characters, and of the same
// type (an upload makes a name ending in .mp3, in any case, an MP3 entry, and the entry's
// stored blocks carry that type, so a rename keeps it). Written with TxDirectory
// (cli/directory_change.h).
#pragma once

#include <string>

#include "cli/session.h"

namespace mpman::cli {

int RunRename(Session& session);

// Why name cannot be the name of an entry of that type; empty when it can.
std::string NameProblem(const std::string& name, bool mp3);

}  // namespace mpman::cli
