/*
 * Builds the expected list of port accesses in call order and reports where a recorded list
 * departs from it. The framed and strobed steps are made of single writes and reads appended to
 * the same list, so each builder returns the object for chaining.
 */
#include "tests/support/wire.h"

#include <algorithm>
#include <cstdio>

namespace mpman::test {

Wire& Wire::CommandByte(std::uint8_t value) {
  Control(0x0C);
  Data(value);
  Control(0x04);
  return Status(idle_, 120);
}

Wire& Wire::Command(std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) CommandByte(b);
  return *this;
}

Wire& Wire::Control(std::uint8_t value) {
  accesses_.push_back({false, control_, value});
  return *this;
}

Wire& Wire::Data(std::uint8_t value) {
  accesses_.push_back({false, data_, value});
  return *this;
}

Wire& Wire::Status(std::uint8_t value, int count) {
  // A count of zero or less appends nothing.
  for (int i = 0; i < count; ++i) accesses_.push_back({true, status_, value});
  return *this;
}

Wire& Wire::TxByte(std::uint8_t value) {
  Data(value);
  Control(0x02);
  return Control(0x00);
}

Wire& Wire::RxByte(std::uint8_t value) {
  Control(0x21);
  Control(0x20);
  accesses_.push_back({true, data_, value});
  return *this;
}

std::string FormatAccess(const Access& a) {
  char text[32];
  // Control(0x0C) at base 0x378 prints as "out 37A 0C".
  std::snprintf(text, sizeof text, "%s %03X %02X", a.in ? "in" : "out", a.port, a.value);
  return text;
}

std::string DescribeDifference(const std::vector<Access>& expected,
                               const std::vector<Access>& actual) {
  std::size_t n = std::min(expected.size(), actual.size());
  std::size_t at = 0;
  while (at < n && expected[at] == actual[at]) ++at;
  // Equal up to the shorter length is not enough: a log that merely stops early still differs, at
  // its end.
  if (at == n && expected.size() == actual.size()) return "";

  std::string out = "first difference at access " + std::to_string(at) + " (expected " +
                    std::to_string(expected.size()) + " accesses, got " +
                    std::to_string(actual.size()) + ")\n";
  // The index is unsigned, so subtracting 4 near the start would wrap; a difference at 10 shows
  // accesses 6 to 14.
  std::size_t from = at >= 4 ? at - 4 : 0;
  auto show = [&](const char* title, const std::vector<Access>& log) {
    out += title;
    for (std::size_t i = from; i < std::min(log.size(), at + 5); ++i) {
      out += (i == at ? "  > " : "    ") + std::to_string(i) + ": " + FormatAccess(log[i]) + "\n";
    }
    // With 3 accesses against 5 equal so far, the shorter log shows "3: (end)".
    if (at >= log.size()) out += "  > " + std::to_string(at) + ": (end)\n";
  };
  show("expected:\n", expected);
  show("actual:\n", actual);
  return out;
}

}  // namespace mpman::test
