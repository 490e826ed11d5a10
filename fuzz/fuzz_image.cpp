// Arbitrary bytes as a player image (block 0, header and info blocks; see image_input.h; each
// listed data block with the record an upload writes for its place in the first row that
// lists it), read with RxDirectory over the simulated wire, every entry downloaded, then one edit
// (a delete, a rename, a reorder or an upload, chosen by the input's last byte) and the directory
// written back. Held against the target's own reading of the flash (flash_directory.h):
//   - a row with a fault its bytes show plainly is never called sound;
//   - every row the reader calls sound downloads exactly the bytes its stored list names, and
//     only where its info block names its own header, info and first data block and its data
//     blocks' records (the empty one after a size that fills its blocks included) fit;
//   - a list word past the block table is its row's fault alone (as the hosts' session reads);
//     where the edit is an upload, the row the last byte names carries the data blocks'
//     records of a file 8,191 bytes longer (an order cut short under a size that fills its
//     blocks exactly), which only its empty last block's record gives away;
//   - after the edit, every other row keeps its stored list, words 0 and 1 (its own at its new
//     position, or as they were), its marker letters, and the map bytes of its data blocks
//     (each stays in use; one listed by this row alone keeps its byte when that was the row's
//     letter);
//   - a written directory reads back with the same entries (names as the writer stores them:
//     at most 235 characters);
//   - then, with every listed block given the record an upload writes for its place in the
//     first row that lists it, the repair (check --repair's plan, carried out): no block of a
//     whole chain of records that a row listed or block 0 marked used is afterwards listed by
//     no row and marked free; and a plan that says it leaves the directory sound does.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/directory_check.h"
#include "device/directory_read_hook.h"
#include "device/directory_repair.h"
#include "device/entry_fault.h"
#include "device/errors.h"
#include "device/mpman_device.h"
#include "device/recovery_scan.h"
#include "fuzz/flash_directory.h"
#include "fuzz/fuzz_clock.h"
#include "fuzz/image_input.h"
#include "transfer/download_name.h"
#include "transfer/file_transfer.h"

namespace {

using namespace mpman;

// The downloads go into a folder of this process's own, emptied after each entry.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string f =
        (std::filesystem::temp_directory_path() / ("mpman_fuzz_image_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(f);
    return f + "/";
  }();
  return folder;
}

// The PC file an upload takes, made once beside the downloads' folder.
const std::string& UploadFile() {
  static const std::string path = [] {
    const std::string p = Folder().substr(0, Folder().size() - 1) + ".up.mp3";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 9000; ++i) out.put(static_cast<char>(i * 13 + 5));
    return p;
  }();
  return path;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A name read from the player may fill the whole 236-byte field; the writer keeps 235.
std::string StoredName(const char* name) {
  return std::string(name).substr(0, 235);
}

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_image: %s\n", what);
    std::abort();
  }
}

// Data blocks hold bytes that tell them apart, so that a download of the wrong block shows:
// byte i of sector s of block b is b * 7 + s * 3 + i (mod 256), copied from one ramp rather
// than computed byte by byte, which cost more than the rest of an input.
void FillDataBlocks(sim::SimPlayer& player) {
  static const std::vector<std::uint8_t> ramp = [] {
    std::vector<std::uint8_t> r(256 + 512);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i);
    return r;
  }();
  for (int b = 130; b < player.blockCount(); ++b) {
    for (int s = 0; s < player.sectorsPerBlock(); ++s) {
      std::memcpy(player.SectorData(b, s), ramp.data() + (b * 7 + s * 3) % 256, 512);
    }
  }
}

enum Edit { kDelete, kRename, kReorder, kUpload };

int GetWord(const std::uint8_t* at) {
  return at[0] << 8 | at[1];
}

