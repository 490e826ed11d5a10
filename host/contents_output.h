// What `mpman ls` prints: the contents dialog's figures and rows as text, or the figures and
// entries as JSON for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/player_room.h"
#include "player/figures.h"

namespace mpman::host {

struct ListedEntry {
  int position = 0;  // the row number as ls shows it, from 1; what get and rm take
  std::string name;
  std::int32_t size = 0;
  bool mp3 = false;
  std::int32_t blocks = 0;
  bool sound = true;  // the reader found no fault in its list, size or name
};

struct ContentsListing {
  // The dialog's figure texts ("31 MB") and rows, as it shows them.
  std::string avail, used, remain;
  std::vector<std::string> rows;
  // The directory behind them.
  PlayerRoom room;
  std::vector<ListedEntry> entries;
  // False when an entry is unsound or block 0's map disagrees with the lists (a listed
  // block marked free, used blocks no file holds).
  bool sound = true;
};

// "Avail.: 31 MB", "Used: 0 MB", "Remain.: 31 MB", then the rows, one line each in aligned
// columns: the row, the size in bytes (right-aligned), the type ("mp3" or "ext") and the
// name (control characters escaped, so that a row is one line). longForm adds, before the
// name, the blocks the file takes and its state ("ok", or "damaged" where the reader found
// a fault in its list, size or name).
std::string ListingText(const ContentsListing& listing, bool longForm = false);

// "3 files, 3,153,926 bytes (3.2 MB); room for one more file of up to 29,360,127 bytes
// (29.4 MB)". The bytes are those of the sound entries: an unsound one's size may be
// negative or far beyond what its blocks hold.
std::string RoomLine(const ContentsListing& listing);

// The warning an unsound directory adds to the listing.
inline constexpr const char kUnsoundLine[] =
    "the directory is unsound: run mpman check to see what is wrong and what to do";

// One JSON object: the figures in MB as the dialog computes them and in bytes, the block
// size, whether the directory is sound, the file count, the bytes of the sound ones, what
// can still be stored (storable_bytes: the largest file; storable_blocks), and the entries
// with position, name, size, type ("mp3" or "ext"), blocks and whether each is sound.
std::string ListingJson(const ContentsListing& listing);

using player::EscapeControls;

// text as a JSON string literal. Valid UTF-8 passes as it is; any other byte is taken as
// Latin-1 (names on the player come from Windows PCs).
std::string JsonString(const std::string& text);

// Whether text is valid UTF-8 throughout.
bool IsUtf8(const std::string& text);

// A name or path as JSON members: "key": its JsonString, and, where text is not UTF-8, also
// "key_bytes": its bytes in lowercase hex. The string alone would read x\xC3y.txt (not
// UTF-8) and xÃy.txt alike; the bytes keep every name apart and give it back whole.
std::string JsonTextMembers(const std::string& key, const std::string& text);

}  // namespace mpman::host
