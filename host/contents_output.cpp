/*
 * Turns a finished ContentsListing into what the user or a script reads: aligned text rows, a
 * one-line summary of files and room, or a JSON object. Nothing here changes the listing or talks
 * to a player. The JSON path builds each entry through JsonTextMembers, which relies on JsonString
 * for quoting and on IsUtf8 to decide whether the raw bytes must be added. The summary and the
 * JSON share SoundBytes, so both leave unsound sizes out of their totals.
 */
#include "host/contents_output.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/byte_figures.h"
#include "host/utf8_sequence.h"

namespace mpman::host {
namespace {

constexpr std::int64_t kMegabyte = 1048576;

// Megabytes as the dialog figures them: signed 32-bit product, truncating division.
std::int32_t Megabytes(std::int32_t blocks, std::int32_t blockSize) {
  // Multiplied unsigned because signed overflow is undefined; the cast back gives the wrapped
  // value. 262,144 blocks of 8,192 bytes make 2^31, which becomes negative and prints as -2048 MB.
  auto bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(blocks) *
                                         static_cast<std::uint32_t>(blockSize));
  return static_cast<std::int32_t>(bytes / kMegabyte);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, since a plain char may be signed and bytes from 0x80 up would then pass the test
    // for c < 0x20.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04x}", c);
    } else if (c >= 0x80) {
      std::size_t length = Utf8Length(text, i);
      if (length == 0) {
        out += fmt::format("\\u{:04x}", c);
      } else {
        out.append(text, i, length);
        // The whole sequence is copied, so the increment at the loop's end must be skipped.
        i += length;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // The same test as in JsonString, so false here means that JsonString escaped at least one
    // byte as Latin-1. Empty text counts as valid.
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string JsonTextMembers(const std::string& key, const std::string& text) {
  std::string out = JsonString(key) + ": " + JsonString(text);
  if (IsUtf8(text)) return out;
  out += ", " + JsonString(key + "_bytes") + ": \"";
  // Two digits per byte, so x, 0xC3, y gives 78c379.
  for (char c : text) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out + "\"";
}

namespace {

std::int64_t SoundBytes(const ContentsListing& listing) {
  // Summed in 64 bits, as several 32-bit sizes together can exceed 32 bits.
  std::int64_t bytes = 0;
  for (const ListedEntry& entry : listing.entries) {
    if (entry.sound) bytes += entry.size;
  }
  return bytes;
}

}  // namespace

std::string RoomLine(const ContentsListing& listing) {
  std::int64_t unsound = 0;
  for (const ListedEntry& entry : listing.entries) unsound += entry.sound ? 0 : 1;
  std::string line = CountOf(static_cast<std::int64_t>(listing.entries.size()), "file", "files");
  // False for an empty listing too (0 < 0), so the byte figure appears only when at least one
  // entry is sound.
  if (static_cast<std::size_t>(unsound) < listing.entries.size()) {
    line += ", " + BytesFigure(SoundBytes(listing));
  }
  if (unsound > 0) line += " not counting the " + CountOf(unsound, "damaged file", "damaged files");
  // Tested before the space, because a full directory takes no further file however many blocks
  // are free.
  if (listing.room.entryCount >= 64) return line + "; no room for more: 64 files is the most";
  const std::int64_t storable = StorableBytes(listing.room);
  if (storable <= 0) return line + "; no room left";
  return line + "; room for one more file of up to " + BytesFigure(storable);
}

std::string ListingText(const ContentsListing& listing, bool longForm) {
  std::string out = fmt::format("Avail.: {}\nUsed: {}\nRemain.: {}\n", listing.avail, listing.used,
                                listing.remain);
  // Each column as wide as its widest figure, so that the names start in one column.
  std::size_t sizeWidth = 1, blocksWidth = 1;
  for (const ListedEntry& entry : listing.entries) {
    // Measured on the printed text, so a negative size's minus sign is counted.
    sizeWidth = std::max(sizeWidth, std::to_string(entry.size).size());
    blocksWidth = std::max(blocksWidth, std::to_string(entry.blocks).size());
  }
  for (const ListedEntry& entry : listing.entries) {
    out += fmt::format("{:>2}  {:>{}}  {}  ", entry.position, entry.size, sizeWidth,
                       entry.mp3 ? "mp3" : "ext");
    if (longForm) {
      out +=
          fmt::format("{:>{}}  {:<7}  ", entry.blocks, blocksWidth, entry.sound ? "ok" : "damaged");
    }
    out += EscapeControls(entry.name) + "\n";
  }
  return out;
}

std::string ListingJson(const ContentsListing& listing) {
  const PlayerRoom& room = listing.room;
  auto bytes = [&](std::int32_t blocks) {
    // Widened before multiplying, so these figures stay exact where the megabyte ones wrap.
    return static_cast<std::int64_t>(blocks) * room.blockSize;
  };
  const std::int64_t fileBytes = SoundBytes(listing);
  std::string out = "{\n";
  out += fmt::format("  \"avail_mb\": {},\n  \"used_mb\": {},\n  \"remain_mb\": {},\n",
                     Megabytes(room.totalBlocks, room.blockSize),
                     Megabytes(room.usedBlocks, room.blockSize),
                     Megabytes(room.freeBlocks, room.blockSize));
  out += fmt::format(
      "  \"avail_bytes\": {},\n  \"used_bytes\": {},\n  \"remain_bytes\": {},\n"
      "  \"block_size\": {},\n",
      bytes(room.totalBlocks), bytes(room.usedBlocks), bytes(room.freeBlocks), room.blockSize);
  out += fmt::format("  \"sound\": {},\n", listing.sound);
  out += fmt::format(
      "  \"file_count\": {},\n  \"file_bytes\": {},\n  \"storable_bytes\": {},\n"
      "  \"storable_blocks\": {},\n",
      listing.entries.size(), fileBytes, StorableBytes(room), StorableBlocks(room));
  out += "  \"entries\": [";
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const ListedEntry& entry = listing.entries[i];
    out += i == 0 ? "\n" : ",\n";
    // Doubled braces print as single ones. The name goes in as an argument, so braces inside it
    // are not read as format fields.
    out += fmt::format(
        "    {{\"row\": {}, {}, \"size\": {}, \"type\": \"{}\", \"blocks\": {}, "
        "\"sound\": {}}}",
        entry.position, JsonTextMembers("name", entry.name), entry.size, entry.mp3 ? "mp3" : "ext",
        entry.blocks, entry.sound);
  }
  out += listing.entries.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace mpman::host
