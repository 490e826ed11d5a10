#include "cli/check_repair.h"

#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "cli/directory_change.h"
#include "device/layout.h"

namespace mpman::cli {
namespace {

std::string RowName(const DeviceDirectory& device, std::int32_t position) {
  if (position < 0 || position >= device.entryCount) return "?";
  return "'" + std::string(device.entries[position].name) + "'";
}

std::string Blocks(std::int32_t count, std::int32_t first, std::int32_t last) {
  if (count == 1) return fmt::format("block {}", first);
  return fmt::format("{} blocks from {} to {}", count, first, last);
}

// The rows as they were planned on: their count, names, sizes and first blocks.
bool SameRows(const DeviceDirectory& a, const player::DirectoryView& b) {
  if (static_cast<std::size_t>(a.entryCount) != b.entries.size()) return false;
  for (int k = 0; k < a.entryCount && k < kMaxEntries; ++k) {
    const DirEntry& x = a.entries[k];
    const player::Entry& y = b.entries[static_cast<std::size_t>(k)];
    if (std::string(x.name, strnlen(x.name, kNameBytes)) != y.name || x.size != y.size ||
        x.firstBlock != y.firstBlock) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> RepairLines(const RepairPlan& plan, const DeviceDirectory& device,
                                     bool done, const std::string& wholeFiles) {
  std::vector<std::string> lines;
  if (plan.dropRow >= 0) {
    lines.push_back(fmt::format(
        "{} row {} {}: its list is that of row {} {}, left by a delete that was cut short",
        done ? "removed" : "would remove", plan.dropRow + 1, RowName(device, plan.dropRow),
        plan.keptRow + 1, RowName(device, plan.keptRow)));
  }
  if (plan.freed > 0) {
    lines.push_back(fmt::format(
        "{} {}, marked used but listed by no row (a delete's or an upload's blocks); until a "
        "put reuses them mpman recover still finds what they hold",
        done ? "freed" : "would free", Blocks(plan.freed, plan.freedFirst, plan.freedLast)));
    if (!wholeFiles.empty()) {
      lines.push_back(fmt::format("{} whole, freed as --free-unlisted asks: {}",
                                  done ? "they held" : "they hold", wholeFiles));
    }
  }
  if (plan.marked > 0) {
    const std::string which =
        plan.marked == 1 ? fmt::format("block {}", plan.markedFirst)
                         : fmt::format("{} blocks from {} on", plan.marked, plan.markedFirst);
    lines.push_back(
        fmt::format("{} {} used in block 0's map: listed (row {} {} first) but "
                    "marked free, so that a put would have overwritten them",
                    done ? "marked" : "would mark", which, plan.markedRow + 1,
                    RowName(device, plan.markedRow)));
  }
  for (std::int32_t k = 0; k < device.entryCount && k < kMaxEntries; ++k) {
    if ((plan.retyped >> k & 1) == 0) continue;
    // The row reads as the type of the marker it stands under; its blocks give its own.
    const bool nowMp3 = device.entries[k].isMp3 != 0;
    lines.push_back(fmt::format(
        "{} row {} {} {}, as the map marks its data blocks: a directory write cut short left "
        "it under the marker of {}",
        done ? "set" : "would set", k + 1, RowName(device, k),
        nowMp3 ? "to a file other than MP3" : "to an MP3 file",
        nowMp3 ? "an MP3 file" : "a file other than MP3"));
  }
  return lines;
}

int CarryOutRepair(Session& session, const RepairPlan& plan, const DeviceDirectory& planned) {
  auto check = [&](const player::DirectoryView& directory, std::string* problem) {
    if (SameRows(planned, directory)) return true;
    *problem = "the player's directory changed since it was checked";
    return false;
  };
  auto change = [&](player::PlayerSession& player) { return player.Repair(plan); };
  return ChangeStoredDirectory(
      session, check, "cannot repair", change,
      [] { return std::string("the directory was written"); }, ChangeKind{true});
}

}  // namespace mpman::cli
