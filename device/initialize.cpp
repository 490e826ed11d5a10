// Initialize: the media format followed by a fresh read of the directory it left, so that the
// record describes the empty player. It lives with the directory code because what it adds
// to the format is the directory read.
#include "device/mpman_device.h"

namespace mpman {

int MPManDevice::Initialize(WindowRef window) {
  if (!FormatMedia(window)) return 0;
  if (!RxDirectory()) return 0;
  // The format is the player's own work: the fresh directory written after it goes out whole,
  // whatever the read found in block 0.
  onPlayer.mapKnown = 0;
  return 1;
}

}  // namespace mpman
