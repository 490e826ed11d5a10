/*
 * Repairs a stored directory in two calls that share a RepairJob. PlanRepair reads the directory,
 * block 0's map and the records of every block, and derives the plan from them without writing.
 * Repair then applies that plan to the session's directory and writes it, provided the directory
 * still matches the one read. The job must come from a PlanRepair that succeeded, because Repair
 * dereferences its pointers unchecked.
 */
#include "player/directory_repair_job.h"

#include <cstring>

#include "device/directory_read_hook.h"
#include "device/errors.h"
#include "player/record_status.h"

namespace mpman::player {
namespace {

// Keeps block 0's map as the read finds it.
class MapKeeper final : public DirectoryReadHook {
 public:
  explicit MapKeeper(std::uint8_t* map) : map_(map) {}
  // Copies kMaxBlocks bytes, so the buffer given to the constructor, which the keeper does not
  // own, must hold that many.
  void StoredMap(const std::uint8_t* map) override { std::memcpy(map_, map, kMaxBlocks); }
  void ListedDataBlock(std::int32_t, std::int32_t) override {}

 private:
  std::uint8_t* map_;
};

}  // namespace

Result PlayerSession::PlanRepair(RepairJob* repair, const Job& job) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  repair->map = std::make_unique<std::uint8_t[]>(kMaxBlocks);
  MapKeeper keeper(repair->map.get());
  if (!device.RxDirectory(&keeper)) {
    Status failed = StatusOfRecord(device);
    if (failed.message.empty()) failed.message = "a sector could not be read";
    return failed;
  }
  // Copied before the scan and the planning, so that Repair compares against the directory as it
  // was read.
  repair->read = std::make_unique<DeviceDirectory>(device.GetDirectory());
  repair->scan = std::make_unique<RecoveryScan>();
  RecoveryScan& scan = *repair->scan;
  Result scanned = Scan(ScanScope::kEveryBlock, scan, job);
  if (!scanned) return scanned;
  // The chains above a block where the player went silent are not known: nothing is planned
  // on them.
  if (scan.stoppedAt >= 0) return ScanStop();
  if (!ReadPositionNames(device, scan, device.entryCount)) return StatusOfRecord(device);
  PlanDirectoryRepair(device, repair->map.get(), scan, &repair->plan);
  return {};
}

bool SameDirectory(const DeviceDirectory& read, const DeviceDirectory& now) {
  if (read.entryCount != now.entryCount) return false;
  // The count comes from the player and may exceed the array, hence the second bound. The list
  // length is compared too: a row with the same name, size and first block but a longer list
  // counts as changed.
  for (std::int32_t k = 0; k < read.entryCount && k < kMaxEntries; ++k) {
    const DirEntry& a = read.entries[k];
    const DirEntry& b = now.entries[k];
    if (std::strncmp(a.name, b.name, kNameBytes) != 0 || a.size != b.size ||
        a.firstBlock != b.firstBlock || a.list.length != b.list.length) {
      return false;
    }
  }
  return true;
}

Result PlayerSession::Repair(const RepairJob& repair, bool freePartial) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  // Checked before anything is applied, because the plan's rows and blocks fit only the directory
  // it was made from.
  if (!SameDirectory(*repair.read, device)) {
    return Status::Of(StatusKind::kDirectoryCorrupt, err::kCorrupt,
                      "the player's directory changed since it was checked");
  }
  ApplyDirectoryRepair(device, repair.map.get(), *repair.scan, repair.plan, freePartial);
  return WriteAndReadBack(true);
}

}  // namespace mpman::player
