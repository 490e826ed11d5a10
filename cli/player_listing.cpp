#include "cli/player_listing.h"

#include <cstdio>

#include "base/text_buffer.h"
#include "device/layout.h"

namespace mpman::cli {
namespace {

std::string Megabytes(std::uint32_t megabytes) {
  return std::to_string(megabytes) + " MB";
}

// Whether block 0's map agrees with the lists, for a directory whose entries are all sound.
// The reader rebuilds blockMap from the lists (words 0 and 1 mark each entry's own header and
// info block) and counts in usedBlocks what the stored map marks used: the two differ when a
// listed block is marked free or a used block is held by no list. One of each together
// escape this count; mpman check reads the stored map itself and finds them.
bool MapAgrees(const DeviceDirectory& directory) {
  std::int32_t held = layout::kReservedBlockCount + directory.badBlocks;
  for (std::int32_t b = layout::kReservedBlockCount; b < directory.totalBlocks && b < kMaxBlocks;
       ++b) {
    if (directory.blockMap[b] == layout::kListedInUse) ++held;
  }
  return held == directory.usedBlocks;
}

}  // namespace

host::ContentsListing ListingOf(const player::DirectoryView& directory) {
  host::ContentsListing listing;
  listing.avail = Megabytes(directory.availMb);
  listing.used = Megabytes(directory.usedMb);
  listing.remain = Megabytes(directory.remainMb);
  listing.room = directory.room;
  // Cut where the dialog's own buffer cuts it.
  char row[kTextBufferSize];
  for (const player::Entry& entry : directory.entries) {
    std::snprintf(row, sizeof row, "%02u\t%-8ld Byt. %s", static_cast<unsigned>(entry.position + 1),
                  static_cast<long>(entry.size), entry.name.c_str());
    listing.rows.push_back(row);
    listing.entries.push_back(
        {entry.position + 1, entry.name, entry.size, entry.mp3, entry.blocks, entry.sound});
    listing.sound = listing.sound && entry.sound;
  }
  return listing;
}

std::vector<std::string> NamesOf(const host::ContentsListing& listing) {
  std::vector<std::string> names;
  for (const host::ListedEntry& entry : listing.entries) names.push_back(entry.name);
  return names;
}

bool ReadPlayer(Session& session, host::ContentsListing* listing, player::CheckReport* check) {
  if (!session.OpenPlayer(check)) return false;
  *listing = ListingOf(session.player().Directory());
  if (listing->sound) listing->sound = MapAgrees(session.player().StoredDirectory());
  return true;
}

}  // namespace mpman::cli
