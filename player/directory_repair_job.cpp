#include "player/directory_repair_job.h"

#include <cstring>

#include "device/directory_read_hook.h"
#include "device/errors.h"

namespace mpman::player {
namespace {

// Keeps block 0's map as the read finds it.
class MapKeeper final : public DirectoryReadHook {
 public:
  explicit MapKeeper(std::uint8_t* map) : map_(map) {}
  void StoredMap(const std::uint8_t* map) override { std::memcpy(map_, map, kMaxBlocks); }
  void ListedDataBlock(std::int32_t, std::int32_t) override {}

 private:
  std::uint8_t* map_;
};

Result Failed(const MPManDevice& device, std::int32_t code) {
  Result failed;
  failed.outcome = Outcome::kFailed;
  failed.code = code;
  failed.message = device.GetErrorText();
  if (failed.message.empty()) failed.message = "a sector could not be read";
  return failed;
}

}  // namespace

Result PlanRepair(PlayerSession& session, RepairJob* repair, const Job& job) {
  MPManDevice& device = session.record();
  auto map = std::make_unique<std::uint8_t[]>(kMaxBlocks);
  MapKeeper keeper(map.get());
  if (!device.RxDirectory(&keeper)) return Failed(device, device.GetErrorCode());
  repair->read = std::make_unique<DeviceDirectory>(device.GetDirectory());
  repair->scan = std::make_unique<RecoveryScan>();
  RecoveryScan& scan = *repair->scan;
  Result scanned = session.Scan(ScanScope::kEveryBlock, scan, job);
  if (!scanned) return scanned;
  // The chains above a block where the player went silent are not known: nothing is planned
  // on them.
  if (scan.stoppedAt >= 0) return Failed(device, err::kRxRetries);
  if (!ReadPositionNames(device, scan, device.entryCount)) {
    return Failed(device, device.GetErrorCode());
  }
  PlanDirectoryRepair(device, map.get(), scan, &repair->plan);
  return {};
}

bool SameDirectory(const DeviceDirectory& read, const MPManDevice& now) {
  if (read.entryCount != now.entryCount) return false;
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

Result WriteRepair(PlayerSession& session, const RepairJob& repair, bool freePartial) {
  MPManDevice& device = session.record();
  if (!SameDirectory(*repair.read, device)) {
    Result refused;
    refused.outcome = Outcome::kFailed;
    refused.code = err::kCorrupt;
    refused.message = "the player's directory changed since it was checked";
    return refused;
  }
  ApplyDirectoryRepair(device, *repair.scan, repair.plan, freePartial);
  return session.WriteDirectory();
}

}  // namespace mpman::player
