// A device record on an in-memory simulated player, set up as the modes set it up, for
// benchmarks of single link and directory operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/job_rig.h"
#include "device/mpman_device.h"
#include "sim/sim_player.h"

namespace mpman::bench {

// Adds entries whose chains have the given lengths, named "track00.mp3" onward, to the
// directory of device (read before), their blocks taken as an upload takes them; false when
// the blocks run out. Only the record changes: a directory write then stores the directory
// blocks, and no data block is ever written.
bool SeedEntries(MPManDevice& device, const std::vector<std::int64_t>& chains);

class LinkRig {
 public:
  // options: the simulator's options ("blocks=300,large=1"); the geometry follows large=.
  explicit LinkRig(const std::string& options);
  ~LinkRig();

  MPManDevice& device() { return *device_; }
  sim::SimPlayer& player() { return *player_; }
  // A physical block number of the data area.
  unsigned DataBlock(int i) const {
    return static_cast<unsigned>(device_->link.blockOffset + 130 +
                                 i % (player_->blockCount() - 130));
  }

  // Writes a directory of entries whose chains have the given lengths (only the directory
  // blocks are written, not the chains' data blocks), then reads it back once.
  bool SeedDirectory(const std::vector<std::int64_t>& chains);

 private:
  SteppingClock clock_;
  std::unique_ptr<sim::SimPlayer> player_;
  std::unique_ptr<MPManDevice> device_;
};

}  // namespace mpman::bench
