// Arbitrary bytes as a player image (the input of fuzz_image, see image_input.h), checked
// with CheckDirectory, its data blocks' records included. Each listed data block gets the
// record an upload writes for its place in the first row that lists it (so that a block two
// rows list carries the first row's), and bytes that tell it apart; a last byte of the input
// that is not 0 erases one of those records instead (row: its low six bits, the block's place
// in the row's list: the top two). Held against the target's own reading of
// the flash (flash_directory.h): each plain fault of a row (a loop, a block another row
// lists, a block off the medium or on the directory blocks, words 0 and 1 that are not its
// own, a marker away from its header block) is among the findings for that row; a row that no
// finding names is sound by the reader's audit and downloads exactly the bytes its stored
// list names (so a report without findings means every row does); every finding has a name
// and a text that fits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/directory_check.h"
#include "device/entry_fault.h"
#include "device/mpman_device.h"
#include "fuzz/flash_directory.h"
#include "fuzz/fuzz_clock.h"
#include "fuzz/image_input.h"
#include "transfer/file_transfer.h"

namespace {

using namespace mpman;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_check: %s\n", what);
    std::abort();
  }
}

// The file the downloads go to, one for this process.
const std::string& Target() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("mpman_fuzz_check_" + std::to_string(getpid())))
          .string();
  return path;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bytes and records for the listed data blocks (fuzz::WriteUploadRecords); then the one
// record the input erases.
void WriteDataBlocks(sim::SimPlayer& player, const fuzz::FlashDirectory& flash, int erase) {
  fuzz::WriteUploadRecords(player, flash);
  if (erase < 0 || flash.entries.empty()) return;
  const fuzz::FlashEntry& e =
      flash.entries[static_cast<std::size_t>(erase & 63) % flash.entries.size()];
  const std::size_t place = static_cast<std::size_t>(erase >> 6 & 3);
  if (place < e.data.size() && e.data[place] >= 130 && e.data[place] < player.blockCount()) {
    std::memset(player.SectorSpare(e.data[place], 0), 0xFF, 16);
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
  // The trailing byte, when the entries left one (image_input.h): the record to erase.
  WriteDataBlocks(player, flash, input.deleteRow != 0 ? input.deleteRow : -1);

  fuzz::StepClock clock;
  static MPManDevice device;
  static DirectoryReport report;
  device = MPManDevice{};
  device.Attach(&player, &clock);
  device.Reset();
  if (device.Setup(888) != 1) std::abort();
  device.SetGeometry(0);
  if (CheckDirectory(device, &report, CheckScope::kRecords) != 1) {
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
  const bool known = flash.readable && static_cast<int>(flash.entries.size()) == n;
  if (report.count == report.total) {
    std::vector<bool> named(static_cast<std::size_t>(n), false);
    for (int i = 0; i < report.count; ++i) {
      const Finding& f = report.findings[i];
      if (f.entry >= 0 && f.entry < n) named[static_cast<std::size_t>(f.entry)] = true;
      if (f.other >= 0 && f.other < n) named[static_cast<std::size_t>(f.other)] = true;
    }
    for (int k = 0; k < n; ++k) {
      if (named[static_cast<std::size_t>(k)]) continue;
      Check(device.entries[k].fault.kind == kEntrySound, "no finding names an unsound row");
      if (!known) continue;
      Check(RxEntryToFile(device, k, Target().c_str(), nullptr) == 1,
            "a row no finding names does not download");
      Check(ReadAll(Target()) ==
                fuzz::ListedBytes(player, flash.entries[static_cast<std::size_t>(k)]),
            "a row no finding names downloads other bytes than its list names");
      std::remove(Target().c_str());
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
