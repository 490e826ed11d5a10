/*
 * Turns the fault noted in a directory entry into a single line of refusal text, and holds two
 * checks, one for names and one for list lengths. The text is made in two stages: the fault kind
 * picks a phrase, then the entry's name is fitted into the space the phrase and the advice leave.
 * The checks look at nothing but their arguments, and the text builder takes the noted fault as
 * given without testing the entry again.
 */
#include "device/entry_fault.h"

#include <cstdio>
#include <cstring>

namespace mpman {
namespace {

// Deleting the row repairs the player (only blocks no other entry holds are freed); a format
// would erase every sound file with it.
constexpr const char kEnding[] = ", delete it to repair the player";

}  // namespace

bool IsUsableBaseName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    return false;
  }
  for (const char* p = name; *p != '\0'; ++p) {
    // Where plain char is signed, a byte such as 0xE9 would be negative, compare below 0x20 and be
    // refused; as unsigned it passes.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

bool ListLengthFits(std::int32_t size, std::int32_t blockSize, std::int32_t listed) {
  // Must come before the division, which a block size of 0 would break.
  if (size < 0 || blockSize <= 0) return false;
  const std::int32_t whole = size / blockSize;
  // Rounding up by the remainder avoids adding to size, which could overflow near 2^31.
  const std::int32_t filled = whole + (size % blockSize != 0 ? 1 : 0);
  // With blocks of 8192 bytes, size 16384 gives whole 2 and filled 2, so 2 or 3 listed blocks fit;
  // size 16385 gives filled 3, so just 3 fits.
  return listed == filled || listed == whole + 1;
}

const char* DescribeEntryFault(const DirEntry& entry, std::int32_t position, char* text,
                               std::size_t size) {
  const EntryFault& f = entry.fault;
  char what[96];
  // The file's blocks may well be whole under a torn record: deleting the row would free them.
  const char* ending = kEnding;
  switch (f.kind) {
    case kFaultBlockListedTwice:
      std::snprintf(what, sizeof what, "lists block %d twice", static_cast<int>(f.block));
      break;
    case kFaultSharedBlock:
      // Positions count from 0 and the text from 1, so other 2 reads as entry 3.
      std::snprintf(what, sizeof what, "shares block %d with entry %d", static_cast<int>(f.block),
                    static_cast<int>(f.other + 1));
      break;
    case kFaultBeyondMedium:
      std::snprintf(what, sizeof what, "lists block %d beyond the end of the medium",
                    static_cast<int>(f.block));
      break;
    case kFaultDirectoryBlock:
      std::snprintf(what, sizeof what, "lists directory block %d as data",
                    static_cast<int>(f.block));
      break;
    case kFaultBadSize:
      std::snprintf(what, sizeof what, "has an impossible size of %ld bytes",
                    static_cast<long>(entry.size));
      break;
    case kFaultLengthMismatch:
      std::snprintf(what, sizeof what, "lists %d %s for %ld bytes", static_cast<int>(f.block),
                    f.block == 1 ? "block" : "blocks", static_cast<long>(entry.size));
      break;
    case kFaultForeignHead:
      if (f.block < 0) {
        std::snprintf(what, sizeof what, "has a list without its own header and info blocks");
      } else {
        std::snprintf(what, sizeof what, "has a list naming block %d for its own",
                      static_cast<int>(f.block));
      }
      break;
    case kFaultUnmappedBlock:
      std::snprintf(what, sizeof what, "lists block %d, which the map marks free or bad",
                    static_cast<int>(f.block));
      break;
    case kFaultMisplacedMarker:
      std::snprintf(what, sizeof what, "has its marker at block %d, not at its header block",
                    static_cast<int>(f.block));
      break;
    case kFaultInfoRecord:
      std::snprintf(what, sizeof what, "has an info block that does not match its list");
      ending = "";
      break;
    case kFaultBadName:
      // Returns before the name is added: this text identifies the row by number alone and advises
      // no deletion.
      std::snprintf(text, size, "entry %d has a name that cannot be a file's name; rename it",
                    static_cast<int>(position + 1));
      return text;
    default:
      std::snprintf(text, size, "entry %d is sound", static_cast<int>(position + 1));
      return text;
  }
  // The name gets what the rest of the text leaves of the error buffer.
  constexpr int kErrorTextBytes = 128;
  // With a null buffer snprintf just measures. For position 2 and "lists block 4091 twice" this
  // gives 13 + 22 + 32 = 67, leaving 60 bytes for the name.
  const int fixed =
      std::snprintf(nullptr, 0, "entry %d ('') %s%s", static_cast<int>(position + 1), what, ending);
  int room = kErrorTextBytes - 1 - fixed;
  if (room < 0) room = 0;
  char name[kErrorTextBytes];
  int n = 0;
  for (const char* p = entry.name; *p != '\0' && n < room; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // One byte replaces one byte, so the room measured above still holds.
    name[n++] = c < 0x20 || c == 0x7F ? '?' : *p;
  }
  name[n] = '\0';
  // A caller's buffer under 128 bytes may cut the text at its end, where the advice stands.
  std::snprintf(text, size, "entry %d ('%s') %s%s", static_cast<int>(position + 1), name, what,
                ending);
  return text;
}

}  // namespace mpman
