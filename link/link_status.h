// What a link operation reports: ok, or the kind of failure with the block it concerned. The
// link stores nothing; the layer above decides what a failure means to its caller (the record
// turns the probe's and the verified block transfers' failures into its error codes, and lets
// the others pass silently, as the plug-in's operations always did).
#pragma once

#include <cstdint>

namespace mpman {

enum class LinkFailure : std::int32_t {
  kNone = 0,
  // A status the protocol awaits did not come within its polls: one raw transfer failed.
  kNoHandshake,
  // Every attempt of a sector read failed (verified: no two equal readings).
  kSectorRetries,
  // The probe read no sector 0 of the first block.
  kDeviceNotFound,
  // No verified block write (write and equal read-back) within the attempts.
  kTxRetries,
  // No two equal readings of a block within the attempts.
  kRxRetries,
  // The player did not acknowledge the format command.
  kFormatRefused,
  // The format's completion did not come within its wait.
  kFormatTimedOut,
  // The progress cancelled the format's wait.
  kFormatCancelled,
};

struct LinkStatus {
  LinkFailure failure = LinkFailure::kNone;
  std::uint32_t block = 0;  // the physical block of the failed operation (blockOffset included)

  bool ok() const { return failure == LinkFailure::kNone; }
};

inline constexpr LinkStatus kLinkOk{};

inline LinkStatus LinkFailed(LinkFailure failure, unsigned block) {
  return LinkStatus{failure, static_cast<std::uint32_t>(block)};
}

}  // namespace mpman
