// Numbers and names as the hosts print them to people: grouped digits ("4,012"), sizes in
// human units with one decimal ("32.9 MB", decimal units as disks and players are sold), and
// names with their control characters written out so that they stay on one line.
#pragma once

#include <cstdint>
#include <string>

namespace mpman::player {

// 4012 -> "4,012"; negative numbers keep their sign.
std::string Grouped(std::int64_t value);
// 999 -> "999 B", 12345 -> "12.3 kB", 32866304 -> "32.9 MB", rounded half up.
std::string HumanBytes(std::int64_t bytes);
// "3,153,926 bytes (3.2 MB)"; "1 byte" and "12 bytes" need no human unit.
std::string BytesFigure(std::int64_t bytes);
// "1 block (8.2 kB)", "12 blocks (98.3 kB)": blocks of blockSize bytes.
std::string BlocksFigure(std::int64_t blocks, std::int32_t blockSize);
// "1 file", "3 files".
std::string CountOf(std::int64_t n, const char* one, const char* many);
// text with its control characters written out (\n, \t, \x1b), so that it prints on one
// line.
std::string EscapeControls(const std::string& text);

}  // namespace mpman::player
