// The rows that get and rm take, as ls numbers them: single numbers, ranges and lists
// ("1-3,7" and "2 5" alike), or every row (--all).
#pragma once

#include <string>
#include <vector>

#include "cli/row_numbers.h"
#include "cli/session.h"

namespace mpman::cli {

// The positions (from 0, ascending, each once) that the command's rows or --all name among
// the rowCount rows of the player. False, with the problem told, when a row is not on it.
bool ChooseRows(Session& session, int rowCount, std::vector<int>* positions);

}  // namespace mpman::cli
