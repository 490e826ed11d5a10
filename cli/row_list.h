// The rows that get and rm take, as ls numbers them: single numbers, ranges and lists
// ("1-3,7" and "2 5" alike), or every row (--all).
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"

namespace mpman::cli {

// Appends the rows that text names to rows: "7", "1-3", "1-3,7". False with error (naming
// the text) when a piece is no number, a range runs backwards, or a row is not 1 to 64.
bool ParseRowList(const std::string& text, std::vector<int>* rows, std::string* error);

// The positions (from 0, ascending, each once) that the command's rows or --all name among
// the rowCount rows of the player. False, with the problem told, when a row is not on it.
bool ChooseRows(Session& session, int rowCount, std::vector<int>* positions);

}  // namespace mpman::cli
