// Bytes as a port argument (--port, "RIOdevice"). Each is a base, a node, the simulator or refused
// with the value named; a base is one of 1 to 0xFFFD and reads back the same written in decimal and
// in hexadecimal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/port_argument.h"

namespace {

using mpman::ParsePortArgument;
using mpman::PortArgument;

void ExpectBase(const std::string& text, int base) {
  PortArgument port;
  std::string error;
  if (!ParsePortArgument(text, &port, &error) || port.kind != PortArgument::kBase ||
      port.base != base) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PortArgument port;
  std::string error;
  if (!ParsePortArgument(text, &port, &error)) {
    if (error.rfind("'" + text + "'", 0) != 0) std::abort();
    return 0;
  }
  switch (port.kind) {
    case PortArgument::kSim:
      // The image and the options split the rest without losing a byte.
      if (port.text != text || text.rfind("sim:", 0) != 0 || text.size() < 5 || text[4] == ',' ||
          port.image.empty() || "sim:" + port.image + port.options != text ||
          (!port.options.empty() && port.options[0] != ',')) {
        std::abort();
      }
      break;
    case PortArgument::kNode:
      if (port.text != text || text.empty() || text[0] != '/') std::abort();
      break;
    case PortArgument::kBase: {
      if (port.base < 1 || port.base > 0xFFFD) std::abort();
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(port.base));
      ExpectBase(std::to_string(port.base), port.base);
      ExpectBase(hex, port.base);
      break;
    }
  }
  return 0;
}
