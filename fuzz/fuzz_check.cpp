// Arbitrary bytes as a player image (the input of fuzz_image, see image_input.h), checked
// with CheckDirectory. Held against the target's own reading of the flash
// (flash_directory.h): each plain fault of a row (a loop, a block another row lists, a block
// off the medium or on the directory blocks, words 0 and 1 that are not its own, a marker
// away from its header block) is among the findings for that row; a report without findings
// leaves every row sound by the reader's audit; every finding has a name and a text that fits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "device/directory_check.h"
#include "device/entry_fault.h"
#include "device/mpman_device.h"
#include "fuzz/flash_directory.h"
#include "fuzz/fuzz_clock.h"
#include "fuzz/image_input.h"

namespace {

using namespace mpman;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_check: %s\n", what);
    std::abort();
  }
}

// The finding kinds for row k that its plain faults call for.
std::set<std::int32_t> Expected(const fuzz::FlashDirectory& d, int k) {
  std::set<std::int32_t> kinds;
  const fuzz::FlashEntry& e = d.entries[static_cast<std::size_t>(k)];
  if (e.markerAt != 2 + 2 * k) kinds.insert(kFindingMisplacedMarker);
  if (!e.ownHead) kinds.insert(kFindingListHead);
  std::set<int> seen;
  for (int b : e.data) {
    if (!seen.insert(b).second) kinds.insert(kFindingLoop);
    if (b >= d.totalBlocks) {
      kinds.insert(kFindingBeyondMedium);
    } else if (b < 130) {
      kinds.insert(kFindingDirectoryBlock);
    }
  }
  for (std::size_t j = 0; j < d.entries.size(); ++j) {
    if (static_cast<int>(j) == k) continue;
    for (int b : d.entries[j].data) {
      if (seen.count(b) != 0) kinds.insert(kFindingCrossLink);
    }
  }
  return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ImageInput input = fuzz::DecodeBlockCount(data, size);
  sim::SimPlayer& player = fuzz::ReusedPlayer(input.blocks);
  fuzz::DecodeOnto(data, size, player, &input);
  const fuzz::FlashDirectory flash = fuzz::ReadFlash(player);

  fuzz::StepClock clock;
  static MPManDevice device;
  static DirectoryReport report;
  device = MPManDevice{};
  device.Attach(&player, &clock);
  device.Reset();
  if (device.Setup(888) != 1) std::abort();
  device.SetGeometry(0);
  if (CheckDirectory(device, &report) != 1) {
    device.Release();
    return 0;
  }
  Check(report.count >= 0 && report.count <= kMaxFindings && report.count <= report.total,
        "the report's counts");
  for (int i = 0; i < report.count; ++i) {
    const Finding& f = report.findings[i];
    Check(std::strcmp(FindingKindName(f.kind), "unknown") != 0, "a finding of no kind");
    char text[200];
    DescribeFinding(f, device, text, sizeof text);
    Check(std::memchr(text, '\0', sizeof text) != nullptr && text[0] != '\0', "a finding's text");
  }
  const int n = device.entryCount;
  if (report.total == 0) {
    for (int k = 0; k < n; ++k) {
      Check(device.entries[k].fault.kind == kEntrySound, "no findings, but an unsound row");
    }
  }
  if (flash.readable && static_cast<int>(flash.entries.size()) == n &&
      report.count == report.total) {
    for (int k = 0; k < n; ++k) {
      for (std::int32_t kind : Expected(flash, k)) {
        bool found = false;
        for (int i = 0; i < report.count && !found; ++i) {
          const Finding& f = report.findings[i];
          found = f.kind == kind && (f.entry == k || (kind == kFindingCrossLink && f.other == k));
        }
        if (!found) {
          std::fprintf(stderr, "row %d, kind %s\n", k, FindingKindName(kind));
          Check(false, "a plain fault not among the findings");
        }
      }
    }
  }
  device.Release();
  return 0;
}
