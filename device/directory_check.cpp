/*
 * Finds contradictions in the directory read from the player and puts them into words.
 * CheckDirectory passes a Checker to RxDirectory, which hands it the stored map and the listed
 * blocks; Report turns these tallies into findings, and ReadRecords, in the kRecords scope,
 * compares the data blocks' own records with the lists. The order matters: CheckInfoHead comes
 * before Report, which looks at the info records, and Report before ReadRecords, which skips
 * entries whose markers Report found misplaced. Findings hold numbers, so DescribeFinding needs
 * the device as the check left it to name the files.
 */
#include "device/directory_check.h"

#include <cstdio>
#include <cstring>

#include "device/block_record.h"
#include "device/directory_read_hook.h"
#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/info_head.h"
#include "device/layout.h"
#include "device/stored_name.h"
#include "link/link_operations.h"

namespace mpman {
namespace {

using namespace layout;

// The first block of a kind of finding and how many blocks it concerns.
struct Tally {
  std::int32_t first = -1;
  std::int32_t count = 0;
  void Add(std::int32_t block) {
    // The old count is tested, so the first call alone sets first: adding 7, 9 and 12 leaves first
    // at 7 and count at 3.
    if (count++ == 0) first = block;
  }
};

// What one entry's list was seen to hold. listed counts repeats and words outside the table too,
// because Report compares the full length of the list with the file size.
struct EntryTally {
  std::int32_t listed = 0;
  Tally loop, beyond, directory, freeListed;
  std::int32_t mp3Letters = 0, otherLetters = 0;  // data blocks' letters in the stored map
};

// Watches the read and then turns what it saw into findings.
class Checker final : public DirectoryReadHook {
 public:
  // The report is emptied before anything is read, so a read that fails does not leave the
  // findings of an earlier check in it.
  Checker(const MPManDevice& device, DirectoryReport& report) : device_(device), report_(report) {
    report_.count = 0;
    report_.total = 0;
  }

  // The caller must supply at least kMaxBlocks bytes, and must do so before the first
  // ListedDataBlock, which looks up the letters in this copy.
  void StoredMap(const std::uint8_t* map) override { std::memcpy(map_, map, sizeof map_); }

  // The calls for one entry must come together, since lastLister_ remembers just the latest entry
  // to name a block. If entry 0 lists block 200 and entry 2 lists it twice, the first time in
  // entry 2 counts as shared between 0 and 2, the second as a loop in entry 2.
  void ListedDataBlock(std::int32_t k, std::int32_t b) override {
    EntryTally& t = entries_[k];
    ++t.listed;
    // A word that names no block of the table: off the medium, and in no other tally.
    if (b >= kMaxBlocks) {
      t.beyond.Add(b);
      return;
    }
    const int self = k + 1;
    if (lastLister_[b] == self) {
      t.loop.Add(b);
    } else {
      // The first lister stays the owner, so a third entry naming the same block is paired with
      // the first one and not with the second.
      const int owner = firstLister_[b];
      if (owner != 0) shared_[owner - 1][k].Add(b);
      if (owner == 0) firstLister_[b] = static_cast<std::uint8_t>(self);
      lastLister_[b] = static_cast<std::uint8_t>(self);
    }
    // These tests form one chain, so a block adds to one of these tallies at most. It can still be
    // counted as repeated or shared above, as those are separate questions.
    if (b >= device_.totalBlocks) {
      t.beyond.Add(b);
    } else if (IsDirectoryAreaBlock(b)) {
      t.directory.Add(b);
    } else if (MapByteDeniesUse(map_[b])) {
      t.freeListed.Add(b);
    } else if (map_[b] == kMp3Block) {
      ++t.mp3Letters;
    } else if (map_[b] == kOtherBlock) {
      ++t.otherLetters;
    }
  }

