// The session's changes of the stored directory: delete, new order, rename. Each is made in
// memory, then the directory is written once.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/info_head.h"
#include "device/layout.h"
#include "device/stored_name.h"
#include "player/player_session.h"
#include "player/session_texts.h"
#include "player/stored_names.h"

namespace mpman::player {
namespace {

// The kMaxEntries bound keeps an accepted position inside the entries table even if entryCount is
// larger.
bool Holds(const MPManDevice& device, std::int32_t position) {
  return position >= 0 && position < device.entryCount && position < kMaxEntries;
}

// The refusal of a row that is not there, or given twice, before anything changes.
Status InvalidPosition(std::int32_t position) {
  Status refused =
      Status::Of(StatusKind::kInvalidPosition, err::kInvalidPosition, err::kInvalidPositionText);
  refused.entry = position;
  return refused;
}

// The info blocks' sector 0 of the entries at positions from .. to - 1, which a delete is about
// to move, read before the edit: their records go back as they were where they name another
// file's blocks (device/info_head.h), and the directory write finds them known, so that it
// leaves the record as the plug-in's dialog took its copy. A new order and a rename leave
// them to the directory write, whose failure they tell.
bool ReadInfoHeads(MPManDevice& device, std::int32_t from, std::int32_t to) {
  for (std::int32_t k = from; k < to && k < kMaxEntries; ++k) {
    if (!ReadInfoHead(device, k)) return false;
  }
  return true;
}

}  // namespace

Result PlayerSession::DeleteInMemory(std::int32_t position) {
  if (!connected_) return NotConnected();
  if (const Result deleted = DeleteRow(position); !deleted) return deleted;
  // The contents dialog's Delete writes the map from the lists, as the plug-in always has:
  // the used blocks no list holds go free with it (its one way to mend such a player).
  for (std::uint8_t& state : device_->blockMap) {
    if (layout::IsHeld(state)) state = layout::kFree;
  }
  return {};
}

Result PlayerSession::DeleteRow(std::int32_t position) {
  if (!connected_) return NotConnected();
  // The entries after it move down one place.
  if (Holds(*device_, position) && !ReadInfoHeads(*device_, position + 1, device_->entryCount)) {
    return Failure();
  }
  return device_->DeleteEntryAt(position) ? Result{} : Failure();
}

Result PlayerSession::Delete(const std::vector<std::int32_t>& positions) {
  Result deleted = DeleteRows(positions);
  if (!deleted) return deleted;
  return WriteDirectory();
}

Result PlayerSession::DeleteRows(const std::vector<std::int32_t>& positions) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  std::vector<std::int32_t> rows = positions;
  std::sort(rows.begin(), rows.end());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (!Holds(device, rows[k]) || (k > 0 && rows[k] == rows[k - 1])) {
      return InvalidPosition(rows[k]);
    }
  }
  // A damaged row's list cannot say which of its blocks are its file's: they may be a whole
  // file of another row's, or its own whole file under a torn list. Its row goes, its blocks
  // stay used, for check --repair to list again what is whole.
  std::vector<std::pair<std::int32_t, std::uint8_t>> keep;
  for (std::int32_t row : rows) {
    const DirEntry& entry = device.entries[row];
    if (entry.fault.kind == kEntrySound || entry.fault.kind == kFaultBadName) continue;
    const std::uint8_t held = layout::HeldValue(layout::BlockLetter(entry.isMp3));
    ForEachListedBlock(device, entry, kListPoolWords, [&](std::int32_t b) {
      if (b >= layout::kFirstDataBlock && b < device.totalBlocks) keep.emplace_back(b, held);
    });
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Each deletion before this one closed a gap above it, as the contents dialog counts.
    Result deleted = DeleteRow(rows[k] - static_cast<std::int32_t>(k));
    if (!deleted) {
      static_cast<DeviceDirectory&>(device) = *held_;
      return deleted;
    }
  }
  for (const auto& [block, held] : keep) {
    if (device.blockMap[block] == layout::kFree) {
      device.blockMap[block] = held;
      --device.freeBlocks;
      ++device.usedBlocks;
    }
  }
  return {};
}

Result PlayerSession::Reorder(const std::vector<std::int32_t>& positions) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  const std::int32_t count = std::clamp(device.entryCount, 0, kMaxEntries);
  std::vector<std::uint32_t> order;
  for (std::int32_t position : positions) {
    const auto value = static_cast<std::uint32_t>(position);
    if (!Holds(device, position) || std::find(order.begin(), order.end(), value) != order.end()) {
      return InvalidPosition(position);
    }
    order.push_back(value);
  }
  // The positions not given keep their order after the others: every entry keeps one place.
  for (std::int32_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint32_t>(i);
    if (std::find(order.begin(), order.end(), value) == order.end()) order.push_back(value);
  }
  if (!device.ReorderEntries(order.data(), static_cast<std::uint32_t>(order.size()))) {
    return Failure();
  }
  return WriteDirectory();
}

std::string PlayerSession::RenameProblem(std::int32_t position, const std::string& name) const {
  if (!Holds(*device_, position)) return err::kInvalidPositionText;
  const bool mp3 = device_->entries[position].isMp3 != 0;
  // The one rule for stored names; the name field keeps no more.
  const NameProblem problem = StoredNameProblem(name.c_str(), name.size());
  if (problem != NameProblem::kNone) {
    char text[128];
    return "the new name " +
           std::string(DescribeNameProblem(problem, name.size(), text, sizeof text));
  }
  if (StoredAsMp3(name) != mp3) {
    return mp3 ? "the file is stored as an MP3 file; its new name must end in .mp3 as well"
               : "the file is not stored as an MP3 file; its new name cannot end in .mp3";
  }
  return {};
}

Result PlayerSession::Rename(std::int32_t position, const std::string& name) {
  if (!connected_) return NotConnected();
  const std::string problem = RenameProblem(position, name);
  if (!problem.empty()) {
    const bool held = Holds(*device_, position);
    Status refused = Status::Of(held ? StatusKind::kNameRefused : StatusKind::kInvalidPosition,
                                held ? err::kOpenFailed : err::kInvalidPosition, problem);
    refused.entry = position;
    refused.name = name;
    refused.detail = problem;
    return refused;
  }
  DirEntry& entry = device_->entries[position];
  std::memset(entry.name, 0, sizeof entry.name);
  std::memcpy(entry.name, name.data(), name.size());
  return WriteDirectory();
}

}  // namespace mpman::player
