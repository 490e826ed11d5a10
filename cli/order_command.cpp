#include "cli/order_command.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/contents_output.h"
#include "cli/directory_change.h"

namespace mpman::cli {

int RunOrder(Session& session) {
  const std::vector<int>& rows = session.options().rows;
  auto check = [&](const player::DirectoryView& directory, std::string* problem) {
    const int count = static_cast<int>(directory.entries.size());
    std::vector<int> seen;
    for (int row : rows) {
      if (row > count) {
        *problem = fmt::format("there is no row {} on the player; it holds {} (see mpman ls)", row,
                               CountOf(count, "file", "files"));
        return false;
      }
      if (std::find(seen.begin(), seen.end(), row) != seen.end()) {
        *problem = fmt::format("row {} is given twice; each row takes one place", row);
        return false;
      }
      seen.push_back(row);
    }
    // The rows given already first, in that order: nothing to write.
    bool same = true;
    for (std::size_t i = 0; i < rows.size(); ++i) same = same && rows[i] == static_cast<int>(i) + 1;
    if (same) *problem = "the rows given are in that order already";
    return true;
  };
  auto change = [&](player::PlayerSession& player) {
    std::vector<std::int32_t> positions;
    for (int row : rows) positions.push_back(row - 1);
    return player.Reorder(positions);
  };
  return ChangeStoredDirectory(session, check, "cannot reorder", change, [&] {
    std::string order;
    const player::DirectoryView directory = session.player().Directory();
    for (const player::Entry& entry : directory.entries) {
      order += fmt::format("{}{} {}", entry.position == 0 ? "" : ", ", entry.position + 1,
                           EscapeControls(entry.name));
    }
    return "new order: " + order;
  });
}

}  // namespace mpman::cli
