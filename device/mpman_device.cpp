#include "device/mpman_device.h"

#include "device/errors.h"
#include "link/port_io.h"

namespace mpman {

void MPManDevice::Attach(PortIo* portIo, Clock* clockSource, Progress* progressSink) {
  link.port = portIo;
  link.clock = clockSource;
  progress = progressSink != nullptr ? progressSink : &NoProgress();
  onPlayer.Forget();  // another port, maybe another player
}

MPManDevice& MPManDevice::Reset() {
  SetGeometry(0);
  return *this;
}

int MPManDevice::Setup(std::int32_t base) {
  if (link.port != nullptr) link.port->Close();
  link.portBase = base;
  link.dataPort = base;
  link.statusPort = base + 1;
  link.controlPort = base + 2;
  ClearError();
  onPlayer.Forget();  // a new call may meet another player
  // With direct register access there is nothing to claim; a backend that needs permission
  // (a device node, ioperm) reports here whether the registers can be reached.
  return link.port != nullptr && link.port->Open(base) ? 1 : 0;
}

void MPManDevice::SetGeometry(std::int32_t large) {
  const Geometry& g = large != 0 ? kLargeGeometry : kStandardGeometry;
  link.largeGeometry = large;
  link.blockOffset = g.blockOffset;
  link.sectorsPerBlock = g.sectorsPerBlock;
  link.blockSize = g.blockSize;
}

void MPManDevice::Release() {
  if (link.port != nullptr) link.port->Close();
}

int MPManDevice::LinkResult(LinkStatus status) {
  switch (status.failure) {
    case LinkFailure::kNone:
      return 1;
    case LinkFailure::kDeviceNotFound:
      SetError(err::kDeviceNotFound, "%s", err::kDeviceNotFoundText);
      return 0;
    case LinkFailure::kTxRetries:
      SetError(err::kTxRetries, "%s", err::kTxRetriesText);
      return 0;
    case LinkFailure::kRxRetries:
      SetError(err::kRxRetries, "%s", err::kRxRetriesText);
      return 0;
    // Each caller decides what these mean: a raw transfer is retried, a sector read that fails
    // ends the read it belongs to with that read's own words, and a format that does not
    // complete is reported by the job.
    case LinkFailure::kNoHandshake:
    case LinkFailure::kSectorRetries:
    case LinkFailure::kFormatRefused:
    case LinkFailure::kFormatTimedOut:
    case LinkFailure::kFormatCancelled:
      return 0;
  }
  return 0;
}

}  // namespace mpman
