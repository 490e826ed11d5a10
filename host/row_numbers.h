// Row numbers as get, rm and the other row commands take them, from text alone: no player,
// no session, so that the parser can be fuzzed on its own.
#pragma once

#include <string>
#include <vector>

namespace mpman::host {

// Rows count from 1 to this, as ls numbers them.
inline constexpr int kMaxRowNumber = 64;

// Whether text is meant as rows: digits, '-' and ',' only ("3", "1-3,7", also "0" or "9-"
// that ParseRowList refuses). Any other word names files: a name, or a pattern with * ? [.
bool IsRowListText(const std::string& text);

// Appends the rows that text names to rows: "7", "1-3", "1-3,7". False with error (naming
// the text) when a piece is no number, a range runs backwards, or a row is not 1 to 64.
bool ParseRowList(const std::string& text, std::vector<int>* rows, std::string* error);

}  // namespace mpman::host
