// The kernel side of one parallel port as ppdev shows it to a program: the ioctls of
// /dev/parport0 answered from a PortIo that stands for the port's registers (in the tests,
// the player simulator), with the answers and the register accesses of the ppdev and
// parport_pc drivers:
//
//   PPCLAIM    registers the open file with the port on its first claim (PPEXCL before it
//              asks for the port alone), then restores the file's saved control register,
//              which is one write of it (0x0C, data lines driven, on the first claim); a
//              second claim by the same file is EINVAL; a port held by another driver alone
//              is ENXIO
//   PPRELEASE  saves the control register for the next claim; no register access
//   PPEXCL     only before the first claim (EINVAL after, unless it was already exclusive)
//   PPSETMODE, PPGETMODES, PPNEGOT (compatibility mode only; no IEEE 1284 peripheral
//              answers any other, EIO)
//   PPRSTATUS, PPRDATA  one read of the status or data register
//   PPRCONTROL the four control lines of the driver's soft copy, no register access
//   PPWDATA    one write of the data register
//   PPWCONTROL, PPFCONTROL  one write of the control register; only the four lines change,
//              the direction bit (0x20) stays as it is
//   PPDATADIR  one write of the control register with the direction bit set or cleared
// Every ioctl but PPEXCL, PPSETMODE, PPGETMODES needs the port claimed (EINVAL otherwise);
// any other request is EINVAL, as ppdev answers it.
#pragma once

#include <cstdint>
#include <string>

#include "link/port_io.h"

namespace mpman::fakeppdev {

inline constexpr std::uint16_t kBase = 0x378;

struct FakePortConfig {
  unsigned modes = 0;      // PARPORT_MODE_* of the port
  bool heldAlone = false;  // another driver holds the port exclusively: every claim fails
};

// One open file of the device node.
struct OpenFile {
  bool registered = false;
  bool exclusive = false;
  bool claimed = false;
  int mode = 0;
  std::uint8_t savedControl = 0x0C;  // the driver's initial state for a new device
};

class FakeParport {
 public:
  FakeParport(PortIo& registers, FakePortConfig config) : registers_(registers), config_(config) {}

  // One ioctl on file: 0, or the negative errno the kernel answers.
  int Ioctl(OpenFile& file, unsigned long request, void* argument);
  // The file is closed: a claim it still holds is released, as the kernel does.
  void Closed(OpenFile& file);

  // What went wrong that the kernel would not have answered at all (a claim that would wait
  // for ever); empty when nothing did.
  const std::string& trouble() const { return trouble_; }

 private:
  int Claim(OpenFile& file);
  void WriteControl(std::uint8_t value);

  PortIo& registers_;
  FakePortConfig config_;
  OpenFile* holder_ = nullptr;
  std::uint8_t control_ = 0x0C;  // the soft copy: lines and the direction bit
  std::string trouble_;
};

}  // namespace mpman::fakeppdev