  // Needs the whole directory read. Findings come out entry by entry first, then the misplaced
  // markers, then the blocks without an owner; when the report is full, the later ones are the
  // ones left out of it.
  void Report() {
    const std::int32_t n = device_.entryCount;
    for (std::int32_t k = 0; k < n; ++k) {
      const EntryTally& t = entries_[k];
      Blocks(kFindingLoop, k, -1, t.loop);
      for (std::int32_t j = 0; j < n; ++j) {
        // A pair is found in the order its lists were read; report it at the earlier entry.
        if (j > k) Blocks(kFindingCrossLink, k, j, shared_[k][j]);
      }
      Blocks(kFindingBeyondMedium, k, -1, t.beyond);
      Blocks(kFindingDirectoryBlock, k, -1, t.directory);
      Blocks(kFindingFreeListedBlock, k, -1, t.freeListed);
      const DirEntry& entry = device_.entries[k];
      // A negative size cannot be weighed against a list length, so such an entry gets this one
      // finding and no size mismatch as well.
      if (entry.size < 0) {
        Add({kFindingBadSize, k, -1, -1, -1, 0});
      } else if (!ListLengthFits(entry.size, device_.link.blockSize, t.listed)) {
        Add({kFindingSizeMismatch, k, -1, -1, -1, t.listed});
      }
      if (StoredNameProblem(entry.name, std::strlen(entry.name)) != NameProblem::kNone) {
        Add({kFindingBadName, k, -1, -1, -1, 0});
      }
      const StoredList& list = entry.list;
      if (list.ownHead == 0) {
        // Stored words include blockOffset, while findings use block numbers without it. A list
        // too short to have the word gives -1, and headWords goes along as the count so that
        // DescribeFinding can tell the two cases apart.
        const auto word = [&](int w) {
          return w < list.headWords
                     ? static_cast<std::int32_t>(list.head[w]) - device_.link.blockOffset
                     : -1;
        };
        Add({kFindingListHead, k, -1, word(0), word(1), list.headWords});
      }
      // The info block's own record: the blocks it names, and its tag.
      const std::int32_t header = kFirstDirectoryBlock + kDirectoryBlocksPerEntry * k;
      const InfoHeadFit fit = FitInfoHead(device_, entry);
      // An info block that was not read says nothing about its record, so both uses of fit wait
      // for this flag.
      const bool infoRead = entry.list.infoRead != 0;
      if (infoRead && !fit.blocks) Add({kFindingInfoRecord, k, -1, fit.first, fit.first, 1});
      // Only a type every letter of its data blocks agrees on is taken for the entry's own.
      const std::int32_t against = entry.isMp3 != 0 ? t.otherLetters : t.mp3Letters;
      const std::int32_t along = entry.isMp3 != 0 ? t.mp3Letters : t.otherLetters;
      // For an entry marked MP3, 5 blocks with the other letter and none with the MP3 letter give
      // 5; 4 against and 1 along give 0, as mixed letters prove nothing about the marker.
      const std::int32_t letters = against > 0 && along == 0 ? against : 0;
      if (letters > 0 || (infoRead && !fit.tag)) {
        Add({kFindingMarkerType, k, -1, header, header, letters});
      }
    }
    // The marker pairs as the map holds them, found again here: entry k's must stand at its
    // header block 2 + 2k.
    std::int32_t marker = 0;
    // The n-th pair found is taken as entry n's marker, wherever it stands. With three entries and
    // pairs at 2, 8 and 10, the second should be at 4 and the third at 6, so both are reported.
    for (std::int32_t p = 0; p + 1 < device_.totalBlocks && marker < n; p += 2) {
      const bool mp3 = map_[p] == kMp3Header && map_[p + 1] == kMp3Block;
      const bool other = map_[p] == kOtherHeader && map_[p + 1] == kOtherBlock;
      if (!mp3 && !other) continue;
      const std::int32_t header = kFirstDirectoryBlock + kDirectoryBlocksPerEntry * marker;
      if (p != header) {
        Add({kFindingMisplacedMarker, marker, -1, p, header, 0});
        // Kept for Followable: a list whose marker is out of place is not read block by block.
        misplaced_[marker] = true;
      }
      ++marker;
    }
    // Blocks the map marks used (a letter) that no list holds, beyond the entries' own
    // directory blocks, in runs.
    const std::int32_t own = kFirstDirectoryBlock + kDirectoryBlocksPerEntry * n;
    std::int32_t runStart = -1;
    // The loop runs one step past the last block to close a run that reaches the end of the
    // medium: with 4096 blocks and 4093 to 4095 unowned, the step at 4096 reports 3 blocks. The
    // bound is tested first in unowned, so that step does not read the map.
    for (std::int32_t p = kFirstDirectoryBlock; p <= device_.totalBlocks; ++p) {
      const bool unowned = p < device_.totalBlocks && p >= own && map_[p] != kFree &&
                           map_[p] != kBad && firstLister_[p] == 0;
      if (unowned && runStart < 0) runStart = p;
      if (!unowned && runStart >= 0) {
        Add({kFindingUnownedBlock, -1, -1, runStart, p - 1, p - runStart});
        runStart = -1;
      }
    }
  }

