// The record's media format (the link's, with what the record knows of the directory blocks
// forgotten) and Initialize: the format followed by a fresh read of the directory it left, so
// that the record describes the empty player.
#include "device/mpman_device.h"
#include "link/link_operations.h"

namespace mpman {

int MPManDevice::Format(WindowRef window) {
  onPlayer.Forget();  // whatever the format leaves, the directory blocks are no longer known
  return LinkResult(FormatMedia(link, *progress, window));
}

int MPManDevice::Initialize(WindowRef window) {
  if (!Format(window)) return 0;
  if (!RxDirectory()) return 0;
  // The format is the player's own work: the fresh directory written after it goes out whole,
  // whatever the read found in block 0.
  onPlayer.mapKnown = 0;
  return 1;
}

}  // namespace mpman
