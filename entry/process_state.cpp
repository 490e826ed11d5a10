/*
 * Gives the shared globals their starting values and overwrites the whole directory snapshot on
 * each TakeSnapshot.
 */
#include "entry/process_state.h"

namespace mpman {

std::int32_t portBase = 888;
char downloadFolder[kTextBufferSize] = {};
DeviceDirectory directorySnapshot = {};
MPManDevice* currentDevice = nullptr;
void* moduleInstance = nullptr;

void TakeSnapshot(const MPManDevice& device) {
  directorySnapshot = device.GetDirectory();
}

}  // namespace mpman
