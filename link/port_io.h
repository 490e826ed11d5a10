// The port seam: every register access of the link goes through one PortIo.
//
// A backend moves one byte in from a port number or one byte out to a port number, exactly
// as the link orders it; it never reorders, merges or drops an access. The player simulator,
// the tracing wrapper, the real-port backends and the recording fake of the tests are all
// PortIo implementations.
#pragma once

#include <cstdint>

namespace mpman {

class PortIo {
 public:
  virtual ~PortIo() = default;

  // Claims the registers at base, base + 1 and base + 2. Returns 1 when they can be reached,
  // 0 when they cannot (no permission, no such port); `MPManDevice::Setup` then fails.
  virtual int Open(int base) {
    (void)base;
    return 1;
  }
  // Gives the registers back. Called by `MPManDevice::Release`, and before every new Open.
  virtual void Close() {}
  // Why the last Open failed, in words a user can act on (what to install, for one); null
  // when it did not fail or the backend knows no more.
  virtual const char* OpenProblem() const { return nullptr; }

  // One byte in from the port, 0 to 255.
  virtual std::uint8_t In(std::uint16_t port) = 0;
  // The low 8 bits of value out to the port.
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

// Forwards every call to another PortIo, so that a wrapper (the trace, a fault injector)
// overrides only the calls it cares about.
class ForwardingPortIo : public PortIo {
 public:
  explicit ForwardingPortIo(PortIo& target) : target_(target) {}

  int Open(int base) override { return target_.Open(base); }
  void Close() override { target_.Close(); }
  const char* OpenProblem() const override { return target_.OpenProblem(); }
  std::uint8_t In(std::uint16_t port) override { return target_.In(port); }
  void Out(std::uint16_t port, std::uint8_t value) override { target_.Out(port, value); }

 private:
  PortIo& target_;
};

}  // namespace mpman
