/*
 * Turns the chosen rows into sorted, distinct positions; after a refused row, positions may hold
 * the earlier ones.
 */
#include "cli/row_list.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "cli/byte_figures.h"

namespace mpman::cli {
bool ChooseRows(Session& session, int rowCount, std::vector<int>* positions) {
  positions->clear();
  if (session.options().allRows) {
    for (int i = 0; i < rowCount; ++i) positions->push_back(i);
    return true;
  }
  for (int row : session.options().rows) {
    if (row > rowCount) {
      session.Tell(fmt::format("there is no row {} on the player; it holds {} (see mpman ls)", row,
                               CountOf(rowCount, "file", "files")));
      return false;
    }
    positions->push_back(row - 1);
  }
  std::sort(positions->begin(), positions->end());
  // unique drops only neighbouring duplicates, hence the sort first: rows 2,1-3 give 1,0,1,2, then
  // 0,1,2.
  positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
  return true;
}

}  // namespace mpman::cli
