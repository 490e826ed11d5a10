#include "tests/fake_ppdev/fake_parport.h"

#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cerrno>

namespace mpman::fakeppdev {
namespace {

constexpr std::uint8_t kLines =
    PARPORT_CONTROL_STROBE | PARPORT_CONTROL_AUTOFD | PARPORT_CONTROL_INIT | PARPORT_CONTROL_SELECT;
constexpr std::uint8_t kReverse = 0x20;

}  // namespace

void FakeParport::WriteControl(std::uint8_t value) {
  control_ = value;
  registers_.Out(kBase + 2, value);
}

int FakeParport::Claim(OpenFile& file) {
  if (file.claimed) return -EINVAL;
  if (!file.registered) {
    // Registering fails when another driver holds the port alone (or we want it alone and it
    // is not); ppdev answers that with ENXIO.
    if (config_.heldAlone) return -ENXIO;
    file.registered = true;
  }
  if (holder_ != nullptr) {
    // The kernel would sleep until the holder lets go; nobody here ever would.
    trouble_ = "PPCLAIM would wait for ever: the port is claimed through another open file";
    return -EINTR;
  }
  holder_ = &file;
  file.claimed = true;
  WriteControl(file.savedControl);
  return 0;
}

int FakeParport::Ioctl(OpenFile& file, unsigned long request, void* argument) {
  auto* byte = static_cast<unsigned char*>(argument);
  auto* number = static_cast<int*>(argument);
  switch (request) {
    case PPCLAIM:
      return Claim(file);
    case PPEXCL:
      if (file.registered) return file.exclusive ? 0 : -EINVAL;
      file.exclusive = true;
      return 0;
    case PPSETMODE:
      file.mode = *number;
      return 0;
    case PPGETMODES:
      *static_cast<unsigned int*>(argument) = config_.modes;
      return 0;
    default:
      break;
  }
  if (!file.claimed) return -EINVAL;
  switch (request) {
    case PPRELEASE:
      file.savedControl = control_;
      file.claimed = false;
      holder_ = nullptr;
      return 0;
    case PPRSTATUS:
      *byte = registers_.In(kBase + 1);
      return 0;
    case PPRDATA:
      *byte = registers_.In(kBase);
      return 0;
    case PPRCONTROL:
      *byte = control_ & kLines;
      return 0;
    case PPWDATA:
      registers_.Out(kBase, *byte);
      return 0;
    case PPWCONTROL:
      WriteControl(static_cast<std::uint8_t>((control_ & ~kLines) | (*byte & kLines)));
      return 0;
    case PPFCONTROL: {
      const auto* frob = static_cast<const ppdev_frob_struct*>(argument);
      const std::uint8_t mask = frob->mask & kLines;
      WriteControl(static_cast<std::uint8_t>((control_ & ~mask) ^ (frob->val & kLines)));
      return 0;
    }
    case PPDATADIR:
      WriteControl(
          static_cast<std::uint8_t>(*number != 0 ? control_ | kReverse : control_ & ~kReverse));
      return 0;
    case PPNEGOT:
      // The player is no IEEE 1284 peripheral: only the compatibility mode, which needs no
      // negotiation, is had.
      return *number == IEEE1284_MODE_COMPAT ? 0 : -EIO;
    default:
      return -EINVAL;
  }
}

void FakeParport::Closed(OpenFile& file) {
  if (file.claimed) {
    file.claimed = false;
    holder_ = nullptr;
  }
}

}  // namespace mpman::fakeppdev
