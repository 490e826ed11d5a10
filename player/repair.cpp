// The session's repair of a directory a write cut short: its plan from the directory as
// read, and the write that carries it out.
#include <memory>

#include "device/directory_repair.h"
#include "device/layout.h"
#include "player/player_session.h"
#include "player/session_texts.h"

namespace mpman::player {

Result PlayerSession::PlanRepair(const CheckReport& checked, RepairPlan* plan,
                                 std::vector<bool>* freed) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  auto report = std::make_unique<DirectoryReport>();
  report->total = checked.total;
  report->count = 0;
  for (const CheckFinding& finding : checked.findings) {
    if (report->count < kMaxFindings) report->findings[report->count++] = finding.finding;
  }
  auto lists = std::make_unique<ListedDirectory>();
  ListCollector collector(*lists);
  if (!device.RxDirectory(&collector)) {
    Status failed = Failure();
    if (failed.message.empty()) failed.message = "a sector could not be read";
    return failed;
  }
  collector.Finish(device);
  if (mpman::PlanRepair(*lists, *report, plan) != 1) return Failure();
  // The blocks the plan frees, as it counts them: the row that goes lists only what the row
  // after it does, so a block listed by no row is one no kept row holds.
  freed->assign(kMaxBlocks, false);
  if (plan->outcome != kRepairPlanned || plan->freed == 0) return {};
  std::vector<bool> listed(kMaxBlocks, false);
  for (std::int32_t i = 0; i < lists->used; ++i) {
    if (lists->blocks[i] < kMaxBlocks) listed[lists->blocks[i]] = true;
  }
  for (std::int32_t b = layout::kFirstDataBlock; b < lists->totalBlocks && b < kMaxBlocks; ++b) {
    const std::uint8_t mark = lists->map[b];
    (*freed)[b] = !listed[b] && mark != layout::kFree && mark != layout::kBad;
  }
  return {};
}

Result PlayerSession::Repair(const RepairPlan& plan) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  for (std::int32_t k = 0; k < device.entryCount && k < kMaxEntries; ++k) {
    if ((plan.retyped >> k & 1) != 0) device.entries[k].isMp3 = device.entries[k].isMp3 ? 0 : 1;
  }
  // The row repeats the next one's list: the delete frees only what no other row holds,
  // which is nothing. The rest follows from writing block 0 from the lists.
  if (plan.dropRow >= 0 && !device.DeleteEntryAt(plan.dropRow)) {
    const Status failed = Failure();
    static_cast<DeviceDirectory&>(device) = *held_;
    return failed;
  }
  return WriteAndReadBack(true);
}

}  // namespace mpman::player
