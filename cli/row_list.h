// The rows that get, rm, order and mv take, as ls numbers them ("3", "1-3,7" and "2 5"
// alike), by a file's name ("notes.txt") or by a pattern of names ("song*.mp3", as the
// shell's * ? and [...] match), or every row (--all).
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"
#include "host/row_numbers.h"

namespace mpman::cli {

// The positions (from 0) that words name among the rows whose names are names, in the order
// given: a row list its rows, a name the row that bears it, a pattern every row whose name
// it matches. A name that several rows bear names them all only with allMatches: without,
// which one was meant is not known. A name or pattern whose text reads as a row list is
// taken as rows; a file named "3" is "[3]". False with problem, one line, when a row is not
// on the player or a name or pattern names none.
bool ResolveRows(const std::vector<std::string>& words, const std::vector<std::string>& names,
                 bool allMatches, std::vector<int>* positions, std::string* problem);

// The positions (ascending, each once) that the command's rows, names or --all name among
// the player's rows (their names in row order). False, with the problem told, when they
// cannot be resolved (ResolveRows).
bool ChooseRows(Session& session, const std::vector<std::string>& names,
                std::vector<int>* positions);

}  // namespace mpman::cli
