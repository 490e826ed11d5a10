#include "cli/order_command.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/contents_output.h"
#include "cli/directory_change.h"
#include "cli/failure_text.h"
#include "device/mpman_device.h"
#include "ui/console/console_ui.h"

namespace mpman::cli {

int RunOrder(Session& session) {
  const std::vector<int>& rows = session.options().rows;
  std::vector<std::string> names;
  auto change = [&](const console::ContentsSession&, MPManDevice& device, std::string* problem) {
    const int count = std::clamp(device.entryCount, 0, kMaxEntries);
    std::vector<std::uint32_t> positions;
    for (int row : rows) {
      if (row > count) {
        *problem = fmt::format("there is no row {} on the player; it holds {} (see mpman ls)", row,
                               CountOf(count, "file", "files"));
        return false;
      }
      const auto position = static_cast<std::uint32_t>(row - 1);
      if (std::find(positions.begin(), positions.end(), position) != positions.end()) {
        *problem = fmt::format("row {} is given twice; each row takes one place", row);
        return false;
      }
      positions.push_back(position);
    }
    // The rows not given keep their order after the others: every entry keeps one place.
    for (int i = 0; i < count; ++i) {
      const auto position = static_cast<std::uint32_t>(i);
      if (std::find(positions.begin(), positions.end(), position) == positions.end()) {
        positions.push_back(position);
      }
    }
    if (!device.ReorderEntries(positions.data(), static_cast<std::uint32_t>(positions.size()))) {
      *problem = "cannot reorder: " + ExplainReason(device.GetErrorText());
      return false;
    }
    for (int i = 0; i < count; ++i) {
      names.push_back(EscapeControls(
          std::string(device.entries[i].name, strnlen(device.entries[i].name, kNameBytes))));
    }
    return true;
  };
  return ChangeStoredDirectory(session, change, [&] {
    std::string order;
    for (std::size_t i = 0; i < names.size(); ++i) {
      order += fmt::format("{}{} {}", i == 0 ? "" : ", ", i + 1, names[i]);
    }
    return "new order: " + order;
  });
}

}  // namespace mpman::cli
