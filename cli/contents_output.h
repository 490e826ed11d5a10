// What `mpman ls` prints: the contents dialog's figures and rows as text, or the figures and
// entries as JSON for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpman::cli {

struct ListedEntry {
  int position = 0;  // the row number as ls shows it, from 1; what get and rm take
  std::string name;
  std::int32_t size = 0;
  bool mp3 = false;
  std::int32_t blocks = 0;
};

struct ContentsListing {
  // The dialog's figure texts ("31 MB") and rows, as it shows them.
  std::string avail, used, remain;
  std::vector<std::string> rows;
  // The directory behind them.
  std::int32_t blockSize = 0;
  std::int32_t totalBlocks = 0, usedBlocks = 0, freeBlocks = 0;
  std::vector<ListedEntry> entries;
};

// "Avail.: 31 MB", "Used: 0 MB", "Remain.: 31 MB", then the rows, one line each.
std::string ListingText(const ContentsListing& listing);

// One JSON object: the figures in MB as the dialog computes them and in bytes, the block
// size, and the entries with position, name, size, type ("mp3" or "ext") and blocks.
std::string ListingJson(const ContentsListing& listing);

// text as a JSON string literal. Valid UTF-8 passes as it is; any other byte is taken as
// Latin-1 (names on the player come from Windows PCs).
std::string JsonString(const std::string& text);

}  // namespace mpman::cli
