// mpman get: the contents dialog's Download, one row at a time, made safe for the files on
// the PC.
//
// The player session writes each file into a file of mpman's own in the target folder
// (".mpman-get-XXXXXX"), named whole; only a file that is complete is renamed to its own
// name, in one step on the same file system. So a failure or a Ctrl-C leaves no partial file
// behind, and a file of that name already in the folder stays as it was until the complete copy
// replaces it.
// --no-clobber keeps such a file and skips the row. Two rows of one name both arrive: the
// second as NAME-2.EXT (then -3 and so on), never written over the first.
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"

namespace mpman::cli {

int RunGet(Session& session);

// The name under which a file called name lands when taken holds the names this run has
// already given out: name itself when it is free, else the first free of "stem-2.ext",
// "stem-3.ext", ... (the extension after the last full stop, none for a leading one). Files
// in the folder do not count, so that a second get of the same rows gives the same names.
std::string FreeName(const std::string& name, const std::vector<std::string>& taken);

// The PC file name of each row's stored name, in row order: a name that an earlier row bears
// too gets the next free -2, -3 (FreeName), so that a row has the same one whichever rows a
// get copies.
std::vector<std::string> DownloadNames(const std::vector<std::string>& stored);

}  // namespace mpman::cli
