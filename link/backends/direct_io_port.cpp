/*
 * Performs the link's register accesses as raw x86 port instructions, on a window of three
 * consecutive ports that the kernel grants to the process. Open asks for the window and sets
 * granted_, which In and Out test through Mine before touching hardware; Close gives the window
 * back. Where the build has no ioperm, Open fails, so reads give 0xFF and writes do nothing.
 */
#include "link/backends/direct_io_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define MPMAN_HAVE_IOPERM 1
#else
#define MPMAN_HAVE_IOPERM 0
#endif

namespace mpman::backends {
namespace {

constexpr int kRegisterCount = 3;

std::string Hex(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

DirectIoPort::~DirectIoPort() {
  Close();
}

bool DirectIoPort::Mine(std::uint16_t port) const {
  // The sum is computed as int, so a window that ends at 0xFFFF does not wrap round to 0.
  return granted_ && port >= base_ && port < base_ + kRegisterCount;
}

int DirectIoPort::Open(int base) {
  // Must run before base_ changes, because Close releases the window that base_ names.
  Close();
  base_ = base;
  // The highest base accepted is 0xFFFD, whose window is 0xFFFD to 0xFFFF.
  if (base <= 0 || base > 0xFFFF - (kRegisterCount - 1)) {
    if (sink_) sink_("port base " + std::to_string(base) + " is no I/O port address");
    return 0;
  }
#if MPMAN_HAVE_IOPERM
  if (ioperm(static_cast<unsigned long>(base), kRegisterCount, 1) != 0) {
    // Saved at once, since building the message may overwrite errno.
    int error = errno;
    if (sink_) {
      std::string problem = "no parallel port with base " + Hex(base) +
                            " is listed by libieee1284, and direct access to it was refused (" +
                            std::strerror(error) + ")";
      if (error == EPERM) problem += std::string("; ") + kRootAdvice;
      if (error == ENOSYS) problem += "; this system offers no direct port access";
      sink_(problem);
    }
    return 0;
  }
  granted_ = true;
  return 1;
#else
  if (sink_) {
    sink_("no parallel port with base " + Hex(base) +
          " is listed by libieee1284, and direct register access exists on x86 only");
  }
  return 0;
#endif
}

void DirectIoPort::Close() {
  if (!granted_) return;
  granted_ = false;
#if MPMAN_HAVE_IOPERM
  if (ioperm(static_cast<unsigned long>(base_), kRegisterCount, 0) != 0) {
    int error = errno;
    if (sink_) sink_("giving back the ports at " + Hex(base_) + " failed: " + std::strerror(error));
  }
#endif
}

std::uint8_t DirectIoPort::In(std::uint16_t port) {
  // Without the grant, inb would kill the process with a fault instead of returning.
  if (!Mine(port)) return 0xFF;
#if MPMAN_HAVE_IOPERM
  return static_cast<std::uint8_t>(inb(port));
#else
  return 0xFF;
#endif
}

void DirectIoPort::Out(std::uint16_t port, std::uint8_t value) {
  if (!Mine(port)) return;
#if MPMAN_HAVE_IOPERM
  outb(value, port);
#else
  (void)value;
#endif
}

}  // namespace mpman::backends
