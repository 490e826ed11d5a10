/*
 * Sorts the --port text into one of three kinds by its form alone: a "sim:" prefix first, then a
 * leading '/', and what is left must be a whole number in range. No device or image is opened
 * here.
 */
#include "cli/port_argument.h"

#include <charconv>

namespace mpman::cli {
namespace {

// The highest base whose three registers are all I/O port numbers.
constexpr unsigned kHighestBase = 0xFFFD;

bool ParseBase(const std::string& text, int* base) {
  std::string_view digits = text;
  int radix = 10;
  // A bare "0x" is too short for this branch and fails below as a decimal that stops at the 'x'. A
  // leading zero alone does not mean octal: "0888" is 888.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    radix = 16;
  }
  if (digits.empty()) return false;
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, failure] = std::from_chars(digits.data(), end, value, radix);
  // The whole text must be used up, so "888x" fails, and a number too large for unsigned is
  // reported in failure. The base is written only on success.
  if (failure != std::errc() || stop != end || value == 0 || value > kHighestBase) return false;
  *base = static_cast<int>(value);
  return true;
}

}  // namespace

bool ParsePortArgument(const std::string& text, PortArgument* port, std::string* error) {
  if (text.rfind("sim:", 0) == 0) {
    if (text.size() == 4 || text[4] == ',') {
      *error = "'" + text + "': the simulator needs an image file, as in sim:player.img";
      return false;
    }
    port->kind = PortArgument::kSim;
    port->text = text;
    return true;
  }
  if (!text.empty() && text[0] == '/') {
    port->kind = PortArgument::kNode;
    port->text = text;
    return true;
  }
  int base = 0;
  if (ParseBase(text, &base)) {
    port->kind = PortArgument::kBase;
    port->base = base;
    return true;
  }
  *error = "'" + text +
           "' is no port: expected a base address (888 or 0x378, 1 to 0xFFFD), a device node "
           "(/dev/parport0) or sim:IMAGE[,options]";
  return false;
}

}  // namespace mpman::cli
