/*
 * Decides a port's kind from the start of its text: the sim: prefix is tried first, then a leading
 * slash, and what remains must be a number. ParsePortArgument fills only the fields of the chosen
 * kind and leaves the port alone on failure. WithImageFrom rebuilds a simulator string from the
 * image and options split off there.
 */
#include "link/port_argument.h"

#include <charconv>
#include <string_view>

namespace mpman {
namespace {

// The highest base whose three registers are all I/O port numbers.
constexpr unsigned kHighestBase = 0xFFFD;
constexpr std::string_view kSimPrefix = "sim:";

bool ParseBase(const std::string& text, int* base) {
  std::string_view digits = text;
  int radix = 10;
  // The size test leaves a bare "0x" to the decimal path, where parsing stops at the x and fails.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    radix = 16;
  }
  if (digits.empty()) return false;
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, failure] = std::from_chars(digits.data(), end, value, radix);
  // Parsing must reach the end of the text, so "888 " and "0x378h" are refused. The upper limit
  // keeps base + 2 within 0xFFFF.
  if (failure != std::errc() || stop != end || value == 0 || value > kHighestBase) return false;
  *base = static_cast<int>(value);
  return true;
}

}  // namespace

bool IsSimulatorDevice(const std::string& text) {
  return text.rfind(kSimPrefix, 0) == 0;
}

bool ParsePortArgument(const std::string& text, PortArgument* port, std::string* error) {
  if (IsSimulatorDevice(text)) {
    if (text.size() == kSimPrefix.size() || text[kSimPrefix.size()] == ',') {
      *error = "'" + text + "': the simulator needs an image file, as in sim:player.img";
      return false;
    }
    // The first comma ends the image path, so the path itself cannot contain one:
    // "sim:a.img,blocks=512" gives "a.img" and ",blocks=512".
    const std::size_t comma = text.find(',', kSimPrefix.size());
    port->kind = PortArgument::kSim;
    port->text = text;
    port->image =
        text.substr(kSimPrefix.size(),
                    comma == std::string::npos ? std::string::npos : comma - kSimPrefix.size());
    port->options = comma == std::string::npos ? std::string() : text.substr(comma);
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

std::string ResolvedFrom(const std::string& path, const std::string& folder) {
  if (path.empty() || path[0] == '/' || folder.empty()) return path;
  return folder + "/" + path;
}

std::string WithImageFrom(const PortArgument& port, const std::string& folder) {
  // The options still begin with their comma, so plain joining is enough: folder "/data" turns
  // "sim:a.img,blocks=512" into "sim:/data/a.img,blocks=512".
  return std::string(kSimPrefix) + ResolvedFrom(port.image, folder) + port.options;
}

}  // namespace mpman
