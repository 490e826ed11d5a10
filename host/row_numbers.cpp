/*
 * Tells row lists from file names and expands them into row numbers. IsRowListText looks only at
 * the characters; ParseRowList then checks the form and the range. It appends piece by piece, so
 * rows are meant for use only when it returns true.
 */
#include "host/row_numbers.h"

#include <cstdlib>

#include <fmt/format.h>

namespace mpman::host {
namespace {

// A whole decimal number, no sign, no blanks.
bool ParseRow(const std::string& text, int* row) {
  // Four digits keep atoi well inside int, and still let 65 or 9999 through to the range message
  // of ParseRowList.
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *row = std::atoi(text.c_str());
  return true;
}

}  // namespace

bool IsRowListText(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '-' && c != ',') return false;
  }
  return true;
}

bool ParseRowList(const std::string& text, std::vector<int>* rows, std::string* error) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
    std::size_t dash = piece.find('-');
    int first = 0;
    int last = 0;
    // A lone number becomes a range of one, 7 to 7, through the comma expression. The split is at
    // the first dash, so "1-2-3" fails on "2-3", and an empty piece, as in "1,,3", fails too.
    bool ok = dash == std::string::npos ? ParseRow(piece, &first) && (last = first, true)
                                        : ParseRow(piece.substr(0, dash), &first) &&
                                              ParseRow(piece.substr(dash + 1), &last);
    if (!ok) {
      *error = fmt::format(
          "'{}' is no row: give numbers as ls shows them, ranges and lists "
          "such as 1-3,7",
          text);
      return false;
    }
    if (first > last) {
      *error = fmt::format("the range {} runs backwards; write {}-{}", piece, last, first);
      return false;
    }
    // With first <= last settled above, testing the lower end of first and the upper end of last
    // covers the whole range.
    if (first < 1 || last > kMaxRowNumber) {
      *error = fmt::format("row {} is out of range: rows are 1 to {}", first < 1 ? first : last,
                           kMaxRowNumber);
      return false;
    }
    for (int row = first; row <= last; ++row) rows->push_back(row);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace mpman::host