  // The records of the blocks each followable list's download would read; 0 with the error
  // stored when a read fails or the progress cancels.
  int ReadRecords(MPManDevice& device, WindowRef window) {
    const std::int32_t n = device.entryCount;
    // The total is added up in a pass of its own because the progress needs it before the first
    // block is read. Both passes must use the same conditions, or done would not end at total.
    std::uint32_t total = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      if (Followable(device, k)) {
        total += static_cast<std::uint32_t>(RecordsToRead(device, device.entries[k]));
      }
    }
    std::uint8_t data[kSectorDataBytes];
    std::uint8_t spare[kSectorSpareBytes];
    std::uint32_t done = 0;
    device.progress->BeginFile(window);
    for (std::int32_t k = 0; k < n; ++k) {
      if (!Followable(device, k)) continue;
      const DirEntry& entry = device.entries[k];
      const StoredList& list = entry.list;
      // Past the end of the list this gives 0, the same value that stands for no next block in
      // RecordFits.
      const auto listed = [&](std::int32_t i) -> std::int32_t {
        return i < list.length ? device.listWords[list.at + i] : 0;
      };
      const std::int32_t count = RecordsToRead(device, entry);
      std::int32_t previous = 0;
      for (std::int32_t i = 0; i < count; ++i) {
        // Asked before the sector read, so a cancel takes effect without another access. The error
        // is set here because no link operation failed that could have set one.
        if (!device.progress->BeforeBlock(done, total)) {
          device.SetError(err::kInterrupted, "%s", err::kInterruptedText);
          return 0;
        }
        ++done;
        const std::int32_t block = listed(i);
        const unsigned at = layout::ToDeviceBlock(block, device.link.blockOffset);
        const std::int32_t next = listed(i + 1);
        // The download skips next where the list ends before the file: a size-mismatch.
        const bool endsEarly = next == 0 && i + 1 < entry.blockCount;
        const auto fits = [&] {
          return RecordFits(device, spare, static_cast<std::uint32_t>(i), previous, block, next,
                            BytesInBlock(device, entry, i), endsEarly);
        };
        // One reading decides a record that fits; one that does not is read again, verified,
        // so that a glitch on the wire never becomes a finding.
        if (!device.LinkResult(RxSectorOnce(device.link, data, spare, at, 0))) return 0;
        bool fitting = fits();
        if (!fitting) {
          if (!device.LinkResult(RxSector(device.link, data, spare, at, 0))) return 0;
          fitting = fits();
        }
        if (!fitting) {
          // One finding is enough for an entry, and the blocks after it are not tried. With 10
          // blocks and a misfit at index 3, done has counted 4 and the 6 left are added.
          Add({kFindingForeignRecord, k, -1, block, block, 1});
          // The rest of this entry's reads are not needed: count them as done.
          done += static_cast<std::uint32_t>(count - i - 1);
          break;
        }
        previous = block;
      }
    }
    return 1;
  }