// The records an upload writes, for each listed data block in the first row that lists it.
void WriteRecords(sim::SimPlayer& player, const fuzz::FlashDirectory& flash) {
  std::vector<bool> written(static_cast<std::size_t>(player.blockCount()), false);
  for (std::size_t k = 0; k < flash.entries.size(); ++k) {
    const fuzz::FlashEntry& e = flash.entries[k];
    for (std::size_t i = 0; i < e.data.size(); ++i) {
      const int b = e.data[i];
      if (b < 130 || b >= player.blockCount() || written[static_cast<std::size_t>(b)]) continue;
      written[static_cast<std::size_t>(b)] = true;
      const std::int64_t left =
          static_cast<std::int64_t>(e.size) - 8192 * static_cast<std::int64_t>(i);
      fuzz::PutUploadRecord(player.SectorSpare(b, 0), e, k, i,
                            static_cast<int>(left <= 0     ? 0
                                             : left > 8192 ? 8192
                                                           : left));
    }
  }
}

// The whole chains of records on the flash, read apart from the library: from a block of index
// 0 whose previous is a header block, on through each next block that names the one before
// it with the following index and the same type, every block but the last full, to one whose
// next is the end and that is not full.
std::vector<std::vector<int>> WholeChains(sim::SimPlayer& player) {
  const int total = player.blockCount();
  auto record = [&](int b, int* index, int* previous, int* self, int* next, int* bytes,
                    std::string* tag) {
    const std::uint8_t* r = player.SectorSpare(b, 0);
    tag->assign(reinterpret_cast<const char*>(r), 4);
    *index = GetWord(r + 4);
    *previous = GetWord(r + 6);
    *self = GetWord(r + 8);
    *next = GetWord(r + 10);
    *bytes = GetWord(r + 12);
    return (*tag == std::string("mp3", 4) || *tag == std::string("ext", 4)) &&
           GetWord(r + 14) == 0 && *self == b && *bytes <= 8192;
  };
  std::vector<std::vector<int>> chains;
  for (int first = 2; first < total; ++first) {
    int index, previous, self, next, bytes;
    std::string tag;
    if (!record(first, &index, &previous, &self, &next, &bytes, &tag) || index != 0 ||
        previous < 2 || previous >= 130 || previous % 2 != 0) {
      continue;
    }
    std::vector<int> chain = {first};
    const std::string type = tag;
    for (;;) {
      if (next == 0xFFFF) {
        if (bytes < 8192) chains.push_back(chain);
        break;
      }
      if (bytes != 8192 || next < 2 || next >= total ||
          std::find(chain.begin(), chain.end(), next) != chain.end()) {
        break;
      }
      const int before = chain.back();
      const int want = index + 1;
      if (!record(next, &index, &previous, &self, &next, &bytes, &tag) || tag != type ||
          previous != before || index != (want & 0xFFFF)) {
        break;
      }
      chain.push_back(self);
    }
  }
  return chains;
}

// Keeps block 0's map as RxDirectory reads it.
class MapKeeper final : public DirectoryReadHook {
 public:
  std::uint8_t map[kMaxBlocks] = {};
  void StoredMap(const std::uint8_t* m) override { std::memcpy(map, m, kMaxBlocks); }
  void ListedDataBlock(std::int32_t, std::int32_t) override {}
};

