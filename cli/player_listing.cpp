#include "cli/player_listing.h"

#include <cstdio>

#include "base/text_buffer.h"

namespace mpman::cli {
namespace {

std::string Megabytes(std::uint32_t megabytes) {
  return std::to_string(megabytes) + " MB";
}

}  // namespace

ContentsListing ListingOf(const player::DirectoryView& directory) {
  ContentsListing listing;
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
        {entry.position + 1, entry.name, entry.size, entry.mp3, entry.blocks});
  }
  return listing;
}

bool ReadPlayer(Session& session, ContentsListing* listing) {
  if (!session.OpenPlayer()) return false;
  *listing = ListingOf(session.player().Directory());
  return true;
}

}  // namespace mpman::cli