 private:
  // Whether entry k's list can be followed block by block: every block on the medium's data
  // blocks, none twice, its own head and marker. Only stored lists are checked: a directory
  // just read holds no other kind.
  bool Followable(const MPManDevice& device, std::int32_t k) const {
    // Blocks that are marked free or shared with another entry do not rule a list out: their
    // numbers can still be read, and their records can show whose they are. A loop or a block
    // outside the data area does rule it out.
    const EntryTally& t = entries_[k];
    const StoredList& list = device.entries[k].list;
    return HasStoredList(device.entries[k]) && list.ownHead != 0 && !misplaced_[k] &&
           t.loop.count == 0 && t.beyond.count == 0 && t.directory.count == 0;
  }

  // Both block fields get the first block here, so for these kinds lastBlock is not the end of a
  // range; count tells how many blocks are concerned, which need not be adjacent.
  void Blocks(std::int32_t kind, std::int32_t entry, std::int32_t other, const Tally& t) {
    if (t.count > 0) Add({kind, entry, other, t.first, t.first, t.count});
  }
  // total goes on counting when the array is full, so a total above count tells the caller that
  // some findings are not stored.
  void Add(const Finding& finding) {
    if (report_.count < kMaxFindings) report_.findings[report_.count++] = finding;
    ++report_.total;
  }

  const MPManDevice& device_;
  DirectoryReport& report_;
  std::uint8_t map_[kMaxBlocks] = {};
  // The entry is stored plus one so that 0 can mean that no list has named the block; Report's
  // search for unowned blocks relies on that.
  std::uint8_t firstLister_[kMaxBlocks] = {};  // entry + 1
  std::uint8_t lastLister_[kMaxBlocks] = {};   // entry + 1
  EntryTally entries_[kMaxEntries];
  Tally shared_[kMaxEntries][kMaxEntries];  // [first lister][later lister]
  bool misplaced_[kMaxEntries] = {};
};

// The name as a finding shows it: control characters as '?', long names cut.
void ShownName(const char* name, char (&shown)[48]) {
  // At most 40 bytes of the name, three dots and the terminator make 44, which fits the 48 of the
  // buffer.
  constexpr std::size_t kShown = 40;
  std::size_t n = 0;
  for (; name[n] != '\0' && n < kShown; ++n) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // for control characters.
    const auto c = static_cast<unsigned char>(name[n]);
    shown[n] = c < 0x20 || c == 0x7F ? '?' : name[n];
  }
  if (name[n] != '\0') {
    std::memcpy(shown + n, "...", 3);
    n += 3;
  }
  shown[n] = '\0';
}

const char* Blocks(std::int32_t count) {
  return count == 1 ? "block" : "blocks";
}

}  // namespace

// The result tells whether the check could be carried out, not whether the directory is sound: 1
// comes back with findings in the report as well. After a 0 the report may hold some findings but
// is not complete. window matters in the kRecords scope alone.
int CheckDirectory(MPManDevice& device, DirectoryReport* report, CheckScope scope,
                   WindowRef window) {
  // The working tables (under 64 KB) live on the stack for the length of the check only.
  static_assert(sizeof(Checker) < 64 * 1024);
  Checker checker(device, *report);
  if (!device.RxDirectory(&checker)) return 0;
  // The records of the info blocks too, where the blocks are read.
  for (std::int32_t k = 0; scope == CheckScope::kRecords && k < device.entryCount; ++k) {
    if (!CheckInfoHead(device, k)) return 0;
  }
  checker.Report();
  if (scope == CheckScope::kRecords && !checker.ReadRecords(device, window)) return 0;
  return 1;
}

// The strings are literals, so the caller must not free them. A number without a name gives a word
// too, not null, so the result can be printed without a test.
const char* FindingKindName(std::int32_t kind) {
  switch (kind) {
    case kFindingLoop:
      return "loop";
    case kFindingCrossLink:
      return "cross-link";
    case kFindingBeyondMedium:
      return "beyond-medium";
    case kFindingDirectoryBlock:
      return "directory-block";
    case kFindingFreeListedBlock:
      return "free-listed-block";
    case kFindingUnownedBlock:
      return "unowned-block";
    case kFindingSizeMismatch:
      return "size-mismatch";
    case kFindingBadSize:
      return "bad-size";
    case kFindingBadName:
      return "bad-name";
    case kFindingListHead:
      return "list-head";
    case kFindingMisplacedMarker:
      return "misplaced-marker";
    case kFindingMarkerType:
      return "marker-type";
    case kFindingForeignRecord:
      return "foreign-record";
    case kFindingInfoRecord:
      return "info-record";
    default:
      return "unknown";
  }
}

