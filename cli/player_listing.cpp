/*
 * Turns a directory view into a host listing of figures, rows and entries, and for a player just
 * opened also compares its block map with the lists.
 */
#include "cli/player_listing.h"

#include <cstdio>

#include "base/text_buffer.h"
#include "player/stored_directory.h"

namespace mpman::cli {
namespace {

std::string Megabytes(std::uint32_t megabytes) {
  return std::to_string(megabytes) + " MB";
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
    // Position 0 is shown as 01. Only this row text is cut to the buffer; the entry added below
    // takes its name from the directory, uncut.
    std::snprintf(row, sizeof row, "%02u\t%-8ld Byt. %s", static_cast<unsigned>(entry.position + 1),
                  static_cast<long>(entry.size), entry.name.c_str());
    listing.rows.push_back(row);
    listing.entries.push_back(
        {entry.position + 1, entry.name, entry.size, entry.mp3, entry.blocks, entry.sound});
    // One unsound entry marks the whole listing, and later sound ones cannot clear it.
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
  // The comparison can only lower sound: a listing already unsound stays so.
  if (listing->sound)
    listing->sound = player::MapAgreesWithLists(session.player().StoredDirectory());
  return true;
}

}  // namespace mpman::cli
