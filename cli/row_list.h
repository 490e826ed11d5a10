// The rows that get and rm take, as ls numbers them: single numbers, ranges and lists
// ("1-3,7" and "2 5" alike), or every row (--all).
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"

namespace mpman::console {
class ContentsSession;
}

namespace mpman::cli {

// Appends the rows that text names to rows: "7", "1-3", "1-3,7". False with error (naming
// the text) when a piece is no number, a range runs backwards, or a row is not 1 to 64.
bool ParseRowList(const std::string& text, std::vector<int>* rows, std::string* error);

// The positions (from 0, ascending, each once) that the command's rows or --all name on the
// dialog's list. False, with the problem told, when a row is not on the player.
bool ChooseRows(Session& session, const console::ContentsSession& dialog,
                std::vector<int>* positions);

}  // namespace mpman::cli