// Writes into the caller's buffer and returns it, so the call can stand inside a print. Text
// longer than size is cut by snprintf, which still ends it with a null when size is above 0.
const char* DescribeFinding(const Finding& f, const MPManDevice& device, char* text,
                            std::size_t size) {
  char name[48] = "";
  char otherName[48] = "";
  if (f.entry >= 0 && f.entry < kMaxEntries) ShownName(device.entries[f.entry].name, name);
  if (f.other >= 0 && f.other < kMaxEntries) ShownName(device.entries[f.other].name, otherName);
  // Entries count from 0 and rows from 1. A finding without an entry has -1, which gives row 0;
  // its wording does not use the row.
  const int row = f.entry + 1;
  const long bytes = f.entry >= 0 && f.entry < kMaxEntries ? device.entries[f.entry].size : 0;
  switch (f.kind) {
    case kFindingLoop:
      std::snprintf(text, size, "entry %d '%s': block %d listed twice (%d %s listed again)", row,
                    name, f.block, f.count, Blocks(f.count));
      break;
    case kFindingCrossLink:
      std::snprintf(text, size, "entries %d '%s' and %d '%s' share block %d (%d %s)", row, name,
                    f.other + 1, otherName, f.block, f.count, Blocks(f.count));
      break;
    case kFindingBeyondMedium:
      std::snprintf(text, size,
                    "entry %d '%s': block %d lies beyond the medium's %d blocks (%d %s)", row, name,
                    f.block, device.totalBlocks, f.count, Blocks(f.count));
      break;
    case kFindingDirectoryBlock:
      std::snprintf(text, size, "entry %d '%s': data block %d lies on the directory blocks (%d %s)",
                    row, name, f.block, f.count, Blocks(f.count));
      break;
    case kFindingFreeListedBlock:
      std::snprintf(text, size, "entry %d '%s': block %d is marked free or bad in the map (%d %s)",
                    row, name, f.block, f.count, Blocks(f.count));
      break;
    case kFindingUnownedBlock:
      if (f.count == 1) {
        std::snprintf(text, size, "block %d is marked used but no file holds it", f.block);
      } else {
        std::snprintf(text, size,
                      "blocks %d to %d are marked used but no file holds them (%d blocks)", f.block,
                      f.lastBlock, f.count);
      }
      break;
    case kFindingSizeMismatch:
      std::snprintf(text, size, "entry %d '%s': %d %s listed for %ld bytes", row, name, f.count,
                    Blocks(f.count), bytes);
      break;
    case kFindingBadSize:
      std::snprintf(text, size, "entry %d '%s': a size of %ld bytes is impossible", row, name,
                    bytes);
      break;
    // The finding records just that the name is bad, so the reason is worked out again from the
    // full stored name, not from the shortened one. The entry number must be a valid one here.
    case kFindingBadName: {
      const char* stored = device.entries[f.entry].name;
      const std::size_t length = std::strlen(stored);
      char why[64];
      DescribeNameProblem(StoredNameProblem(stored, length), length, why, sizeof why);
      if (length == 0) {
        std::snprintf(text, size, "entry %d: the name %s", row, why);
      } else {
        std::snprintf(text, size, "entry %d: the name '%s' %s", row, name, why);
      }
    } break;
    case kFindingListHead:
      // count holds the number of head words that were read, not blocks. With fewer than two, at
      // least one of the block fields is -1 and is not fit to be shown.
      if (f.count < 2) {
        std::snprintf(text, size,
                      "entry %d '%s': the list ends before it names its own header and info "
                      "blocks",
                      row, name);
      } else {
        // The block a row should name first is 2 * row, the same as 2 + 2k for entry k: row 4 is
        // entry 3, with header block 8 and info block 9.
        std::snprintf(text, size,
                      "entry %d '%s': the list begins with blocks %d and %d, not with its own "
                      "header and info blocks %d and %d",
                      row, name, f.block, f.lastBlock, 2 * row, 2 * row + 1);
      }
      break;
    case kFindingMisplacedMarker:
      std::snprintf(text, size,
                    "entry %d '%s': its marker stands at block %d, not at its header block %d", row,
                    name, f.block, f.lastBlock);
      break;
    case kFindingMarkerType: {
      const bool mp3 = f.entry >= 0 && f.entry < kMaxEntries && device.entries[f.entry].isMp3 != 0;
      const char* called = mp3 ? "an MP3 file" : "a file other than MP3";
      // A count above 0 means the map's letters disagree with the marker, and this wording is used
      // even if the tag disagrees too. A count of 0 leaves the tag as the reason.
      if (f.count > 0) {
        std::snprintf(text, size,
                      "entry %d '%s': its marker calls it %s, but the map marks its %d data %s as "
                      "%s",
                      row, name, called, f.count, Blocks(f.count), mp3 ? "not MP3" : "MP3");
      } else {
        std::snprintf(text, size,
                      "entry %d '%s': its marker calls it %s, but its info block's tag does not",
                      row, name, called);
      }
    } break;
    case kFindingInfoRecord: {
      const DirEntry& entry = device.entries[f.entry];
      const std::int32_t header = device.HeaderBlockOf(entry);
      // The finding carries just the first data block the record names, so the comparison is made
      // again to get the header and info blocks. The entry must still hold the info record read by
      // the check.
      const InfoHeadFit fit = FitInfoHead(device, entry);
      std::snprintf(text, size,
                    "entry %d '%s': its info block's record names blocks %d, %d and %d as its "
                    "header, info and first data block, where its list has %d, %d and %d",
                    row, name, fit.header, fit.info, fit.first, header, header + 1,
                    entry.firstBlock);
    } break;
    case kFindingForeignRecord:
      std::snprintf(text, size,
                    "entry %d '%s': block %d's own record places it elsewhere (another file's "
                    "block, or one no file holds)",
                    row, name, f.block);
      break;
    default:
      std::snprintf(text, size, "unknown finding %d", static_cast<int>(f.kind));
      break;
  }
  return text;
}

