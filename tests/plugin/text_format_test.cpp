// The plug-in's formatter against the C library's vsnprintf, which carries out C99 to the
// letter: every conversion, flag, width, precision and length the formatter claims, the
// values at the edges of their types, and texts cut to the room given.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "plugin/text_format.h"

namespace mpman::plugin {
namespace {

struct Formatted {
  int length;
  std::string text;
};

// Pragmas: the formats come from the table, as the library's own tests take them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
Formatted Ours(std::size_t size, const char* format, ...) {
  char out[64] = "untouched";
  std::va_list args;
  va_start(args, format);
  const int length = FormatTextV(out, size, format, args);
  va_end(args);
  return {length, out};
}

Formatted Library(std::size_t size, const char* format, ...) {
  char out[64] = "untouched";
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(out, size, format, args);
  va_end(args);
  return {length, out};
}
#pragma GCC diagnostic pop

#define EXPECT_AS_LIBRARY(size, ...)                                   \
  do {                                                                 \
    const Formatted ours = Ours(size, __VA_ARGS__);                    \
    const Formatted library = Library(size, __VA_ARGS__);              \
    EXPECT_EQ(ours.length, library.length) << #__VA_ARGS__;            \
    EXPECT_EQ(ours.text, library.text) << #__VA_ARGS__ << " " << size; \
  } while (0)

TEST(PluginTextFormat, IntegersAsTheLibrary) {
  EXPECT_AS_LIBRARY(64, "%d %i %u", 0, -1, 4000000000u);
  EXPECT_AS_LIBRARY(64, "%d|%d", INT_MIN, INT_MAX);
  EXPECT_AS_LIBRARY(64, "%ld %lu %lX", LONG_MIN, ULONG_MAX, 0xBEEFUL);
  EXPECT_AS_LIBRARY(64, "%lld %llu", LLONG_MIN, ULLONG_MAX);
  EXPECT_AS_LIBRARY(64, "%zu %td %jd", static_cast<std::size_t>(-1),
                    static_cast<std::ptrdiff_t>(-7), static_cast<std::intmax_t>(INTMAX_MIN));
  EXPECT_AS_LIBRARY(64, "%hhu %hhd %hu %hd", 300, 200, 70000, 40000);
  EXPECT_AS_LIBRARY(64, "%x %X %o", 0xabcdefu, 0xabcdefu, 8u);
  EXPECT_AS_LIBRARY(64, "%02X %03X %04X %02x", 5u, 0x37Au, 0xBEEFu, 0xFFu);
  EXPECT_AS_LIBRARY(64, "%02u\t%-8ld Byt. %s", 3u, 20000L, "b.dat");
  EXPECT_AS_LIBRARY(64, "[%5d] [%-5d] [%05d] [%-05d]", -42, -42, -42, -42);
  EXPECT_AS_LIBRARY(64, "[%+d] [% d] [%+d] [% d] [%+ d]", 7, 7, -7, -7, 7);
  EXPECT_AS_LIBRARY(64, "[%.0d] [%.0d] [%.3d] [%8.3d] [%08.3d] [%-8.3d]", 0, 1, 5, -5, 5, 5);
  EXPECT_AS_LIBRARY(64, "[%#x] [%#X] [%#o] [%#o] [%#x] [%#.0o]", 255u, 255u, 8u, 0u, 0u, 0u);
  EXPECT_AS_LIBRARY(64, "[%#08x] [%#8x] [%+05d]", 255u, 255u, 12);
  EXPECT_AS_LIBRARY(64, "[%*d] [%*d] [%.*d] [%.*d]", 6, 1, -6, 1, 4, 2, -1, 3);
}

TEST(PluginTextFormat, TextAndCharactersAsTheLibrary) {
  EXPECT_AS_LIBRARY(64, "unable to open '%s' for write", "notes.txt");
  EXPECT_AS_LIBRARY(64, "[%8s] [%-8s] [%.2s] [%5.1s] [%.*s]", "ab", "ab", "abcdef", "xyz", 3,
                    "abcdef");
  EXPECT_AS_LIBRARY(64, "[%c%c] [%3c] [%-3c] 100%%", 'o', 'k', 'x', 'y');
  EXPECT_AS_LIBRARY(64, "%s", "");
  // A precision reads no further than it lets through: the text need not end.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_AS_LIBRARY(64, "%.3s|", unterminated);
}

TEST(PluginTextFormat, CutTextsEndInTheRoomAndCountTheWhole) {
  for (std::size_t size : {0u, 1u, 2u, 5u, 10u, 11u, 12u}) {
    EXPECT_AS_LIBRARY(size, "in %03X %02X x%llu", 0x379u, 0x78u, 120ULL);
  }
  char out[4] = "xyz";
  EXPECT_EQ(Ours(0, "abc").length, 3);
  EXPECT_EQ(std::string(out), "xyz");
}

TEST(PluginTextFormat, WhatItDoesNotCarryOutFails) {
  for (const char* format : {"%f", "%e", "%g", "%a", "%p", "%n", "%q", "50%"}) {
    const Formatted ours = Ours(64, format, 1.5);
    EXPECT_EQ(ours.length, -1) << format;
  }
  // The text before the conversion stands.
  EXPECT_EQ(Ours(64, "ok %f", 1.5).text, "ok ");
}

}  // namespace
}  // namespace mpman::plugin