// check --repair on the player as it stands, held against the whole chains before it.
void RepairOracle(sim::SimPlayer& player, MPManDevice& device) {
  WriteRecords(player, fuzz::ReadFlash(player));
  const fuzz::FlashDirectory before = fuzz::ReadFlash(player);
  static MapKeeper keeper;
  if (!before.readable || device.RxDirectory(&keeper) != 1) return;
  static RecoveryScan scan;
  if (scan.Scan(device, ScanScope::kEveryBlock, nullptr) != 1 || scan.stoppedAt >= 0 ||
      ReadPositionNames(device, scan, device.entryCount) != 1) {
    return;
  }
  static RepairPlan plan;
  PlanDirectoryRepair(device, keeper.map, scan, &plan);
  std::vector<bool> held(static_cast<std::size_t>(player.blockCount()), false);
  for (const fuzz::FlashEntry& e : before.entries) {
    for (int b : e.data) {
      if (b >= 0 && b < player.blockCount()) held[static_cast<std::size_t>(b)] = true;
    }
  }
  std::vector<std::vector<int>> kept;
  for (const std::vector<int>& chain : WholeChains(player)) {
    bool claimed = false;
    for (int b : chain) {
      const std::uint8_t mark = before.map[static_cast<std::size_t>(b)];
      claimed = claimed || held[static_cast<std::size_t>(b)] || (mark != 0xFF && mark != 0x00);
    }
    // Within the data blocks of the medium as block 0's map gives it: the repair lists no
    // block past its end.
    bool inMedium = true;
    for (int b : chain) inMedium = inMedium && b >= 130 && b < before.totalBlocks;
    if (claimed && inMedium) kept.push_back(chain);
  }
  ApplyDirectoryRepair(device, keeper.map, scan, plan, false);
  if (device.TxDirectory() != 1) return;
  const fuzz::FlashDirectory after = fuzz::ReadFlash(player);
  std::vector<bool> listed(static_cast<std::size_t>(player.blockCount()), false);
  for (const fuzz::FlashEntry& e : after.entries) {
    for (int b : e.data) {
      if (b >= 0 && b < player.blockCount()) listed[static_cast<std::size_t>(b)] = true;
    }
  }
  for (const std::vector<int>& chain : kept) {
    for (int b : chain) {
      const std::uint8_t mark = after.map[static_cast<std::size_t>(b)];
      Check(listed[static_cast<std::size_t>(b)] || mark != 0xFF,
            "the repair freed a block of a whole chain");
    }
  }
  if (plan.LeavesSound(false)) {
    static DirectoryReport report;
    Check(CheckDirectory(device, &report, CheckScope::kRecords) == 1 && report.total == 0,
          "a repair that leaves the directory sound did not");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ImageInput input = fuzz::DecodeBlockCount(data, size);
  sim::SimPlayer& player = fuzz::ReusedPlayer(input.blocks);
  fuzz::DecodeOnto(data, size, player, &input);
  FillDataBlocks(player);
  const fuzz::FlashDirectory before = fuzz::ReadFlash(player);
  // Each listed block with the record an upload writes for its place in the first row that
  // lists it, so that a sound row downloads and its info block and records are held to it.
  // Where the edit is an upload, which takes no row, the row the last byte names carries the
  // records of a longer file (fuzz::WriteUploadRecords).
  const int edit = (input.deleteRow >> 6) & 3;
  fuzz::WriteUploadRecords(player, before, edit == kUpload ? (input.deleteRow & 63) : -1);

  fuzz::StepClock clock;
  static MPManDevice device;
  device = MPManDevice{};
  device.Attach(&player, &clock);
  device.Reset();
  if (device.Setup(888) != 1) std::abort();
  device.SetGeometry(0);
  device.rowFaultsOnly = 1;
  const bool read = device.RxDirectory() == 1;
  Check(read || !before.listsRead, "a directory with its header blocks unreadable");
  if (!read) {
    device.Release();
    return 0;
  }
  const int n = device.entryCount;
  const bool known = before.listsRead && static_cast<int>(before.entries.size()) == n;
  Check(!before.listsRead || static_cast<int>(before.entries.size()) == n, "rows miscounted");

  for (int i = 0; i < n; ++i) {
    const bool sound = device.entries[i].fault.kind == kEntrySound;
    if (known && sound) {
      Check(fuzz::PlainFault(before, i).empty(), "a row with a plain fault called sound");
    }
    const fuzz::FlashEntry* flash = known ? &before.entries[static_cast<std::size_t>(i)] : nullptr;
    if (RxFileAt(device, i, nullptr, Folder().c_str()) == 1) {
      Check(sound, "an unsound row downloaded");
      if (known) {
        // Under the name the plug-in gives the file: made safe for Windows.
        char fileName[kNameBytes];
        PlugInFileName(device.entries[i].name, fileName, sizeof fileName);
        const std::string path = Folder() + fileName;
        Check(ReadAll(path) == fuzz::ListedBytes(player, *flash),
              "a sound row downloaded other bytes than its list names");
        Check(fuzz::InfoRecordFits(*flash, i),
              "a row downloaded under an info block of other blocks");
        Check(fuzz::RecordsFitList(player, *flash, device.entries[i].blockCount),
              "a row downloaded whose blocks' records do not fit its list");
      }
      std::error_code ignored;
      for (const auto& f : std::filesystem::directory_iterator(Folder(), ignored)) {
        std::filesystem::remove(f.path(), ignored);
      }
    } else if (sound && known) {
      // Only a PC-side refusal (a target path that cannot be made), or blocks the map claims
      // but the simulated player does not have, whose reads fail.
      bool onPlayer = true;
      for (int b : before.entries[static_cast<std::size_t>(i)].data) {
        onPlayer = onPlayer && b < player.blockCount();
      }
      // Or a listed block whose own record places it elsewhere in the flash, or an info block
      // that names other blocks.
      const bool foreignBlock =
          device.GetErrorCode() == err::kCorrupt &&
          (!fuzz::RecordsFitList(player, *flash, device.entries[i].blockCount) ||
           !fuzz::InfoRecordFits(*flash, i));
      Check(!onPlayer || foreignBlock || device.GetErrorCode() == err::kOpenFailed,
            "a sound row refused");
    }
  }

  // The edit, on a row chosen by the last byte's low six bits; -1 in `from` for a new row.
  const int row = n > 0 ? (input.deleteRow & 63) % n : 0;
  std::vector<int> from;  // new position -> old position
  bool done = false;
  if (n > 0 && edit == kDelete) {
    done = device.DeleteEntryAt(row) == 1;
    for (int i = 0; i < n; ++i) {
      if (i != row) from.push_back(i);
    }
  } else if (n > 0 && edit == kRename) {
    std::memset(device.entries[row].name, 0, sizeof device.entries[row].name);
    std::strcpy(device.entries[row].name, "renamed.mp3");
    done = true;
    for (int i = 0; i < n; ++i) from.push_back(i);
  } else if (n > 0 && edit == kReorder) {
    std::uint32_t order[kMaxEntries];
    for (int i = 0; i < n; ++i) {
      order[i] = static_cast<std::uint32_t>((i + row) % n);
      from.push_back((i + row) % n);
    }
    done = device.ReorderEntries(order, static_cast<std::uint32_t>(n)) == 1;
  } else if (edit == kUpload) {
    done = TxFile(device, UploadFile().c_str(), nullptr) == 1;
    for (int i = 0; i < n; ++i) from.push_back(i);
  }
  if (!done || device.TxDirectory() != 1) {
    RepairOracle(player, device);
    device.Release();
    return 0;
  }

  if (known) {
    const fuzz::FlashDirectory after = fuzz::ReadFlash(player);
    Check(after.entries.size() >= from.size(), "rows lost by the write");
    std::map<int, int> listers;  // block -> rows that listed it before
    for (const fuzz::FlashEntry& e : before.entries) {
      std::vector<int> blocks = e.data;
      std::sort(blocks.begin(), blocks.end());
      blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
      for (int b : blocks) ++listers[b];
    }
    for (std::size_t k = 0; k < from.size(); ++k) {
      const fuzz::FlashEntry& was = before.entries[static_cast<std::size_t>(from[k])];
      const fuzz::FlashEntry& is = after.entries[k];
      Check(is.data == was.data, "a row's stored list changed");
      Check(is.header == was.header && is.info == was.info, "a row's marker letters changed");
      if (was.ownHead) {
        Check(is.ownHead, "a row's words 0 and 1 no longer its own");
      } else {
        Check(is.head == was.head, "a row's foreign words 0 and 1 changed");
      }
      const std::uint8_t letter = was.header == 'M' ? 'm' : 'e';
      for (int b : was.data) {
        if (b < 130 || b >= before.totalBlocks) continue;
        const std::uint8_t old = before.map[static_cast<std::size_t>(b)];
        const std::uint8_t now = after.map[static_cast<std::size_t>(b)];
        Check(now != 0xFF, "a listed block of another row marked free");
        if (listers[b] == 1 && old == letter) Check(now == old, "a row's map byte changed");
      }
    }
  }

  const int written = device.entryCount;
  std::string names;
  for (int i = 0; i < written; ++i) names += StoredName(device.entries[i].name) + '\n';
  Check(device.RxDirectory() == 1 && device.entryCount == written, "written rows read back");
  std::string again;
  for (int i = 0; i < written; ++i) again += StoredName(device.entries[i].name) + '\n';
  Check(again == names, "written names read back");
  RepairOracle(player, device);
  device.Release();
  return 0;
}