// Tells whether the name can also be used for a file on Windows, which forbids more than a usable
// base name does. The last-character test below needs a name that is not empty.
bool IsPortableFileName(const char* name) {
  if (!IsUsableBaseName(name)) return false;
  const std::size_t length = std::strlen(name);
  for (const char* p = name; *p != '\0'; ++p) {
    if (std::strchr("<>:\"/\\|?*", *p) != nullptr) return false;
  }
  // Windows drops a space or a dot at the end of a name, so the file would end up under another
  // name.
  if (name[length - 1] == ' ' || name[length - 1] == '.') return false;
  // The device names, also with an extension ("nul.mp3"), in any letter case.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
  // The stem ends at the first dot, not the last: "nul.tar.gz" has a stem of 3 characters and is
  // refused like "nul".
  std::size_t stem = 0;
  while (name[stem] != '\0' && name[stem] != '.') ++stem;
  for (const char* device : kDevices) {
    bool same = true;
    // Stopping at the first difference also keeps short names in bounds: for "co" the terminator
    // at index 2 differs from any letter, and nothing after it is read.
    for (std::size_t i = 0; i < 3 && same; ++i) {
      const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
      same = c == device[i];
    }
    if (!same) continue;
    // CON and COM both start with CO, so the third letter has to be tested; LP is enough to single
    // out LPT.
    const bool numbered = device[0] == 'C' && device[1] == 'O' && device[2] == 'M';
    const bool port = numbered || (device[0] == 'L' && device[1] == 'P');
    // The stem length keeps longer words usable: "console.txt" starts with CON but has a stem of
    // 7. The ports need one digit from 1 to 9, so "com1.txt" is refused while "com.txt" and
    // "com10.txt" pass.
    if (!port && stem == 3) return false;
    if (port && stem == 4 && name[3] >= '1' && name[3] <= '9') return false;
  }
  return true;
}

}  // namespace mpman
