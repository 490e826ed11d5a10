/*
 * Turns the row words into positions and gives ChangeStoredDirectory the callbacks that check,
 * change and describe the order. They share positions and names by reference, and check fills
 * both, so it has to run before the change or the preview.
 */
#include "cli/order_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/directory_change.h"
#include "cli/row_list.h"
#include "host/byte_figures.h"
#include "host/contents_output.h"

namespace mpman::cli {

int RunOrder(Session& session) {
  // The rows as the directory read resolves their numbers and names, in the order given.
  std::vector<int> positions;
  std::vector<std::string> names;
  auto check = [&](const player::DirectoryView& directory, std::string* problem) {
    // Emptied first, so that running check again does not append the names twice.
    names.clear();
    for (const player::Entry& entry : directory.entries) names.push_back(entry.name);
    if (!ResolveRows(session.options().rowWords, names, session.options().allMatches, &positions,
                     problem)) {
      return false;
    }
    std::vector<int> seen;
    for (int position : positions) {
      // Positions count from 0 and rows from 1, so position 2 given twice is told as row 3.
      if (std::find(seen.begin(), seen.end(), position) != seen.end()) {
        *problem = fmt::format("row {} is given twice; each row takes one place", position + 1);
        return false;
      }
      seen.push_back(position);
    }
    // The rows given already first, in that order: nothing to write.
    bool same = true;
    // Rows 1 2 give positions 0, 1 and count as unchanged whatever follows; row 2 alone has
    // position 1 at index 0 and does not.
    for (std::size_t i = 0; i < positions.size(); ++i) {
      same = same && positions[i] == static_cast<int>(i);
    }
    // This sets problem yet returns true, unlike the refusals above, which return false.
    if (same) *problem = "the rows given are in that order already";
    return true;
  };
  auto change = [&](player::PlayerSession& player) {
    std::vector<std::int32_t> order(positions.begin(), positions.end());
    return player.Reorder(order);
  };
  ChangeKind kind;
  if (session.options().dryRun) {
    // With rows a, b, c, d and the words 3 1, positions is 2, 0; the loop adds 1, 3, and the text
    // reads "1 c, 2 a, 3 b, 4 d".
    kind.preview = [&] {
      // The rows given first, then the others in their order.
      std::vector<int> order = positions;
      for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        if (std::find(positions.begin(), positions.end(), i) == positions.end()) order.push_back(i);
      }
      std::string text;
      for (std::size_t i = 0; i < order.size(); ++i) {
        text += fmt::format("{}{} {}", i == 0 ? "" : ", ", i + 1,
                            host::EscapeControls(names[static_cast<std::size_t>(order[i])]));
      }
      return "new order would be: " + text;
    };
  }
  return ChangeStoredDirectory(
      session, check, "cannot reorder", change,
      [&] {
        std::string order;
        // Fetched when the callback runs, because names still has the order that check saw.
        const player::DirectoryView directory = session.player().Directory();
        for (const player::Entry& entry : directory.entries) {
          order += fmt::format("{}{} {}", entry.position == 0 ? "" : ", ", entry.position + 1,
                               host::EscapeControls(entry.name));
        }
        return "new order: " + order;
      },
      kind);
}

}  // namespace mpman::cli
