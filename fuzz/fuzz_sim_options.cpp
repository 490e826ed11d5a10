// Arbitrary bytes as the simulator's option string ("sim:IMAGE,name=value..."). A string that
// parses makes a player (in memory only: the image path is dropped, and the block count held
// small so that every run stays fast) that the link probes once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/mpman_device.h"
#include "fuzz/fuzz_clock.h"
#include "link/link_operations.h"
#include "sim/sim_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman;
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::SimOptions options;
  options.blocks = 99;
  std::string error;
  if (!sim::ParseSimOptions(text, &options, &error)) {
    if (error.empty() || options.blocks != 99) std::abort();  // named, and nothing changed
    return 0;
  }
  options.image.clear();
  options.blocks = std::min(options.blocks, 64);
  options.formatSeconds = 0;
  std::unique_ptr<sim::SimPlayer> player = sim::SimPlayer::Create(options, &error);
  if (player == nullptr) {
    if (error.empty()) std::abort();
    return 0;
  }
  fuzz::StepClock clock;
  player->SetClock(&clock);
  static MPManDevice device;
  device = MPManDevice{};
  device.Attach(player.get(), &clock);
  device.Reset();
  if (device.Setup(888) != 1) std::abort();
  device.SetGeometry(options.large ? 1 : 0);
  (void)device.LinkResult(FindDevice(device.link));
  device.Release();
  return 0;
}
