/*
 * Turns the words a user gives for rows into positions counted from 0. ResolveRows takes the words
 * one by one, each as a row list, an exact name or a pattern, and keeps their order and any
 * repeats. ChooseRows builds on it for commands that want a set of rows: it adds --all, tells the
 * problem itself, then sorts and removes repeats.
 */
#include "cli/row_list.h"

#include <fnmatch.h>

#include <algorithm>

#include <fmt/format.h>

#include "host/byte_figures.h"
#include "host/contents_output.h"

namespace mpman::cli {
namespace {

bool IsPattern(const std::string& word) {
  return word.find_first_of("*?[") != std::string::npos;
}

// "rows 2 and 5", "rows 2, 5 and 9".
std::string RowsText(const std::vector<int>& positions) {
  std::string text = positions.size() == 1 ? "row " : "rows ";
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) text += i + 1 == positions.size() ? " and " : ", ";
    text += std::to_string(positions[i] + 1);
  }
  return text;
}

}  // namespace

bool ResolveRows(const std::vector<std::string>& words, const std::vector<std::string>& names,
                 bool allMatches, std::vector<int>* positions, std::string* problem) {
  positions->clear();
  const int count = static_cast<int>(names.size());
  for (const std::string& word : words) {
    // Tried before any name is compared, so a word that reads as rows never reaches the matching
    // below.
    if (host::IsRowListText(word)) {
      std::vector<int> rows;
      std::string error;
      if (!host::ParseRowList(word, &rows, &error)) {
        *problem = error;
        return false;
      }
      for (int row : rows) {
        // Only the upper end is tested; the step to a position from 0 relies on ParseRowList
        // giving rows from 1. On false, positions may still hold rows of earlier words, so callers
        // must not use it.
        if (row > count) {
          *problem = fmt::format("there is no row {} on the player; it holds {} (see mpman ls)",
                                 row, host::CountOf(count, "file", "files"));
          return false;
        }
        positions->push_back(row - 1);
      }
      continue;
    }
    std::vector<int> matched;
    for (int i = 0; i < count; ++i) {
      const std::string& name = names[static_cast<std::size_t>(i)];
      // Equality comes first so that "a[1].txt" finds the file of exactly that name, which as a
      // pattern would match only "a1.txt". With flags 0, * also matches a leading dot and a slash.
      if (name == word || (IsPattern(word) && fnmatch(word.c_str(), name.c_str(), 0) == 0)) {
        matched.push_back(i);
      }
    }
    if (matched.empty()) {
      *problem = IsPattern(word) ? fmt::format("no file on the player matches {} (see mpman ls)",
                                               host::EscapeControls(word))
                                 : fmt::format(
                                       "there is no file named {} on the player (see "
                                       "mpman ls)",
                                       host::EscapeControls(word));
      // "2,x" is more likely rows mistyped than a name.
      if (!IsPattern(word) && word[0] >= '0' && word[0] <= '9') {
        *problem +=
            "; as rows it is none: give numbers as ls shows them, ranges and lists "
            "such as 1-3,7";
      }
      return false;
    }
    // Of two files of one name, which one is meant only the user knows.
    if (matched.size() > 1 && !IsPattern(word) && !allMatches) {
      *problem = fmt::format(
          "{} rows are named {}: {}; give the row (see mpman ls), or --all-matches to take "
          "them all",
          matched.size(), host::EscapeControls(word), RowsText(matched));
      return false;
    }
    // Words "5" and "2" give 4, 1, and a row named by two words appears twice.
    positions->insert(positions->end(), matched.begin(), matched.end());
  }
  return true;
}

bool ChooseRows(Session& session, const std::vector<std::string>& names,
                std::vector<int>* positions) {
  positions->clear();
  if (session.options().allRows) {
    for (int i = 0; i < static_cast<int>(names.size()); ++i) positions->push_back(i);
    return true;
  }
  std::string problem;
  if (!ResolveRows(session.options().rowWords, names, session.options().allMatches, positions,
                   &problem)) {
    session.Tell(problem);
    return false;
  }
  std::sort(positions->begin(), positions->end());
  // unique drops only neighbours that are equal, so the sort must come first: 4, 1, 4 becomes 1,
  // 4, 4 and then 1, 4.
  positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
  return true;
}

}  // namespace mpman::cli
