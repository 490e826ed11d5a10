/*
 * Formats numbers, sizes and names as text for people, using integer arithmetic throughout.
 * Grouped supplies the digits for the other number functions, and HumanBytes the rounded size that
 * the byte and block figures put in brackets. EscapeControls stands apart and works byte by byte.
 */
#include "player/figures.h"

#include <cstdio>

namespace mpman::player {

std::string Grouped(std::int64_t value) {
  // Negated as unsigned, because the lowest 64-bit value has no positive signed counterpart.
  std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value)
                                                : static_cast<std::uint64_t>(value));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: in 4012, at i = 1, three are left.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string HumanBytes(std::int64_t bytes) {
  if (bytes < 1000 && bytes > -1000) return std::to_string(bytes) + " B";
  // The switch comes at 999950, not 1000000, because that size would round to "1000.0 kB"; it
  // gives "1.0 MB", while 999949 still gives "999.9 kB".
  const bool mega = bytes >= 999950 || bytes <= -999950;
  const std::int64_t unit = mega ? 1000000 : 1000;
  // Tenths of the unit, rounded half up (away from zero for negative sizes).
  std::int64_t magnitude = bytes < 0 ? -bytes : bytes;
  std::int64_t tenths = (magnitude * 10 + unit / 2) / unit;
  return std::string(bytes < 0 ? "-" : "") + Grouped(tenths / 10) + "." +
         std::to_string(tenths % 10) + (mega ? " MB" : " kB");
}

std::string BytesFigure(std::int64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000 && bytes > -1000) return std::to_string(bytes) + " bytes";
  return Grouped(bytes) + " bytes (" + HumanBytes(bytes) + ")";
}

std::string BlocksFigure(std::int64_t blocks, std::int32_t blockSize) {
  return Grouped(blocks) + (blocks == 1 ? " block (" : " blocks (") +
         HumanBytes(blocks * blockSize) + ")";
}

std::string CountOf(std::int64_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up pass through unchanged; as negative chars they would
    // test below 0x20.
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace mpman::player
