// Changes of the stored directory that the contents dialog does not offer (order, mv): one
// contents-mode call in which the change is made on the call's own record and written with
// TxDirectory. When the write fails, the directory as it was read is put back in the record
// and written again, so that the player ends as it was; what happened is told either way.
#pragma once

#include <functional>
#include <string>

#include "cli/session.h"

namespace mpman {
struct MPManDevice;
}

namespace mpman::console {
class ContentsSession;
}

namespace mpman::cli {

// Makes the change on device; false with problem (one line) to refuse it, before anything is
// written.
using DirectoryChange = std::function<bool(const console::ContentsSession& dialog,
                                           MPManDevice& device, std::string* problem)>;

// The exit status. done is told (unless --quiet) when the new directory was written.
int ChangeStoredDirectory(Session& session, const DirectoryChange& change,
                          const std::function<std::string()>& done);

}  // namespace mpman::cli
